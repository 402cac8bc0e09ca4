// The encoding of the text files people edit by hand: settings files
// (Nuri.ini, Sessio.ini, NuriTerm.ini) and language files (.LNG).
//
// The suite writes them in code page 850, but an editor in a UTF-8 terminal
// saves them as UTF-8. A file is taken as UTF-8 when the text before its
// Ctrl-Z is valid UTF-8 and holds at least one multi-byte sequence (a byte
// order mark counts as one); any other file is code page 850, as always.
//
// Code page 850 text almost never passes for UTF-8 by chance. In UTF-8 every
// byte from 0x80 up belongs to a sequence that a lead byte 0xC2-0xF4 opens
// and one to three continuation bytes 0x80-0xBF complete. In code page 850
// the lower-case accented letters are continuation bytes (à 0x85, é 0x82,
// è 0x8A, ò 0x95, ç 0x87, í 0xA1, ó 0xA2, ú 0xA3, ñ 0xA4; and · 0xFA never
// occurs in UTF-8), so any of them after a plain letter breaks the rule; the
// bytes 0xC0-0xF4 are box-drawing signs and upper-case letters (Ó 0xE0,
// Ò 0xE3, È 0xD4, Í 0xD6), which in real text are followed by a plain
// letter, a space or a line end, never by the one to three continuation
// bytes a lead byte needs. A file without bytes above 0x7F reads the same
// either way.
//
// A character of a UTF-8 file that code page 850 cannot hold (€, curly
// quotes, ...) reads as "?". Programs that write such a file (WriteSetting)
// write it whole in code page 850, so the file then holds exactly what the
// programs read from it; "zulini encoding" tells how many there are and
// where the first one is, before anything is written.
#ifndef ZUL_CONFIG_FILE_ENCODING_H_
#define ZUL_CONFIG_FILE_ENCODING_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace zul {

enum class TextFileEncoding {
  kCp850,    // the suite's own
  kUtf8,     // as an editor saves it
  kUtf8Bom,  // UTF-8 led by a byte order mark
};

// "code page 850", "UTF-8", "UTF-8 with a byte order mark".
const char* TextFileEncodingName(TextFileEncoding encoding);

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// The character that stands for one code page 850 cannot hold.
inline constexpr char kUnheldCharacter = '?';

// Checks UTF-8 fed in pieces of any size, a sequence split between pieces
// included.
class Utf8Checker {
 public:
  void Feed(std::string_view piece);
  // After the last piece: valid UTF-8 with at least one multi-byte sequence.
  bool IsUtf8() const { return valid_ && pending_ == 0 && multibyte_; }
  bool Valid() const { return valid_ && pending_ == 0; }

 private:
  bool valid_ = true;
  bool multibyte_ = false;
  int pending_ = 0;                         // continuation bytes still wanted
  unsigned char low_ = 0x80, high_ = 0xBF;  // the range of the next one
};

// The encoding of `text`, the file's bytes up to its Ctrl-Z.
TextFileEncoding DetectTextFileEncoding(std::string_view text);

// What converting a UTF-8 file's text to code page 850 gave.
struct Cp850Text {
  std::string text;
  size_t unheld = 0;      // characters code page 850 cannot hold, now "?"
  size_t first_line = 0;  // the line of the first of them, from 1
  std::string first;      // that character, in UTF-8
};

// The code page 850 text of valid UTF-8 `utf8`, byte order mark left out.
Cp850Text Utf8FileToCp850(std::string_view utf8);
// The same for a part of a file's text: a byte order mark there is a
// character like any other (one code page 850 cannot hold), so that texts
// that differ in UTF-8 never read as the same text.
Cp850Text Utf8TextToCp850(std::string_view utf8);

// The code page 850 text of a file's text whatever its encoding: UTF-8 is
// converted, code page 850 comes back as it is. `encoding`, when given,
// receives what was found.
std::string FileTextAsCp850(std::string_view text, TextFileEncoding* encoding = nullptr);

}  // namespace zul

#endif  // ZUL_CONFIG_FILE_ENCODING_H_
