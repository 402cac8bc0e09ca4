"""Spelling of the shipped texts, word by word, with the languages' own tools.

Catalan, Spanish and Galician words are looked up in the hunspell
dictionaries ca_ES, es_ES and gl_ES. Aranese has no hunspell dictionary of
its own: a word passes when the general Occitan dictionary (oc_FR) knows it
or when the Aranese analyser of apertium-oc-ca does, which knows the Gascon
forms (ETH, ERA, FICHÈR, PRUMÈR) the general dictionary lacks.
"""

from __future__ import annotations

import pathlib
import re
import shutil
import subprocess
from dataclasses import dataclass

HUNSPELL_DICTIONARIES = {"CAT": "ca_ES", "SPA": "es_ES", "GLG": "gl_ES", "OCI": "oc_FR"}
ARANESE_ANALYSER = "/usr/share/apertium/apertium-oc-ca/oc@aran-ca.automorf.bin"

# The words a language elides before a vowel: D'ADRECES, S'IMPRIMÍS, L'ALTRE.
ELIDED = {
    "CAT": {"d", "l", "s", "m", "t", "n"},
    "SPA": set(),
    "GLG": set(),
    "OCI": {"d", "l", "s", "m", "t", "n", "qu", "ath", "deth", "eth"},
}

# A token: letters, with apostrophes, middle dots (COL·LECCIÓ) and hyphens
# (REMPLAÇAR-LO) inside. Tokens with digits are key names or numbers (F10,
# 80), not words, and are left out.
TOKEN = re.compile(r"[\w]+(?:['’·\-][\w]+)*")


def tokens(text: str) -> list[str]:
    return [t for t in TOKEN.findall(text) if not any(c.isdigit() for c in t) and "_" not in t]


class ToolMissing(Exception):
    pass


def _hunspell_known(dictionary: str, words: list[str]) -> set[str]:
    if not shutil.which("hunspell"):
        raise ToolMissing("hunspell is not installed (scripts/deps installs it)")
    # "^" makes hunspell take the rest of the line as text, never as a command.
    run = subprocess.run(
        ["hunspell", "-a", "-i", "utf-8", "-d", dictionary],
        input="".join(f"^{w}\n" for w in words),
        capture_output=True,
        text=True,
        encoding="utf-8",
    )
    if run.returncode != 0 or "Can't open affix or dictionary" in run.stderr:
        raise ToolMissing(f"hunspell cannot use the dictionary {dictionary}: {run.stderr.strip()}")
    lines = run.stdout.split("\n")[1:]  # the first line is hunspell's banner
    known: set[str] = set()
    k = 0
    for word in words:
        good = True
        while k < len(lines) and lines[k] != "":
            if lines[k][0] not in "*+-":
                good = False
            k += 1
        k += 1  # the blank line that ends each input line
        if good:
            known.add(word)
    return known


def _aranese_known(words: list[str]) -> set[str]:
    if not shutil.which("lt-proc") or not pathlib.Path(ARANESE_ANALYSER).exists():
        raise ToolMissing("apertium-oc-ca is not installed (scripts/deps installs it)")
    # One word a line, each ended by a full stop so that no two words of
    # different lines are read as one expression.
    run = subprocess.run(
        ["lt-proc", ARANESE_ANALYSER],
        input="".join(f"{w.lower()} .\n" for w in words),
        capture_output=True,
        text=True,
        encoding="utf-8",
    )
    if run.returncode != 0:
        raise ToolMissing(f"lt-proc failed: {run.stderr.strip()}")
    known_lower: set[str] = set()
    for unit in re.findall(r"\^([^$]*)\$", run.stdout):
        surface, _, analyses = unit.partition("/")
        if not analyses.startswith("*"):
            known_lower.update(surface.lower().split())
    return {w for w in words if w.lower() in known_lower}


def known_words(language: str, words: list[str]) -> set[str]:
    """The words of `words` the language's tools know."""
    known = _hunspell_known(HUNSPELL_DICTIONARIES[language], words)
    if language == "OCI":
        rest = [w for w in words if w not in known]
        if rest:
            known |= _aranese_known(rest)
    return known


def parts(language: str, token: str) -> list[str]:
    """The words a rejected token is checked as: its elided article or
    pronoun dropped when the language elides it, then split at hyphens and
    apostrophes (REMPLAÇAR-LO as REMPLAÇAR and LO)."""
    pieces = re.split(r"['’]", token)
    words = []
    for n, piece in enumerate(pieces):
        if n < len(pieces) - 1 and piece.lower() in ELIDED[language]:
            continue
        words += [p for p in piece.split("-") if p]
    return words


@dataclass(frozen=True)
class Accepted:
    words: frozenset[str]  # lower case


def read_word_list(path: pathlib.Path) -> frozenset[str]:
    """A list of words: lines of words, comment lines (#) saying why the
    words after them are listed. A missing file is an empty list."""
    words: set[str] = set()
    if not path.exists():
        return frozenset()
    for line in path.read_text(encoding="utf-8").splitlines():
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        words.update(w.lower() for w in line.split())
    return frozenset(words)


def read_accepted(path: pathlib.Path) -> Accepted:
    return Accepted(read_word_list(path))


def wrong_words(texts: list[str], rejected: frozenset[str]) -> dict[str, list[str]]:
    """For each text, its words that the language's dictionary knows but
    that are wrong where the suite uses them (GAUDIR, "to enjoy", for
    "exit"): the list of rejected words says why each is wrong."""
    result: dict[str, list[str]] = {}
    for text in texts:
        bad = [t for t in tokens(text) if t.lower() in rejected or
               any(p.lower() in rejected for p in re.split(r"['’\-]", t))]
        if bad:
            result[text] = bad
    return result


def unknown_words(language: str, texts: list[str], accepted: Accepted) -> dict[str, list[str]]:
    """For each text, the words neither the tools nor the accepted list know."""
    all_tokens = sorted({t for text in texts for t in tokens(text)})
    known = known_words(language, all_tokens)
    rejected = [t for t in all_tokens if t not in known and t.lower() not in accepted.words]
    split = sorted({p for t in rejected for p in parts(language, t)})
    known_parts = known_words(language, split) if split else set()
    bad_tokens = set()
    for t in rejected:
        if any(p not in known_parts and p.lower() not in accepted.words for p in parts(language, t)) \
                or not parts(language, t):
            bad_tokens.add(t)
    result: dict[str, list[str]] = {}
    for text in texts:
        bad = [t for t in tokens(text) if t in bad_tokens]
        if bad:
            result[text] = bad
    return result


def mixed_case_words(texts: list[str], accepted: Accepted) -> dict[str, list[str]]:
    """For each text, its words written neither in capitals, nor in small
    letters, nor capitalised: in code a small letter's byte escape put for
    the capital's (\\x95, ò, for \\xE3, Ò) reads "SòN" and passes the
    dictionary, which ignores case. Key names written joined (RePàg) are
    in the accepted list."""
    result: dict[str, list[str]] = {}
    for text in texts:
        bad = []
        for token in tokens(text):
            for word in re.split(r"['’\-]", token):
                letters = [c for c in word if c.isalpha()]
                if len(letters) < 2 or word.lower() in accepted.words:
                    continue
                upper = [c.isupper() for c in letters]
                if any(upper) and not all(upper) and not (upper[0] and not any(upper[1:])):
                    bad.append(word)
        if bad:
            result[text] = bad
    return result
