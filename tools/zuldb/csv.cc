/*
 * Turns CSV bytes in one of four encodings into code page 850 text and back, guesses a file's
 * encoding and separator, splits CSV text into rows of fields, and quotes a field for writing.
 * SingleByteToUnicode is the one map of the three single-byte encodings: CsvTextToCp850 reads
 * bytes through it, and Cp850ToCsvText searches it backwards, so a byte's meaning is kept in one
 * place. ParseCsv reports the first fault with its line and column in a CsvError and keeps nothing
 * else of the text.
 */
#include "tools/zuldb/csv.h"

#include <array>
#include <cstdio>

#include "config/file_encoding.h"
#include "core/cp850.h"
#include "core/text.h"

namespace zul {
namespace {

// Windows-1252 at 0x80-0x9F; 0 where it defines no character.
constexpr std::array<char32_t, 32> kWindows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Where ISO-8859-15 differs from ISO-8859-1.
struct Latin9Change {
  unsigned char byte;
  char32_t code_point;
};
// A byte not listed here keeps its ISO-8859-1 character, because SingleByteToUnicode falls back to
// the byte itself.
constexpr Latin9Change kLatin9Changes[] = {{0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161},
                                           {0xB4, 0x017D}, {0xB8, 0x017E}, {0xBC, 0x0152},
                                           {0xBD, 0x0153}, {0xBE, 0x0178}};

// The character of a byte of a single-byte encoding; -1 where it has none.
int32_t SingleByteToUnicode(unsigned char b, CsvEncoding encoding) {
  // The table covers only 0x80 to 0x9F. A byte there whose entry is 0 has no character and gives
  // -1. Every other byte falls through to the byte's own value.
  if (encoding == CsvEncoding::kWindows1252 && b >= 0x80 && b <= 0x9F) {
    const char32_t cp = kWindows1252High[b - 0x80];
    return cp == 0 ? -1 : static_cast<int32_t>(cp);
  }
  if (encoding == CsvEncoding::kIso8859_15) {
    for (const Latin9Change& change : kLatin9Changes) {
      if (change.byte == b) return static_cast<int32_t>(change.code_point);
    }
  }
  // ISO-8859-1 and every unlisted byte land here, so ISO-8859-1 never yields -1.
  return b;
}

// A character quoted and then numbered. %04X pads to at least four hex digits, so U+00E9 prints as
// "(U+00E9)".
std::string CodePointText(char32_t cp) {
  std::string text = "\"";
  AppendUtf8(cp, &text);
  char number[16];
  std::snprintf(number, sizeof number, "\" (U+%04X)", static_cast<unsigned>(cp));
  return text + number;
}

std::string ByteText(unsigned char b) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", b);
  return text;
}

}  // namespace

const char* CsvEncodingName(CsvEncoding encoding) {
  switch (encoding) {
    case CsvEncoding::kUtf8:
      return "UTF-8";
    case CsvEncoding::kWindows1252:
      return "Windows-1252";
    case CsvEncoding::kIso8859_1:
      return "ISO-8859-1";
    case CsvEncoding::kIso8859_15:
      return "ISO-8859-15";
  }
  // Reached only by a value outside the four enumerators.
  return "UTF-8";
}

bool ParseCsvEncoding(std::string_view name, CsvEncoding* encoding) {
  std::string lower;
  // Only ASCII letters are folded, so "UTF-8" and "Latin9" match, but no other letter is lowered.
  for (const char c : name) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  const struct {
    const char* name;
    CsvEncoding encoding;
  } kNames[] = {{"utf-8", CsvEncoding::kUtf8},
                {"utf8", CsvEncoding::kUtf8},
                {"windows-1252", CsvEncoding::kWindows1252},
                {"cp1252", CsvEncoding::kWindows1252},
                {"iso-8859-1", CsvEncoding::kIso8859_1},
                {"latin1", CsvEncoding::kIso8859_1},
                {"iso-8859-15", CsvEncoding::kIso8859_15},
                {"latin9", CsvEncoding::kIso8859_15}};
  for (const auto& known : kNames) {
    if (lower == known.name) {
      *encoding = known.encoding;
      return true;
    }
  }
  return false;
}

bool ParseCsvSeparator(std::string_view text, char* separator) {
  // A tab is taken as given, or as the word tab or TAB, or as the two characters backslash and t.
  if (text == "," || text == ";" || text == "\t") {
    *separator = text[0];
  } else if (text == "tab" || text == "TAB" || text == "\\t") {
    *separator = '\t';
  } else {
    return false;
  }
  return true;
}

std::string CsvSeparatorName(char separator) {
  // A tab between quotes would be invisible, so it is named by a word.
  if (separator == '\t') return "tab";
  return std::string("'") + separator + "'";
}

bool HasUtf8Bom(std::string_view bytes) { return bytes.starts_with(kUtf8Bom); }

CsvEncoding DetectCsvEncoding(std::string_view bytes) {
  Utf8Checker checker;
  checker.Feed(bytes);
  // A BOM alone decides, whatever follows it. Plain ASCII is valid UTF-8, so it is read as UTF-8
  // too.
  if (HasUtf8Bom(bytes) || checker.Valid()) return CsvEncoding::kUtf8;
  bool euro_sign = false;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // Outside UTF-8, any byte from 0x80 to 0x9F means Windows-1252. ISO-8859 puts C1 controls
    // there, and CsvTextToCp850 refuses those.
    if (b >= 0x80 && b <= 0x9F) return CsvEncoding::kWindows1252;
    if (b == 0xA4) euro_sign = true;
  }
  // 0xA4 is the one byte of kLatin9Changes tested here. Without it, Windows-1252 is picked, which
  // reads 0xA0 to 0xFF as ISO-8859-1 does.
  return euro_sign ? CsvEncoding::kIso8859_15 : CsvEncoding::kWindows1252;
}

char DetectCsvSeparator(std::string_view bytes) {
  if (HasUtf8Bom(bytes)) bytes.remove_prefix(kUtf8Bom.size());
  size_t semicolons = 0, commas = 0, tabs = 0;
  bool quoted = false;
  // Only the first line counts. A line end inside quotes does not end it, and a doubled quote
  // toggles twice, so the state is unchanged.
  for (const char c : bytes) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n') break;
    semicolons += c == ';';
    commas += c == ',';
    tabs += c == '\t';
  }
  if (semicolons == 0 && commas == 0 && tabs == 0) return ',';
  // Ties go to the semicolon, then to the comma. "a;b,c" gives ';', and a line with no separator
  // gives ','.
  if (semicolons >= commas && semicolons >= tabs) return ';';
  return commas >= tabs ? ',' : '\t';
}

// A quoted field may span lines. line advances inside it, so a row is numbered by the line where
// it begins.
bool ParseCsv(std::string_view text, char separator, std::vector<CsvRow>* rows, CsvError* error) {
  rows->clear();
  if (HasUtf8Bom(text)) text.remove_prefix(kUtf8Bom.size());
  auto fail = [error](size_t line, size_t column, std::string message) {
    error->line = line;
    error->column = column;
    error->message = std::move(message);
    return false;
  };
  size_t line = 1;
  size_t i = 0;
  while (i < text.size()) {
    CsvRow row;
    row.line = line;
    std::string field;
    bool row_done = false;
    while (!row_done) {
      const size_t column = row.fields.size() + 1;
      // column is the field's 1-based position in the row. Errors are reported with it.
      if (i < text.size() && text[i] == '"') {
        const size_t opened = line;
        ++i;
        for (;;) {
          if (i >= text.size()) {
            return fail(opened, column,
                        "a quoted field is never closed (a quote is missing, or one too many)");
          }
          const char c = text[i++];
          if (c == '"') {
            if (i < text.size() && text[i] == '"') {
              field.push_back('"');
              ++i;
              continue;
            }
            break;
          }
          if (c == '\n') ++line;
          field.push_back(c);
        }
        // After the closing quote only a separator, a line end, the end of text, or a CR before LF
        // or the end may follow.
        const bool at_end = i >= text.size() || text[i] == separator || text[i] == '\n' ||
                            (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] == '\n'));
        if (!at_end) {
          return fail(line, column,
                      "text after the closing quote of a quoted field; a quote inside a quoted "
                      "field is written twice");
        }
      } else {
        // Unquoted text up to the separator or the line end.
        while (i < text.size() && text[i] != separator && text[i] != '\n') {
          if (text[i] == '"') {
            return fail(line, column,
                        "a quote inside a field that does not begin with one; a field that "
                        "holds quotes is put in quotes, its quotes written twice");
          }
          // A CR is dropped only before LF or at the end of text. In "a\r\nb" the first field is
          // "a", while a CR in the middle of a field is kept.
          if (text[i] != '\r' || (i + 1 < text.size() && text[i + 1] != '\n'))
            field.push_back(text[i]);
          ++i;
        }
      }
      if (i < text.size() && text[i] == '\r') ++i;  // of a CR LF after a quoted field
      row.fields.push_back(std::move(field));
      field.clear();
      // A separator always opens another field, so "a," yields the fields "a" and "".
      if (i < text.size() && text[i] == separator) {
        ++i;
      } else {
        row_done = true;
        if (i < text.size()) ++i;  // the "\n"
        ++line;
      }
    }
    // A line that holds nothing, or only "", makes one empty field and is dropped. In a one-column
    // file this also drops an empty value.
    const bool empty = row.fields.size() == 1 && row.fields[0].empty();
    if (!empty) rows->push_back(std::move(row));
  }
  return true;
}

// Works one character at a time and stops at the first fault. out then holds only what was
// converted before that fault.
bool CsvTextToCp850(std::string_view bytes, CsvEncoding encoding, std::string* out,
                    std::string* reason) {
  out->clear();
  size_t pos = 0;
  while (pos < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[pos]);
    int32_t cp;
    if (encoding == CsvEncoding::kUtf8) {
      cp = DecodeUtf8(bytes, &pos);
      if (cp < 0) {
        *reason = "is not valid UTF-8 (byte " + ByteText(b) + ")";
        return false;
      }
    } else {
      ++pos;
      cp = SingleByteToUnicode(b, encoding);
      if (cp < 0) {
        *reason = "holds byte " + ByteText(b) + ", which " + CsvEncodingName(encoding) +
                  " does not define";
        return false;
      }
    }
    // Told by what it is, before what code page 850 holds: the C1
    // controls are bytes 0x80 to 0x9F of ISO-8859-1, or two bytes in UTF-8;
    // Windows-1252 has letters there.
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
      std::string shown;
      AppendUtf8(static_cast<char32_t>(cp), &shown);
      char number[16];
      std::snprintf(number, sizeof number, " (U+%04X)", static_cast<unsigned>(cp));
      *reason = "holds the control character " + ShowControls(shown) + number +
                ", which no text of a data file may hold";
      return false;
    }
    const int byte = UnicodeToCp850(static_cast<char32_t>(cp));
    if (byte < 0) {
      *reason =
          "holds " + CodePointText(static_cast<char32_t>(cp)) + ", which code page 850 cannot hold";
      return false;
    }
    out->push_back(static_cast<char>(byte));
  }
  return true;
}

// For UTF-8, every code page 850 byte converts. For the single-byte encodings, the character's own
// value is tried first and the replaced bytes are searched after it.
bool Cp850ToCsvText(std::string_view cp850, CsvEncoding encoding, std::string* out,
                    std::string* unheld) {
  out->clear();
  for (const char c : cp850) {
    const char32_t cp = Cp850ToUnicode(static_cast<uint8_t>(c));
    if (encoding == CsvEncoding::kUtf8) {
      AppendUtf8(cp, out);
      continue;
    }
    int byte = -1;
    // In ISO-8859-15 the euro sign (U+20AC) is at least 0x100, so the search below finds 0xA4. The
    // currency sign U+00A4 fails here, because 0xA4 maps to the euro sign, and it is matched
    // nowhere, so it is unheld.
    if (cp < 0x100 &&
        SingleByteToUnicode(static_cast<unsigned char>(cp), encoding) == static_cast<int32_t>(cp)) {
      byte = static_cast<int>(cp);
    }
    // The bytes where the encodings put other characters than Unicode's first 256.
    for (int b = 0x80; b <= 0xBF && byte < 0; ++b) {
      if (SingleByteToUnicode(static_cast<unsigned char>(b), encoding) ==
          static_cast<int32_t>(cp)) {
        byte = b;
      }
    }
    if (byte < 0) {
      *unheld = std::string(1, c);
      return false;
    }
    out->push_back(static_cast<char>(byte));
  }
  return true;
}

std::string CsvField(std::string_view value, char separator) {
  // The trailing '\0' ends the set for find_first_of, so NUL itself is not special. With ',', a"b
  // becomes "a""b", and a value holding no special character is written as it is.
  const char specials[] = {separator, '"', '\r', '\n', '\0'};
  if (value.find_first_of(specials) == std::string_view::npos) return std::string(value);
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

}  // namespace zul
