#!/usr/bin/env python3
"""The spelling check finds faults wherever a text is shipped: a small source
tree holds one fault in each kind of place (a language file in code page 850
with CRLF, a FourTexts table with byte escapes, one of them a small letter's
put for a capital's, texts paired with their language code, a table named
after its language, a choice by language code, a text handed to Tr(), help
sources named or filed by language) beside correct texts with accents, and
the check must name each fault and nothing else.

Usage: spell_check_selftest.py CHECKER
"""

import pathlib
import subprocess
import sys
import tempfile

checker = pathlib.Path(sys.argv[1]).resolve()

# The code page 850 bytes of a text: "À" is \xB7, "É" is \x90.
LNG = (
    '"PÀGINA "\r\n"PÁXINA "\r\n"PAGINA "\r\n"PÁGINA "\r\n'
    # A quoted field holding a comma, and Aranese "to enjoy" for "exit".
    '"Q, ESC: SURT"\r\n"Q, ESC: SAÍR"\r\n"Q, ESC: GAUDIR"\r\n"Q, ESC: SALIR"\r\n'
    # A misspelt Spanish translation.
    "NO TROBAT\r\nNON ATOPADO\r\nNON TROBAT\r\nNO ENCONTARDO\r\n"
).encode("cp850")

CODE = r'''
#include "config/session.h"
namespace zul {
namespace {
// A text whose byte escape is followed by a letter that is no hex digit.
constexpr FourTexts kFolder = {
    "NO \x90S UNA CARPETA",
    "NO ES UNA CARPETA",
    "NON \x90 UN CARTAFOL",
    "NON EI ETH S\x95N REPERT\xE3RI",  // \x95 is the small ò
};
struct Reason { int status; FourTexts text; };
constexpr Reason kReasons[] = {
    {1, {"EL DISC EST\xB7 PLE", "EL DISCO EST\xB5 LLENO", "O DISCO EST\xB5 CHEO", "ETH DISC EI PLEN"}},
    {2, {"FITXER BLOQUEJAT", "FICHERO BLOQUEADO", "FICHEIRRO BLOQUEADO", "FICH\xD4R BLOQUEJAT"}},
};
constexpr const char* kSpanishWords[] = {"enero", "febrreo"};
}  // namespace
std::string_view Title(std::string_view language) {
  if (language == "GLG") return "LISTAXE";
  if (language == "OCI") return "LISTA D'ADRECES";
  return Tr("LLISTAT D'ADRECES") + Tr("FITXER DE DADDES");
}
}  // namespace zul
'''

# Texts paired with their language code, in a file with no FourTexts.
INSTALLER = r'''
const struct { const char* code; const char* title; } kTitles[] = {
    {"CAT", "GESTI\xE0 DE FINQUES"},
    {"SPA", "GESTI\xE0N DE FINCAZ"},
};
// The language codes themselves, and a file name's ending chosen by
// language: neither is a text.
constexpr const char* kLanguages[] = {"CAT", "SPA", "GLG", "OCI"};
std::string Source(const std::string& language) {
  return language == "CAT" ? ".txt" : "." + language + ".txt";
}
'''

# A help source in a folder named after its language.
HELP_GLG = "{h}AXUDA{h}\n\nA listaxe amosa os endereszos.\n"

HELP_SPA = "{h}AYUDA{h}\n\nEl listado muestra las direcciones.\n  {h}Esc{h}  sale sin hacer nadda\n"
HELP_CAT = "{h}AJUDA{h}\n\nEl llistat mostra les adreces.\n"


def main() -> int:
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        (root / "demo/template/NURI/LOCALE").mkdir(parents=True)
        (root / "demo/template/NURI/LOCALE/MODUL.LNG").write_bytes(LNG)
        (root / "app").mkdir()
        (root / "app/texts.cc").write_text(CODE, encoding="utf-8")
        (root / "demo/help").mkdir(parents=True)
        (root / "demo/help/TEMA.SPA.txt").write_text(HELP_SPA, encoding="utf-8")
        (root / "demo/help/TEMA.txt").write_text(HELP_CAT, encoding="utf-8")
        (root / "tools").mkdir()
        (root / "tools/inst.cc").write_text(INSTALLER, encoding="utf-8")
        (root / "demo/help/GLG").mkdir()
        (root / "demo/help/GLG/TEMA.txt").write_text(HELP_GLG, encoding="utf-8")
        lists = root / "lists"
        lists.mkdir()
        for language in ("CAT", "SPA", "GLG", "OCI"):
            (lists / f"{language}.txt").write_text("# none\n", encoding="utf-8")
        (lists / "SPA.txt").write_text("# Key names\nEsc ESC Q\n", encoding="utf-8")
        (lists / "OCI.txt").write_text("# Key names\nESC\n", encoding="utf-8")
        (lists / "GLG.txt").write_text("# Key names\nESC\n", encoding="utf-8")
        (lists / "CAT.txt").write_text("# Key names\nESC Q\n", encoding="utf-8")
        (lists / "OCI.wrong.txt").write_text("# To enjoy, not to exit\nGAUDIR\n", encoding="utf-8")
        run = subprocess.run([sys.executable, str(checker), str(root), str(lists)],
                             capture_output=True, text=True, encoding="utf-8")
    lines = run.stdout.splitlines()
    expected = [
        'demo/template/NURI/LOCALE/MODUL.LNG:entry 2: OCI: wrong word "GAUDIR" in "Q, ESC: GAUDIR"'
        " (see OCI.wrong.txt)",
        'demo/template/NURI/LOCALE/MODUL.LNG:entry 3: SPA: "ENCONTARDO" in "NO ENCONTARDO"',
        'app/texts.cc:10: OCI: "SòN" mixes capitals and small letters in "NON EI ETH SòN REPERTÒRI"',
        'app/texts.cc:15: GLG: "FICHEIRRO" in "FICHEIRRO BLOQUEADO"',
        'app/texts.cc:17: SPA: "febrreo" in "febrreo"',
        'app/texts.cc:22: CAT: "DADDES" in "FITXER DE DADDES"',
        'demo/help/TEMA.SPA.txt:4: SPA: "nadda" in "Esc  sale sin hacer nadda"',
        'tools/inst.cc:4: SPA: "FINCAZ" in "GESTIÓN DE FINCAZ"',
        'demo/help/GLG/TEMA.txt:3: GLG: "endereszos" in "A listaxe amosa os endereszos."',
    ]
    faults = []
    for line in expected:
        if line not in lines:
            faults.append(f"not reported: {line}")
    for line in lines:
        if line not in expected and not line.endswith("under a comment that says why"):
            faults.append(f"reported wrongly: {line}")
    if run.returncode == 0:
        faults.append("the check passed a tree with faults")
    if faults:
        print("\n".join(faults))
        print("--- the check said:\n" + run.stdout + run.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
