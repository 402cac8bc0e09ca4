#!/usr/bin/env python3
"""Spell-checks every text the suite ships, in each of its four languages.

Usage: spell_check.py SOURCE_DIR [ACCEPTED_DIR]

Fails naming the file, the place in it, the language, the text and each
word that neither the language's dictionary nor its list of accepted words
(ACCEPTED_DIR/LANG.txt, default the folder of this script) knows, and each
word of the language's list of wrong words (ACCEPTED_DIR/LANG.wrong.txt):
words the dictionary knows that mean something else where the suite used
them.
"""

import pathlib
import sys

root = pathlib.Path(sys.argv[1]).resolve()
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "scripts" / "words"))

import shipped_texts  # noqa: E402
import spelling  # noqa: E402


def main() -> int:
    accepted_dir = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else pathlib.Path(__file__).parent
    try:
        texts = shipped_texts.all_texts(root)
    except shipped_texts.ExtractError as e:
        print(f"cannot read the shipped texts: {e}")
        return 1
    faults = 0
    for language in shipped_texts.LANGUAGES:
        mine = [t for t in texts if t.language == language]
        accepted = spelling.read_accepted(accepted_dir / f"{language}.txt")
        try:
            unknown = spelling.unknown_words(language, sorted({t.text for t in mine}), accepted)
        except spelling.ToolMissing as e:
            print(f"{language}: {e}")
            return 1
        used = {w.lower() for t in mine for token in spelling.tokens(t.text)
                for w in [token] + spelling.parts(language, token)}
        for word in sorted(accepted.words - used):
            print(f'{language}.txt: accepted word "{word}" is in no shipped text: take it off')
            faults += 1
        mixed = spelling.mixed_case_words(sorted({t.text for t in mine}), accepted)
        for t in mine:
            for word in mixed.get(t.text, []):
                print(f'{t.path}:{t.where}: {language}: "{word}" mixes capitals and small letters'
                      f' in "{t.text.strip()}"')
                faults += 1
        wrong = spelling.wrong_words(sorted({t.text for t in mine}),
                                     spelling.read_word_list(accepted_dir / f"{language}.wrong.txt"))
        for t in mine:
            for word in unknown.get(t.text, []):
                print(f'{t.path}:{t.where}: {language}: "{word}" in "{t.text.strip()}"')
                faults += 1
            for word in wrong.get(t.text, []):
                print(f'{t.path}:{t.where}: {language}: wrong word "{word}" in "{t.text.strip()}"'
                      f" (see {language}.wrong.txt)")
                faults += 1
        print(f"{language}: {len(mine)} texts checked", file=sys.stderr)
    if faults:
        print(f"{faults} fault(s): mend the text, or add a right word to its language's"
              f" list in {accepted_dir} under a comment that says why")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
