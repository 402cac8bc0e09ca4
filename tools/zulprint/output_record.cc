// The record of the files this terminal's print program wrote: read,
// matched against a file's present identity, and replaced whole with the
// newest kMaxOutputs lines (output_record.h says why a file must be found
// there before it is replaced).
#include "tools/zulprint/output_record.h"

#include <charconv>
#include <memory>

#include "platform/os/replace_file.h"

namespace zul::print {
namespace {

// The record is a few kilobytes; anything much larger is not one.
constexpr int64_t kMaxRecordBytes = 1 << 20;

// Reads the next number of `line` from `*at`, and the blank after it.
template <typename T>
bool NextNumber(std::string_view line, size_t* at, T* value) {
  const char* begin = line.data() + *at;
  const char* end = line.data() + line.size();
  const auto [next, error] = std::from_chars(begin, end, *value);
  if (error != std::errc() || next == end || *next != ' ') return false;
  *at = static_cast<size_t>(next - line.data()) + 1;
  return true;
}

}  // namespace

OutputRecord::OutputRecord(Env& env, std::string_view work_dir) : env_(env) {
  if (!work_dir.empty()) record_ = std::string(work_dir) + std::string(kOutputRecordName);
}

std::vector<OutputRecord::Entry> OutputRecord::Read() {
  std::vector<Entry> entries;
  if (record_.empty()) return entries;
  const int64_t size = env_.FileSize(record_);
  std::unique_ptr<File> file = env_.Open(record_, OpenMode::kRead);
  if (!file || size <= 0 || size > kMaxRecordBytes) return entries;
  std::string text(static_cast<size_t>(size), '\0');
  const int64_t got = file->ReadAt(0, text.data(), text.size());
  if (got < 0) return entries;
  text.resize(static_cast<size_t>(got));
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = std::string_view(text).substr(start, end - start);
    start = end + 1;
    Entry entry;
    size_t at = 0;
    if (NextNumber(line, &at, &entry.stamp.device) && NextNumber(line, &at, &entry.stamp.inode) &&
        NextNumber(line, &at, &entry.stamp.size) &&
        NextNumber(line, &at, &entry.stamp.modified_ns) && at < line.size()) {
      entry.path = std::string(line.substr(at));
      entries.push_back(std::move(entry));
    }
  }
  return entries;
}

bool OutputRecord::Holds(std::string_view path) {
  const std::string written = env_.ResolvedPath(path);
  FileStamp stamp;
  if (record_.empty() || written.empty() || !env_.Stamp(written, &stamp)) return false;
  for (const Entry& entry : Read()) {
    if (entry.path == written && entry.stamp == stamp) return true;
  }
  return false;
}

bool OutputRecord::Add(std::string_view path) {
  const std::string written = env_.ResolvedPath(path);
  FileStamp stamp;
  // A line a file's name cannot break.
  if (record_.empty() || written.empty() || written.find('\n') != std::string::npos ||
      !env_.Stamp(written, &stamp)) {
    return false;
  }
  std::vector<Entry> entries = Read();
  std::erase_if(entries, [&](const Entry& entry) { return entry.path == written; });
  entries.push_back(Entry{stamp, written});
  const size_t first = entries.size() > kMaxOutputs ? entries.size() - kMaxOutputs : 0;
  std::string text;
  for (size_t i = first; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    text += std::to_string(entry.stamp.device) + " " + std::to_string(entry.stamp.inode) + " " +
            std::to_string(entry.stamp.size) + " " + std::to_string(entry.stamp.modified_ns) + " " +
            entry.path + "\n";
  }
  return ReplaceFile(env_, record_, text);
}

}  // namespace zul::print
