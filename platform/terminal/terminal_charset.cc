#include "platform/terminal/terminal_charset.h"

#include <langinfo.h>
#include <locale.h>

#include <array>
#include <cstdlib>

#include "core/cp850.h"
#include "core/text.h"

namespace zul {

namespace {

// The nearest ASCII character of U+00A0 to U+00FF, in rows of 16.
constexpr char kLatinFallback[] =
    " !cL?Y|S\"ca<--R-"  // A0: no-break space ¡ ¢ £ ¤ ¥ ¦ § ¨ © ª « ¬ soft hyphen ® ¯
    "o+23'uP.,1o>????"   // B0: ° ± ² ³ ´ µ ¶ · ¸ ¹ º » ¼ ½ ¾ ¿
    "AAAAAAACEEEEIIII"   // C0: À to Ï
    "DNOOOOOxOUUUUYTs"   // D0: Ð to ß
    "aaaaaaaceeeeiiii"   // E0: à to ï
    "dnooooo/ouuuuyty";  // F0: ð to ÿ
static_assert(sizeof kLatinFallback == 97);

// Where ISO-8859-15 differs from ISO-8859-1: its byte and its character.
constexpr struct {
  uint8_t byte;
  char16_t code_point;
} kLatin9Changes[] = {
    {0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
    {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178},
};

// Windows-1252's 0x80 to 0x9F (0 where it has no character); the rest is
// ISO-8859-1.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// A codeset's name in capitals without punctuation: "ISO-8859-15" and
// "iso885915" are one name.
std::string Squeezed(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (c >= 'a' && c <= 'z') {
      out += static_cast<char>(c - 'a' + 'A');
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out += c;
    }
  }
  return out;
}

}  // namespace

TerminalCharset TerminalCharset::FromCodeset(std::string_view name) {
  static constexpr struct {
    const char* squeezed;
    Set set;
  } kNames[] = {
      {"UTF8", Set::kUtf8},          {"ISO88591", Set::kLatin1},
      {"LATIN1", Set::kLatin1},      {"ISO885911987", Set::kLatin1},
      {"ISO885915", Set::kLatin9},   {"LATIN9", Set::kLatin9},
      {"CP1252", Set::kWindows1252}, {"WINDOWS1252", Set::kWindows1252},
      {"ANSIX341968", Set::kAscii},  {"ASCII", Set::kAscii},
      {"USASCII", Set::kAscii},      {"646", Set::kAscii},
  };
  const std::string squeezed = Squeezed(name);
  TerminalCharset charset(Set::kAscii);
  charset.name_ = std::string(name);
  charset.known_ = false;
  for (const auto& n : kNames) {
    if (squeezed == n.squeezed) {
      charset.set_ = n.set;
      charset.known_ = true;
    }
  }
  return charset;
}

std::string TerminalCharset::LocaleCodeset() {
  // A locale object of its own: setlocale() would change the whole
  // program's, which the rest of the system keeps at "C".
  const locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale != static_cast<locale_t>(0)) {
    std::string codeset = ::nl_langinfo_l(CODESET, locale);
    ::freelocale(locale);
    return codeset;
  }
  // Not installed here (common over SSH from another machine): the name's
  // codeset is still what the user's terminal was set up for.
  std::string_view name;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
      name = value;
      break;
    }
  }
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) return "";
  return std::string(name.substr(dot + 1, name.find('@', dot) - dot - 1));
}

std::string TerminalCharset::UnknownNotice() const {
  if (known_) return "";
  const std::string which = name_.empty()
                                ? "the locale's character set (the locale is not installed)"
                                : "the character set \"" + ShowControls(name_) + "\"";
  return which +
         " is not one the terminal is shown in: the screen was shown in ASCII (UTF-8, "
         "ISO-8859-1, ISO-8859-15, Windows-1252 and ASCII are)";
}

std::string TerminalCharset::PlainNotice() const {
  if (!known_ || set_ != Set::kAscii) return "";
  std::string which = "no locale is set (LANG is empty)";
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
      which = std::string("the locale ") + variable + "=" + ShowControls(value) + " is not UTF-8";
      break;
    }
  }
  return which +
         ", so the screen was shown in plain ASCII, its letters without accents: set a UTF-8 "
         "locale the system has (locale -a lists them), for instance with the line "
         "export LANG=ca_ES.UTF-8 in ~/.profile, and log in again";
}

int TerminalCharset::Encode(char32_t code_point) const {
  if (code_point < 0x80) return static_cast<int>(code_point);
  switch (set_) {
    case Set::kUtf8:
    case Set::kAscii:
      return -1;
    case Set::kLatin1:
      return code_point >= 0xA0 && code_point <= 0xFF ? static_cast<int>(code_point) : -1;
    case Set::kLatin9:
      for (const auto& change : kLatin9Changes) {
        if (change.code_point == code_point) return change.byte;
        if (change.byte == code_point) return -1;  // replaced in this set
      }
      return code_point >= 0xA0 && code_point <= 0xFF ? static_cast<int>(code_point) : -1;
    case Set::kWindows1252:
      if (code_point >= 0xA0 && code_point <= 0xFF) return static_cast<int>(code_point);
      for (size_t i = 0; i < kWindows1252High.size(); ++i) {
        if (kWindows1252High[i] == code_point) return static_cast<int>(0x80 + i);
      }
      return -1;
  }
  return -1;
}

char32_t TerminalCharset::Decode(uint8_t byte) const {
  if (byte < 0x80) return byte;
  switch (set_) {
    case Set::kLatin1:
      return byte >= 0xA0 ? byte : 0;
    case Set::kLatin9:
      for (const auto& change : kLatin9Changes) {
        if (change.byte == byte) return change.code_point;
      }
      return byte >= 0xA0 ? byte : 0;
    case Set::kWindows1252:
      return byte >= 0xA0 ? char32_t{byte} : char32_t{kWindows1252High[byte - 0x80]};
    case Set::kUtf8:
    case Set::kAscii:
      return 0;
  }
  return 0;
}

void TerminalCharset::Append(char32_t code_point, std::string* out) const {
  const int byte = Encode(code_point);
  out->push_back(byte >= 0 ? static_cast<char>(byte) : Fallback(code_point));
}

char TerminalCharset::Fallback(char32_t cp) {
  if (cp < 0x80) return static_cast<char>(cp);
  if (cp >= 0xA0 && cp <= 0xFF) return kLatinFallback[cp - 0xA0];
  // Box drawing: the straight lines, single or double, and every corner,
  // tee and cross as "+".
  if (cp == 0x2500 || cp == 0x2550) return '-';
  if (cp == 0x2502 || cp == 0x2551) return '|';
  if (cp >= 0x2500 && cp <= 0x257F) return '+';
  if ((cp >= 0x2580 && cp <= 0x259F) || cp == 0x25A0 || cp == 0x25D8 || cp == 0x25D9) return '#';
  switch (cp) {
    case 0x0131:  // dotless i
      return 'i';
    case 0x0192:  // f with hook
      return 'f';
    case 0x0152:
      return 'O';
    case 0x0153:
      return 'o';
    case 0x0160:
      return 'S';
    case 0x0161:
      return 's';
    case 0x0178:
      return 'Y';
    case 0x017D:
      return 'Z';
    case 0x017E:
      return 'z';
    case 0x2017:  // double low line
      return '_';
    case 0x20AC:
      return 'E';
    case 0x2022:  // bullet
      return '*';
    case 0x25CB:  // white circle
      return 'o';
    case 0x203C:
      return '!';
    case 0x2190:
    case 0x25C4:
      return '<';
    case 0x2192:
    case 0x25BA:
      return '>';
    case 0x2191:
    case 0x25B2:
      return '^';
    case 0x2193:
    case 0x25BC:
      return 'v';
    case 0x2194:
    case 0x25AC:
      return '-';
    case 0x2195:
    case 0x21A8:
      return '|';
    default:
      return '?';
  }
}

char LineDrawingLetter(char32_t cp) {
  switch (cp) {
    case 0x2500:  // ─ and ═: the set has single lines only
    case 0x2550:
      return 'q';
    case 0x2502:
    case 0x2551:
      return 'x';
    case 0x250C:
    case 0x2554:
      return 'l';
    case 0x2510:
    case 0x2557:
      return 'k';
    case 0x2514:
    case 0x255A:
      return 'm';
    case 0x2518:
    case 0x255D:
      return 'j';
    case 0x251C:
    case 0x2560:
      return 't';
    case 0x2524:
    case 0x2563:
      return 'u';
    case 0x252C:
    case 0x2566:
      return 'w';
    case 0x2534:
    case 0x2569:
      return 'v';
    case 0x253C:
    case 0x256C:
      return 'n';
    case 0x2591:  // the shades: the set's checker board
    case 0x2592:
    case 0x2593:
      return 'a';
    case 0x2588:  // the blocks: its solid block
    case 0x2580:
    case 0x2584:
    case 0x25A0:
      return '0';
    case 0x2022:
      return '~';
    case 0x2666:
      return '`';
    case 0x2192:
    case 0x25BA:
      return '+';
    case 0x2190:
    case 0x25C4:
      return ',';
    case 0x2191:
    case 0x25B2:
      return '-';
    case 0x2193:
    case 0x25BC:
      return '.';
    default:
      return 0;
  }
}

std::string TerminalGlyph(const TerminalCharset& charset, std::string_view acsc, uint8_t byte,
                          bool* line_drawing) {
  *line_drawing = false;
  const char32_t cp = byte == 0 ? U' ' : Cp850GlyphToUnicode(byte);
  std::string out;
  if (charset.IsUtf8()) {
    AppendUtf8(cp, &out);
    return out;
  }
  const int own = charset.Encode(cp);
  if (own >= 0) return std::string(1, static_cast<char>(own));
  if (const char letter = LineDrawingLetter(cp); letter != 0) {
    for (size_t i = 0; i + 1 < acsc.size(); i += 2) {
      if (acsc[i] == letter) {
        *line_drawing = true;
        return std::string(1, acsc[i + 1]);
      }
    }
  }
  return std::string(1, TerminalCharset::Fallback(cp));
}

}  // namespace zul
