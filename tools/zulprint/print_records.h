// The print work file, record by record: a tolerant reader of its lines and
// the parser of its five records.
//
// The file is code page 850 text, one record per line ended by CR LF:
//   "DEVICE" + device text          first line only
//   "PAGE" + number                 starts a page of that many lines
//   "*" + control                   a control code such as "@e"
//   "JUS" + code                    a justification code such as "D"
//   number "," text "," number      a text item: column, text, line advance
// Numbers have a sign position, digits and a trailing space (" 66 ", "-3 ").
// The text of an item may hold commas: the column ends at the first comma
// and the advance starts after the last one.
//
// Every file may be damaged. LineReader ends a line at CR LF, at a lone CR
// or at a lone LF, never keeps more than kMaxRecordBytes of one line in
// memory (a longer line is marked, and its bytes are passed over), and marks
// a last line that has no line end. ParseRecord never fails: what it cannot
// read is a kBad record that says why.
#ifndef ZUL_TOOLS_ZULPRINT_PRINT_RECORDS_H_
#define ZUL_TOOLS_ZULPRINT_PRINT_RECORDS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/env.h"

namespace zul::print {

// The longest record the writer can produce is a text item of a few hundred
// bytes; a longer line is damage.
inline constexpr size_t kMaxRecordBytes = 4096;

struct Line {
  int64_t offset = 0;       // of the line's first byte
  int64_t next_offset = 0;  // of the next line's first byte
  int64_t number = 0;       // 1-based
  std::string text;         // without its line end; empty when too long
  bool too_long = false;
  bool unterminated = false;  // the file ended before the line's end
};

// Reads lines from an offset onwards, through its own buffer, with ReadAt
// (so that several readers may share one file).
class LineReader {
 public:
  LineReader(File& file, int64_t offset, int64_t first_line_number)
      : file_(file), offset_(offset), number_(first_line_number) {}

  // The next line; false at the end of the file or on a read error.
  bool Next(Line* line);
  bool ReadError() const { return read_error_; }

 private:
  // Makes buffer_ hold bytes at offset_; false at the end or on error.
  bool Fill();

  File& file_;
  int64_t offset_;
  int64_t number_;
  std::string buffer_;
  int64_t buffer_offset_ = 0;
  bool read_error_ = false;
};

// Why a record or a part of the document was passed over. Each has a
// Catalan text for the user (ProblemText).
enum class Problem : uint8_t {
  kNoDevice,        // the first line is not a DEVICE record
  kTooLong,         // a line longer than kMaxRecordBytes
  kCut,             // the file ends inside a record
  kEmptyLine,       // a line with nothing on it
  kUnknownRecord,   // a line that is none of the records
  kBadNumber,       // a number that is not one
  kBadPageLength,   // a page length outside 1..kMaxPageLength
  kBadColumn,       // a column outside 1..kMaxColumns
  kBadAdvance,      // a negative line advance
  kUnknownControl,  // a control code this program does not know
  kUnknownJustify,  // a justification code this program does not know
  kReadError,       // the file could not be read to its end
};
inline constexpr int kProblemKinds = 12;

// The problem as an upper-case Catalan text, to be translated for the user.
std::string_view ProblemText(Problem problem);

struct Record {
  enum class Kind : uint8_t { kDevice, kPage, kControl, kJustify, kText, kBad };
  Kind kind = Kind::kBad;
  int64_t number = 0;                         // page length; text item column
  int64_t advance = 0;                        // text item
  std::string text;                           // device, control, justification code, item text
  Problem problem = Problem::kUnknownRecord;  // why a kBad record is bad
};

// Reads one line as a record. `first_line` allows the DEVICE record.
Record ParseRecord(std::string_view line, bool first_line);

// A number in the record number style, read leniently: blanks around it,
// an optional sign, 1 to 9 digits. False for anything else.
bool ParseRecordNumber(std::string_view text, int64_t* value);

}  // namespace zul::print

#endif  // ZUL_TOOLS_ZULPRINT_PRINT_RECORDS_H_
