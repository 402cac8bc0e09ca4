"""Every text the suite ships to its users, with its language.

Walks the source tree and yields Text records for:

- the language files (demo/template/**/LOCALE/*.LNG, code page 850): the
  Catalan key and its Galician, Occitan and Spanish translations;
- the texts in code chosen by the session's language: every brace list of
  four string literals in a file that uses FourTexts or names a language
  code (Catalan, Spanish, Galician, Occitan, the order of FourTexts), every
  brace pair of a language code and a text ({"SPA", "..."}), every table
  whose name says its language (kSpanishMonths), every literal chosen after
  a comparison with a language code (language == "OCI" ? "..." or ...
  return "...");
- the Catalan texts handed to Tr() or Translate();
- the help sources demo/help/TOPIC.txt (Catalan) and TOPIC.LANG.txt, or
  LANG/TOPIC.txt in a folder named after the language.

The texts in code are read from the C++ source itself, so that a table
added later is checked without being registered anywhere.
"""

from __future__ import annotations

import pathlib
import re
from dataclasses import dataclass
from typing import Iterator

LANGUAGES = ("CAT", "SPA", "GLG", "OCI")

# The order of the fields of a language file entry after the Catalan key.
LNG_FIELDS = ("CAT", "GLG", "OCI", "SPA")

# The order of FourTexts' members.
FOUR_TEXTS_ORDER = ("CAT", "SPA", "GLG", "OCI")

# Source folders whose code ships; tests, benchmarks and fuzz targets hold
# texts of their own that no user reads.
CODE_DIRS = ("app", "calc", "config", "console", "core", "db", "forms", "locale", "platform", "tools")

NAMED_TABLE_LANGUAGES = (
    ("catalan", "CAT"),
    ("spanish", "SPA"),
    ("galician", "GLG"),
    ("occitan", "OCI"),
    ("aranese", "OCI"),
)


@dataclass(frozen=True)
class Text:
    path: str  # relative to the source root
    where: str  # line number, or "entry N" in a language file
    language: str  # CAT, SPA, GLG or OCI
    text: str  # UTF-8
    key: str = ""  # the Catalan text it translates, when known


class ExtractError(Exception):
    pass


def cp850(data: bytes) -> str:
    return data.decode("cp850")


# --- Language files -------------------------------------------------------


def read_lng_fields(data: bytes) -> list[bytes]:
    """The fields of a language file, by the suite's field rules."""
    end = data.find(b"\x1a")
    if end >= 0:
        data = data[:end]
    fields = []
    i, n = 0, len(data)
    while i < n:
        while i < n and data[i] == 0x20:
            i += 1
        if i >= n:
            break
        if data[i] == 0x22:  # quoted: up to the next quote
            close = data.find(b'"', i + 1)
            if close < 0:
                fields.append(data[i + 1 :])
                break
            fields.append(data[i + 1 : close])
            i = close + 1
            while i < n and data[i] in b" \t\n":
                i += 1
            if i < n and data[i] == 0x2C:
                i += 1
            elif i < n and data[i] == 0x0D:
                i += 1
                if i < n and data[i] == 0x0A:
                    i += 1
        else:
            j = i
            while j < n and data[j] not in b",\r":
                j += 1
            fields.append(bytes(c for c in data[i:j] if c not in b"\t\n"))
            i = j + 1
            if j < n and data[j] == 0x0D and i < n and data[i] == 0x0A:
                i += 1
    return fields


def lng_texts(root: pathlib.Path, path: pathlib.Path) -> Iterator[Text]:
    rel = str(path.relative_to(root))
    fields = read_lng_fields(path.read_bytes())
    if len(fields) % 4 != 0:
        raise ExtractError(f"{rel}: {len(fields)} fields, not whole entries of four")
    for e in range(0, len(fields), 4):
        key = cp850(fields[e])
        for lang, field in zip(LNG_FIELDS, fields[e : e + 4]):
            yield Text(rel, f"entry {e // 4 + 1}", lang, cp850(field), key)


# --- C++ source -----------------------------------------------------------

_SIMPLE_ESCAPES = {
    "n": 10, "t": 9, "r": 13, "0": 0, "a": 7, "b": 8, "f": 12, "v": 11,
    "\\": 92, "'": 39, '"': 34, "?": 63,
}


def _literal_bytes(body: str, where: str) -> bytes:
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode("utf-8")
            i += 1
            continue
        e = body[i + 1]
        if e == "x":
            m = re.match(r"[0-9A-Fa-f]+", body[i + 2 :])
            if not m:
                raise ExtractError(f"{where}: \\x without digits")
            value = int(m.group(0), 16)
            if value > 0xFF:
                raise ExtractError(f"{where}: \\x{m.group(0)} runs on beyond one byte")
            out.append(value)
            i += 2 + len(m.group(0))
        elif e in "01234567":
            m = re.match(r"[0-7]{1,3}", body[i + 1 :])
            out.append(int(m.group(0), 8) & 0xFF)
            i += 1 + len(m.group(0))
        elif e in _SIMPLE_ESCAPES:
            out.append(_SIMPLE_ESCAPES[e])
            i += 2
        else:
            raise ExtractError(f"{where}: unknown escape \\{e}")
    return bytes(out)


_TOKEN = re.compile(
    r"""
    (?P<space>\s+)
  | (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<raw>(?:u8|u|U|L)?R"(?P<delim>[^(\s]*)\((?P<rawbody>.*?)\)(?P=delim)")
  | (?P<string>(?:u8|u|U|L)?"(?P<body>(?:[^"\\\n]|\\.)*)")
  | (?P<char>(?:u8|u|U|L)?'(?:[^'\\\n]|\\.)*')
  | (?P<ident>[A-Za-z_][A-Za-z_0-9]*)
  | (?P<number>\.?[0-9](?:[0-9A-Za-z_.']|[eEpP][+-])*)
  | (?P<punct>::|->|==|!=|<=|>=|&&|\|\||<<|>>|[^\s])
    """,
    re.VERBOSE | re.DOTALL,
)


@dataclass
class Token:
    kind: str  # "str" (adjacent literals joined), "ident", "punct", "other"
    value: object  # bytes for "str", text otherwise
    line: int


def tokenize(source: str, rel: str) -> list[Token]:
    tokens: list[Token] = []
    pos, line = 0, 1
    in_directive = False
    while pos < len(source):
        m = _TOKEN.match(source, pos)
        if not m:
            raise ExtractError(f"{rel}:{line}: cannot read the source here")
        kind = m.lastgroup
        text = m.group(0)
        if kind in ("raw", "string"):
            where = f"{rel}:{line}"
            value = (
                m.group("rawbody").encode("utf-8")
                if kind == "raw"
                else _literal_bytes(m.group("body"), where)
            )
            if not in_directive:
                if tokens and tokens[-1].kind == "str":
                    tokens[-1].value += value
                else:
                    tokens.append(Token("str", value, line))
        elif kind == "ident":
            if not in_directive:
                tokens.append(Token("ident", text, line))
        elif kind == "punct":
            if text == "#" and (not tokens or _line_start(source, m.start())):
                in_directive = True
            elif not in_directive:
                tokens.append(Token("punct", text, line))
        elif kind in ("number", "char"):
            if not in_directive:
                tokens.append(Token("other", text, line))
        newlines = text.count("\n")
        if newlines and in_directive and kind in ("space", "comment"):
            # A directive ends at a line end that is not escaped.
            if not source[m.start() - 1 : m.start()] == "\\" or kind == "comment":
                in_directive = False
        line += newlines
        pos = m.end()
    return tokens


def _line_start(source: str, at: int) -> bool:
    before = source.rfind("\n", 0, at)
    return source[before + 1 : at].strip() == ""


def _matching_brace(tokens: list[Token], start: int) -> int:
    depth = 0
    for k in range(start, len(tokens)):
        t = tokens[k]
        if t.kind == "punct" and t.value == "{":
            depth += 1
        elif t.kind == "punct" and t.value == "}":
            depth -= 1
            if depth == 0:
                return k
    return -1


def _four_literal_groups(tokens: list[Token]) -> Iterator[list[Token]]:
    """Brace lists of exactly four string literals: {"a", "b", "c", "d"}."""
    for k, t in enumerate(tokens):
        if not (t.kind == "punct" and t.value == "{"):
            continue
        items = tokens[k + 1 : k + 9]
        if len(items) < 8:
            continue
        shape = [i.kind == "str" if n % 2 == 0 else (i.kind, i.value) == ("punct", ",")
                 for n, i in enumerate(items[:7])]
        if not all(shape):
            continue
        close = items[7]
        if close.kind == "punct" and close.value == ",":
            close = tokens[k + 9] if k + 9 < len(tokens) else close
        group = [items[0], items[2], items[4], items[6]]
        # A list of the language codes themselves names languages, not texts.
        if sorted(i.value.decode("latin-1") for i in group) == sorted(LANGUAGES):
            continue
        if close.kind == "punct" and close.value == "}":
            yield group


def _code_pairs(tokens: list[Token]) -> Iterator[tuple[str, Token]]:
    """Texts paired with their language code: {"SPA", "GESTION DE FINCAS"}."""
    for k in range(len(tokens) - 4):
        a, code, comma, lit, b = tokens[k : k + 5]
        if ((a.kind, a.value) == ("punct", "{") and code.kind == "str"
                and code.value.decode("latin-1") in LANGUAGES and (comma.kind, comma.value) == ("punct", ",")
                and lit.kind == "str" and (b.kind, b.value) == ("punct", "}")):
            yield code.value.decode("latin-1"), lit


def _named_tables(tokens: list[Token]) -> Iterator[tuple[str, Token]]:
    """Literals of a table whose name says its language: kSpanishMonths."""
    for k, t in enumerate(tokens):
        if t.kind != "ident":
            continue
        lower = t.value.lower()
        lang = next((code for word, code in NAMED_TABLE_LANGUAGES if word in lower), None)
        if lang is None:
            continue
        j = k + 1
        while j + 1 < len(tokens) and tokens[j].kind == "punct" and tokens[j].value == "[":
            j += 1  # an array's bounds: kSpanishMonths[12] = ...
            while j < len(tokens) and not (tokens[j].kind == "punct" and tokens[j].value == "]"):
                j += 1
            j += 1
        if j >= len(tokens) or not (tokens[j].kind == "punct" and tokens[j].value in ("=", "{")):
            continue
        for u in tokens[j + 1 :]:
            if u.kind == "punct" and u.value == ";":
                break
            if u.kind == "str":
                yield lang, u


_FILE_SUFFIX = re.compile(r"^\.[A-Za-z0-9]{1,4}$")


def _code_choices(tokens: list[Token]) -> Iterator[tuple[str, Token]]:
    """Literals chosen after comparisons with language codes:
    language == "SPA" || language == "GLG") return "...";  ... == "OCI" ? "..." : ..."""
    k = 0
    while k < len(tokens):
        t = tokens[k]
        if (t.kind == "str" and t.value.decode("latin-1") in LANGUAGES and k > 0
                and tokens[k - 1].kind == "punct" and tokens[k - 1].value == "=="):
            codes = [t.value.decode("latin-1")]
            j = k + 1
            while j < len(tokens):
                u = tokens[j]
                if u.kind == "str" and u.value.decode("latin-1") in LANGUAGES and \
                        tokens[j - 1].kind == "punct" and tokens[j - 1].value == "==":
                    codes.append(u.value.decode("latin-1"))
                elif u.kind == "str":
                    break
                elif u.kind == "punct" and u.value in (";", "{", "}", ":"):
                    u = None
                    break
                j += 1
            else:
                u = None
            # A file name's ending (".txt") chosen by language is no text.
            if u is not None and u.kind == "str" and not _FILE_SUFFIX.match(u.value.decode("latin-1")):
                for code in codes:
                    yield code, u
            k = j
        k += 1


_TRANSLATING_CALLS = ("Tr", "Translate")


def _translated_literals(tokens: list[Token]) -> Iterator[Token]:
    """The Catalan texts handed to Tr() or Translate()."""
    for k in range(len(tokens) - 2):
        t, paren, arg = tokens[k], tokens[k + 1], tokens[k + 2]
        if (t.kind == "ident" and t.value in _TRANSLATING_CALLS and paren.kind == "punct"
                and paren.value == "(" and arg.kind == "str"):
            yield arg


def code_texts(root: pathlib.Path, path: pathlib.Path) -> Iterator[Text]:
    rel = str(path.relative_to(root))
    source = path.read_text(encoding="utf-8")
    tokens = tokenize(source, rel)
    seen: set[tuple[int, str]] = set()

    def text(lang: str, token: Token, key: str = "") -> Text | None:
        mark = (id(token), lang)
        if mark in seen:
            return None
        seen.add(mark)
        return Text(rel, str(token.line), lang, cp850(token.value), key)

    out: list[Text | None] = []
    if "FourTexts" in source or any(f'"{code}"' in source for code in LANGUAGES[1:]):
        for group in _four_literal_groups(tokens):
            key = cp850(group[0].value)
            for lang, token in zip(FOUR_TEXTS_ORDER, group):
                out.append(text(lang, token, key))
    for lang, token in _code_pairs(tokens):
        out.append(text(lang, token))
    for lang, token in _named_tables(tokens):
        out.append(text(lang, token))
    for lang, token in _code_choices(tokens):
        out.append(text(lang, token))
    for token in _translated_literals(tokens):
        out.append(text("CAT", token, cp850(token.value)))
    yield from (t for t in out if t is not None)


# --- Help sources ---------------------------------------------------------

_HELP_NAME = re.compile(r"^(?P<topic>[^.]+)(?:\.(?P<lang>CAT|SPA|GLG|OCI))?\.txt$")
_HELP_FOLDER = re.compile(r"^(CAT|SPA|GLG|OCI)$")
_HELP_MARK = re.compile(r"\{[hur]\}")


def help_texts(root: pathlib.Path, path: pathlib.Path) -> Iterator[Text]:
    rel = str(path.relative_to(root))
    m = _HELP_NAME.match(path.name)
    if not m:
        raise ExtractError(f"{rel}: a help source is named TOPIC.txt or TOPIC.LANG.txt")
    # The language comes from the name (HORITZ.SPA.txt) or from the folder
    # (SPA/HORITZ.txt); a plain topic is Catalan.
    folder = path.parent.name if _HELP_FOLDER.match(path.parent.name) else None
    lang = m.group("lang") or folder or "CAT"
    for n, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        plain = _HELP_MARK.sub("", line).replace("{{", "{")
        if plain.strip():
            yield Text(rel, str(n), lang, plain)


# --- Everything -----------------------------------------------------------


def language_files(root: pathlib.Path) -> list[pathlib.Path]:
    return sorted(p for p in root.glob("demo/**/LOCALE/*.LNG"))


def help_sources(root: pathlib.Path) -> list[pathlib.Path]:
    return sorted(root.glob("demo/help/**/*.txt"))


def code_files(root: pathlib.Path) -> list[pathlib.Path]:
    files = []
    for d in CODE_DIRS:
        files += [p for p in (root / d).rglob("*") if p.suffix in (".cc", ".h")]
    return sorted(files)


def all_texts(root: pathlib.Path) -> list[Text]:
    texts: list[Text] = []
    for p in language_files(root):
        texts += lng_texts(root, p)
    for p in code_files(root):
        texts += code_texts(root, p)
    for p in help_sources(root):
        texts += help_texts(root, p)
    return texts
