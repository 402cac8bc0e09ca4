// Comma-separated values as spreadsheets write them, in the separators and
// encodings offices have.
//
// Fields are separated by ",", ";" (what spreadsheets write in Catalan,
// Spanish and Galician locales, where "," is the decimal sign) or a tab. A
// field in double quotes may hold the separator, line ends and doubled
// quotes; lines end in CR LF or LF; empty lines are left out. A quote inside
// an unquoted field, or text after a closing quote, is an error: a
// spreadsheet never writes either, so the file is damaged or was written
// by hand.
//
// Encodings: UTF-8 (with or without a byte order mark), Windows-1252,
// ISO-8859-1 and ISO-8859-15. The separators, quotes and line ends are
// the same bytes in all four, so a file is split into fields first and each
// field converted to code page 850 on its own.
#ifndef ZUL_TOOLS_ZULDB_CSV_H_
#define ZUL_TOOLS_ZULDB_CSV_H_

#include <string>
#include <string_view>
#include <vector>

namespace zul {

enum class CsvEncoding { kUtf8, kWindows1252, kIso8859_1, kIso8859_15 };

// "UTF-8", "Windows-1252", "ISO-8859-1", "ISO-8859-15".
const char* CsvEncodingName(CsvEncoding encoding);

// An encoding as the user writes it, in any case: utf-8 (utf8),
// windows-1252 (cp1252), iso-8859-1 (latin1), iso-8859-15 (latin9).
bool ParseCsvEncoding(std::string_view name, CsvEncoding* encoding);
// The names ParseCsvEncoding takes, for messages.
inline constexpr char kCsvEncodingNames[] = "utf-8, windows-1252, iso-8859-1, iso-8859-15";

// A separator as the user writes it: ",", ";", "tab" (or a tab itself, or
// "\t").
bool ParseCsvSeparator(std::string_view text, char* separator);
// "';'", "','", "tab".
std::string CsvSeparatorName(char separator);

// The encoding of a file's bytes:
//   - a UTF-8 byte order mark, or bytes that are valid UTF-8: UTF-8;
//   - otherwise any byte 0x80-0x9F: Windows-1252, which puts letters and
//     signs there (€ ‘ ’ “ ” Œ ...) where the ISO encodings have control
//     codes that no text holds;
//   - otherwise a byte 0xA4: ISO-8859-15, whose euro sign it is (¤ in the
//     others, a sign an office hardly writes);
//   - otherwise Windows-1252, which then reads exactly as ISO-8859-1.
// Latin text in a single-byte encoding almost never passes for UTF-8: an
// accented letter (0xC0-0xFF) would have to be followed by one to three
// bytes 0x80-0xBF, which are signs, not letters.
CsvEncoding DetectCsvEncoding(std::string_view bytes);
bool HasUtf8Bom(std::string_view bytes);

// The separator of the header line: the one of ";", "," and tab found most
// often outside quotes (";" before "," before tab on a tie); "," when none is.
char DetectCsvSeparator(std::string_view bytes);

struct CsvRow {
  size_t line = 0;                  // the line the row starts on, from 1
  std::vector<std::string> fields;  // the file's bytes, in its encoding
};

// Where a file cannot be read, and why.
struct CsvError {
  size_t line = 0;    // from 1
  size_t column = 0;  // the field's number in its row, from 1
  std::string message;
};

// Splits `text` (a UTF-8 byte order mark at its start left out) into rows.
// False with `*error` for a quote left open, a quote inside an unquoted
// field, or text after a closing quote.
bool ParseCsv(std::string_view text, char separator, std::vector<CsvRow>* rows, CsvError* error);

// One field's bytes in `encoding` as code page 850. False with `*reason`,
// in UTF-8 for the user, naming the first character that is not valid in
// the encoding, that is a control character (C0, DEL or C1: a tab or a
// line end inside a quoted field too) or that code page 850 cannot hold.
bool CsvTextToCp850(std::string_view bytes, CsvEncoding encoding, std::string* out,
                    std::string* reason);

// Code page 850 text in `encoding`. False with `*unheld` the first
// character (a code page 850 byte) that the encoding cannot hold.
bool Cp850ToCsvText(std::string_view cp850, CsvEncoding encoding, std::string* out,
                    std::string* unheld);

// One field as CSV: quoted when it holds the separator, a quote or a line
// end.
std::string CsvField(std::string_view value, char separator = ',');

}  // namespace zul

#endif  // ZUL_TOOLS_ZULDB_CSV_H_
