// CatalanWords: the words of a text that only a Catalan session shows, to
// tell a Catalan text left in a session of another language.
//
// The list holds words of the program's own Catalan texts (its messages,
// prompts, forms, the print program's texts and key list, the help) that no
// text of the other three languages uses, reviewed by hand: words that are
// also Spanish, Galician or Aranese, short words that data can hold
// ("ELS", "RES", "PIS": the demo's streets and flats are Catalan) and
// English ones are left out, so a hit is a leak and not a coincidence.
#ifndef ZUL_TESTS_SUPPORT_CATALAN_WORDS_H_
#define ZUL_TESTS_SUPPORT_CATALAN_WORDS_H_

#include <set>
#include <string>
#include <string_view>

#include "core/cp850.h"

namespace zul::testing {

// Upper case, UTF-8.
inline const std::set<std::string>& CatalanOnlyWords() {
  static const std::set<std::string> words = {
      // Messages, prompts, forms, the progress window. (PRÈVIA is Aranese
      // too: "VISTA PRÈVIA".)
      "AMB",
      "AMPLIEU",
      "AQUEST",
      "AQUESTA",
      "ATURO",
      "CONFIRMEU",
      "CONNEXIÓ",
      "DESCRIPCIÓ",
      "ESCRIURE",
      "ESCRIVINT",
      "ESPEREU",
      "ESTÀ",
      "EXECUCIÓ",
      "EXISTEIX",
      "FITXER",
      "FITXERS",
      "GESTIÓ",
      "IMPRESSIÓ",
      "IMPRIMEIX",
      "LLARG",
      "LLEGIR",
      "LLISTAT",
      "LLIURE",
      "MALMÈS",
      "NOMÉS",
      "PLEGAR",
      "PROCÉS",
      "QUEDI",
      "VÀLID",
      "ÉS",
      // The print program: its status line, key list and messages.
      "AMUNT",
      "AVALL",
      "DARRERA",
      "DESA",
      "DESADA",
      "DESADES",
      "DESAR",
      "ENLLAÇ",
      "ENRERE",
      "ENVIADES",
      "ESPAI",
      "ESQUERRA",
      "FEINA",
      "JUSTIFICACIÓ",
      "LLARGA",
      "LLARGADA",
      "LLEGEIX",
      "LLISTA",
      "LÍNIA",
      "LÍNIES",
      "MITJA",
      "NINGÚ",
      "OMESOS",
      "PÀGINA",

      "RATOLÍ",
      "REPETEIX",
      "RETORN",

      "SUBSTITUEIXO",
      "SURT",
      "TECLES",
      // The help.
      "ACCEPTA",
      "ALFABÈTIC",
      "ATURA",
      "ATURAR",
      "AVPÀG",
      "CONFIRMACIÓ",
      "DESPRÉS",
      "FINESTRA",
      "FLETXES",
      "HORITZONTAL",
      "HORITZONTALS",
      "LLISTATS",
      "MANTENIMENTS",
      "PROPIETARIS",
      "PROVEU",
      "QUÈ",
      "REPÀG",
      "XIFRES",
      "ÚLTIMES",
  };
  return words;
}

// The words of `utf8` (letters, with "·" inside a word; an apostrophe ends
// one) found in the list, in upper case, each once.
inline std::set<std::string> CatalanWords(std::string_view utf8) {
  std::set<std::string> found;
  std::string word;
  auto end_word = [&] {
    if (CatalanOnlyWords().count(word) != 0) found.insert(word);
    word.clear();
  };
  size_t pos = 0;
  while (pos < utf8.size()) {
    int32_t c = DecodeUtf8(utf8, &pos);
    if (c < 0) {
      end_word();
      continue;
    }
    if (c >= 'a' && c <= 'z') c -= 32;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) c -= 0x20;  // à..þ to À..Þ
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ||
                        (c == 0xB7 && !word.empty());
    if (letter) {
      AppendUtf8(static_cast<char32_t>(c), &word);
    } else {
      end_word();
    }
  }
  end_word();
  return found;
}

}  // namespace zul::testing

#endif  // ZUL_TESTS_SUPPORT_CATALAN_WORDS_H_
