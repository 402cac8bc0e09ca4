/*
 * Tells the encoding of a hand-edited text file and brings UTF-8 text into code page 850.
 * DetectTextFileEncoding runs Utf8Checker over the bytes and keeps code page 850 unless they are
 * valid UTF-8 holding a multi-byte sequence. FileTextAsCp850 then returns code page 850 bytes
 * unchanged, or drops the byte order mark and converts UTF-8 one character at a time.
 */
#include "config/file_encoding.h"

#include "core/cp850.h"

namespace zul {

const char* TextFileEncodingName(TextFileEncoding encoding) {
  switch (encoding) {
    case TextFileEncoding::kCp850:
      return "code page 850";
    case TextFileEncoding::kUtf8:
      return "UTF-8";
    case TextFileEncoding::kUtf8Bom:
      return "UTF-8 with a byte order mark";
  }
  // Reached only for a value outside the enumerators.
  return "code page 850";
}

void Utf8Checker::Feed(std::string_view piece) {
  for (const char c : piece) {
    if (!valid_) return;
    const auto b = static_cast<unsigned char>(c);
    // After the first continuation byte the range goes back to 0x80-0xBF, so only that first byte
    // is narrowed.
    if (pending_ > 0) {
      if (b < low_ || b > high_) {
        valid_ = false;
        return;
      }
      --pending_;
      low_ = 0x80;
      high_ = 0xBF;
      continue;
    }
    if (b < 0x80) continue;
    multibyte_ = true;
    // The lead byte fixes the length and, against overlong forms,
    // surrogates and values past U+10FFFF, the range of the first
    // continuation byte.
    if (b >= 0xC2 && b <= 0xDF) {
      pending_ = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      pending_ = 2;
      // E0 must be followed by A0-BF: E0 80 80 would be an overlong form of U+0000 and is refused.
      if (b == 0xE0) low_ = 0xA0;
      if (b == 0xED) high_ = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      pending_ = 3;
      if (b == 0xF0) low_ = 0x90;
      if (b == 0xF4) high_ = 0x8F;
    } else {
      valid_ = false;
    }
  }
}

TextFileEncoding DetectTextFileEncoding(std::string_view text) {
  Utf8Checker checker;
  checker.Feed(text);
  if (!checker.IsUtf8()) return TextFileEncoding::kCp850;
  return text.starts_with(kUtf8Bom) ? TextFileEncoding::kUtf8Bom : TextFileEncoding::kUtf8;
}

Cp850Text Utf8FileToCp850(std::string_view utf8) {
  if (utf8.starts_with(kUtf8Bom)) utf8.remove_prefix(kUtf8Bom.size());
  return Utf8TextToCp850(utf8);
}

Cp850Text Utf8TextToCp850(std::string_view utf8) {
  Cp850Text result;
  result.text.reserve(utf8.size());
  size_t line = 1;
  size_t pos = 0;
  while (pos < utf8.size()) {
    const size_t at = pos;
    const int32_t cp = DecodeUtf8(utf8, &pos);
    const int byte = cp < 0 ? -1 : UnicodeToCp850(static_cast<char32_t>(cp));
    if (byte < 0) {
      // Only the first unheld character keeps its line and bytes; later ones are just counted.
      if (result.unheld++ == 0) {
        result.first_line = line;
        result.first = std::string(utf8.substr(at, pos - at));
      }
      result.text.push_back(kUnheldCharacter);
      continue;
    }
    // A lone CR ends a line, while CR LF counts once, at its LF.
    if (byte == '\n' || (byte == '\r' && (pos >= utf8.size() || utf8[pos] != '\n'))) ++line;
    result.text.push_back(static_cast<char>(byte));
  }
  return result;
}

std::string FileTextAsCp850(std::string_view text, TextFileEncoding* encoding) {
  const TextFileEncoding found = DetectTextFileEncoding(text);
  if (encoding != nullptr) *encoding = found;
  if (found == TextFileEncoding::kCp850) return std::string(text);
  return Utf8FileToCp850(text).text;
}

}  // namespace zul
