// The reader of the print work file's lines and the parser of its records:
// neither fails on a damaged file; a line cut or unended is marked, and a
// record that cannot be read says why (print_records.h tells the records).
#include "tools/zulprint/print_records.h"

#include <algorithm>

namespace zul::print {
namespace {

constexpr size_t kChunkBytes = 64 * 1024;

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

Record Bad(Problem problem) {
  Record record;
  record.problem = problem;
  return record;
}

}  // namespace

std::string_view ProblemText(Problem problem) {
  switch (problem) {
    case Problem::kNoDevice:
      return "FALTA EL REGISTRE DEVICE";
    case Problem::kTooLong:
      return "L\xD6NIA MASSA LLARGA";
    case Problem::kCut:
      return "REGISTRE TALLAT";
    case Problem::kEmptyLine:
      return "L\xD6NIA BUIDA";
    case Problem::kUnknownRecord:
      return "REGISTRE DESCONEGUT";
    case Problem::kBadNumber:
      return "N\xE9MERO NO V\xB7LID";
    case Problem::kBadPageLength:
      return "LLARGADA DE P\xB7GINA FORA DE L\xD6MITS";
    case Problem::kBadColumn:
      return "COLUMNA FORA DE L\xD6MITS";
    case Problem::kBadAdvance:
      return "AVAN\x80 DE L\xD6NIA NEGATIU";
    case Problem::kUnknownControl:
      return "CONTROL DESCONEGUT";
    case Problem::kUnknownJustify:
      return "JUSTIFICACI\xE0 DESCONEGUDA";
    case Problem::kReadError:
      return "ERROR DE LECTURA";
  }
  return "REGISTRE DESCONEGUT";
}

bool LineReader::Fill() {
  const int64_t end = buffer_offset_ + static_cast<int64_t>(buffer_.size());
  if (offset_ >= buffer_offset_ && offset_ < end) return true;
  buffer_.resize(kChunkBytes);
  const int64_t got = file_.ReadAt(offset_, buffer_.data(), kChunkBytes);
  if (got < 0) read_error_ = true;
  buffer_.resize(got > 0 ? static_cast<size_t>(got) : 0);
  buffer_offset_ = offset_;
  return got > 0;
}

bool LineReader::Next(Line* line) {
  line->offset = offset_;
  line->number = number_;
  line->text.clear();
  line->too_long = false;
  line->unterminated = false;
  bool any = false;
  for (;;) {
    if (!Fill()) {
      if (!any) return false;
      line->unterminated = true;
      break;
    }
    any = true;
    const size_t pos = static_cast<size_t>(offset_ - buffer_offset_);
    const size_t end = buffer_.find_first_of("\r\n", pos);
    const size_t stop = end == std::string::npos ? buffer_.size() : end;
    if (!line->too_long) {
      if (line->text.size() + (stop - pos) > kMaxRecordBytes) {
        line->too_long = true;
        line->text.clear();
      } else {
        line->text.append(buffer_, pos, stop - pos);
      }
    }
    offset_ = buffer_offset_ + static_cast<int64_t>(stop);
    if (end == std::string::npos) continue;
    const bool cr = buffer_[end] == '\r';
    ++offset_;
    // CR LF is one line end, even when the LF lies in the next chunk.
    if (cr && Fill() && buffer_[static_cast<size_t>(offset_ - buffer_offset_)] == '\n') ++offset_;
    break;
  }
  line->next_offset = offset_;
  ++number_;
  return true;
}

bool ParseRecordNumber(std::string_view text, int64_t* value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  const size_t digits_start = i;
  int64_t result = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    // A damaged file may hold any run of digits: past the nine a number may
    // have, it is refused below, so stop adding before the sum could overflow.
    if (i - digits_start < 9) result = result * 10 + (text[i] - '0');
    ++i;
  }
  const size_t digits = i - digits_start;
  while (i < text.size() && text[i] == ' ') ++i;
  if (digits == 0 || digits > 9 || i != text.size()) return false;
  *value = negative ? -result : result;
  return true;
}

Record ParseRecord(std::string_view line, bool first_line) {
  Record record;
  if (first_line && StartsWith(line, "DEVICE")) {
    record.kind = Record::Kind::kDevice;
    record.text = line.substr(6);
    return record;
  }
  if (line.empty()) return Bad(Problem::kEmptyLine);
  if (StartsWith(line, "PAGE")) {
    if (!ParseRecordNumber(line.substr(4), &record.number)) return Bad(Problem::kBadNumber);
    record.kind = Record::Kind::kPage;
    return record;
  }
  if (StartsWith(line, "*")) {
    record.kind = Record::Kind::kControl;
    record.text = line.substr(1);
    return record;
  }
  if (StartsWith(line, "JUS")) {
    record.kind = Record::Kind::kJustify;
    record.text = line.substr(3);
    return record;
  }
  const size_t first = line.find(',');
  const size_t last = line.rfind(',');
  if (first == std::string_view::npos || first == last) return Bad(Problem::kUnknownRecord);
  const std::string_view column = line.substr(0, first);
  if (!ParseRecordNumber(column, &record.number)) {
    // A first field with digits in it was meant as a column.
    const bool numeric =
        std::any_of(column.begin(), column.end(), [](char c) { return c >= '0' && c <= '9'; });
    return Bad(numeric ? Problem::kBadNumber : Problem::kUnknownRecord);
  }
  if (!ParseRecordNumber(line.substr(last + 1), &record.advance)) return Bad(Problem::kBadNumber);
  record.kind = Record::Kind::kText;
  record.text = line.substr(first + 1, last - first - 1);
  return record;
}

}  // namespace zul::print
