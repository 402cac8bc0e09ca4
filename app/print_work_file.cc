#include "app/print_work_file.h"

#include <cstdlib>

namespace zul {
namespace {

// Output is handed to the file in blocks of about this size.
constexpr size_t kBlockBytes = 64 * 1024;

// A byte that would break a record into two lines.
bool EndsLine(char c) { return c == '\r' || c == '\n'; }

// A byte a text item may not carry.
bool IsControl(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 32 || b == 127 || b == 255;
}

}  // namespace

std::string RecordNumber(int value) {
  std::string out(1, value < 0 ? '-' : ' ');
  out += std::to_string(std::abs(value));
  out.push_back(' ');
  return out;
}

void PrintWorkFile::PrintOpen(std::string_view device) {
  PrintClose();
  failed_ = false;
  file_ = env_.Open(Path(), OpenMode::kWrite);
  if (file_ == nullptr) failed_ = true;
  Record(std::string("DEVICE") + std::string(device));
}

void PrintWorkFile::PrintPage(int16_t length) {
  Record("PAGE" + RecordNumber(length));
  page_length_ = length;
  print_line_ = 0;
}

void PrintWorkFile::PrintControl(std::string_view code) { Record("*" + std::string(code)); }

void PrintWorkFile::PrintJustify(std::string_view code) { Record("JUS" + std::string(code)); }

void PrintWorkFile::PrintText(int16_t column, std::string_view text, int16_t advance) {
  if (print_line_ >= page_length_) PrintPage(page_length_);
  std::string item = RecordNumber(column);
  item.push_back(',');
  for (char c : text) item.push_back(IsControl(c) ? ' ' : c);
  item.push_back(',');
  item += RecordNumber(advance);
  Record(item);
  if (advance != 0) print_line_ = static_cast<int16_t>(print_line_ + advance);
}

void PrintWorkFile::PrintClose() {
  if (file_ == nullptr) return;
  Drain();
  file_.reset();
}

void PrintWorkFile::Discard() {
  pending_.clear();
  file_.reset();
  env_.Delete(Path());
}

void PrintWorkFile::RunPrintProgram(Console& console) {
  console.RunCommand({session_.ExeDir() + kPrintProgramName});
}

void PrintWorkFile::Record(std::string_view text) {
  if (failed_ || file_ == nullptr) return;
  const size_t start = pending_.size();
  pending_ += text;
  for (size_t i = start; i < pending_.size(); ++i) {
    if (EndsLine(pending_[i])) pending_[i] = ' ';
  }
  pending_ += "\r\n";
  if (pending_.size() >= kBlockBytes) Drain();
}

void PrintWorkFile::Drain() {
  if (!failed_ && file_ != nullptr && !pending_.empty() && !file_->Write(pending_)) {
    failed_ = true;
  }
  pending_.clear();
}

}  // namespace zul
