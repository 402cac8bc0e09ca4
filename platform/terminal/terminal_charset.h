// TerminalCharset: the character set a terminal shows and types, as its
// locale says (LC_ALL, LC_CTYPE or LANG).
//
// UTF-8 shows every character of code page 850. The 8-bit sets known here
// (ISO-8859-1, ISO-8859-15, Windows-1252) and plain ASCII (the "C" and
// "POSIX" locales) lack some: a letter is then shown without its accent
// (À as "A" in ASCII), a sign as the nearest ASCII one, and anything
// else as "?". Lines, blocks, shades and arrows are not letters: the
// terminal backend draws them with the terminal's own line-drawing set
// (terminfo's acsc), and only falls back to Fallback() where it has none.
//
// Any other codeset is not known: its text is shown as ASCII, which every
// terminal shows, and Known() says so. Each set is a table of its own, not
// the C library's converters, so that what a user sees does not hang on
// which converters an installation carries.
#ifndef ZUL_PLATFORM_TERMINAL_TERMINAL_CHARSET_H_
#define ZUL_PLATFORM_TERMINAL_TERMINAL_CHARSET_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace zul {

class TerminalCharset {
 public:
  enum class Set { kUtf8, kLatin1, kLatin9, kWindows1252, kAscii };

  // UTF-8.
  TerminalCharset() = default;
  explicit TerminalCharset(Set set) : set_(set) {}

  // The set of a codeset's name as the C library gives it ("UTF-8",
  // "ISO-8859-15", "ANSI_X3.4-1968") or as locale names write it ("utf8",
  // "iso885915", "646"); case and punctuation do not matter. An unknown name
  // gives ASCII with Known() false.
  static TerminalCharset FromCodeset(std::string_view name);

  // The codeset of the locale the environment names for characters, read
  // without changing the program's own locale. A locale that is not
  // installed is taken at its name's word ("ca_ES.UTF-8" is UTF-8); "" when
  // there is no telling (the name has no codeset).
  static std::string LocaleCodeset();

  Set set() const { return set_; }
  bool IsUtf8() const { return set_ == Set::kUtf8; }
  // A set of one byte a character, whose high half is not ASCII.
  bool IsEightBit() const {
    return set_ == Set::kLatin1 || set_ == Set::kLatin9 || set_ == Set::kWindows1252;
  }
  bool Known() const { return known_; }
  // The name the codeset was given by (for a message), or the set's own.
  const std::string& Name() const { return name_; }

  // What to tell the user of an unknown set, "" for a known one.
  std::string UnknownNotice() const;
  // What to tell the user whose locale gives plain ASCII (none set, "C",
  // "POSIX"): why the letters lost their accents and how to set a UTF-8
  // locale; "" for any other set.
  std::string PlainNotice() const;

  // The byte of `code_point` in an 8-bit set or ASCII, -1 when the set has
  // none (never called for UTF-8, where every character has bytes).
  int Encode(char32_t code_point) const;
  // The character of a byte the terminal sends in an 8-bit set; 0 for a byte
  // that is no character in it. Below 0x80 the byte itself.
  char32_t Decode(uint8_t byte) const;
  // Appends the set's bytes for `code_point`, or its nearest ASCII
  // character when the set lacks it.
  void Append(char32_t code_point, std::string* out) const;

  // The ASCII character nearest to `code_point`: a letter without its
  // accent, a sign as a like one, a line or corner as "-", "|" or "+", a
  // block as "#"; "?" when nothing is near.
  static char Fallback(char32_t code_point);

 private:
  Set set_ = Set::kUtf8;
  bool known_ = true;
  std::string name_ = "UTF-8";
};

// The letter of the VT100 line-drawing set that draws `code_point` (a line,
// corner, tee or cross, single or double, a block or shade, an arrow), 0 when
// the set has none. Terminfo's acsc maps these letters to the terminal's.
char LineDrawingLetter(char32_t code_point);

// The bytes that show code page 850's `byte` as the console shows it (its
// glyph, 0 a blank) in `charset`. `acsc` is the terminal's line-drawing map
// (terminfo's acsc), empty when it cannot switch to that set. Sets
// *line_drawing when the bytes are to be sent in the line-drawing set.
std::string TerminalGlyph(const TerminalCharset& charset, std::string_view acsc, uint8_t byte,
                          bool* line_drawing);

}  // namespace zul

#endif  // ZUL_PLATFORM_TERMINAL_TERMINAL_CHARSET_H_
