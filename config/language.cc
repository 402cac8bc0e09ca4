#include "config/language.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "config/file_encoding.h"
#include "core/cp850.h"

namespace zul {
namespace {

constexpr int kEndOfFile = -1;
constexpr char kCtrlZ = 26;
constexpr size_t kChunkBytes = 64 * 1024;
// What reading one entry back takes at first, besides its Catalan text: the
// usual entry is read whole with it.
constexpr size_t kEntryReadBytes = 512;

// Reads the fields of a part of a language file one after another, in
// chunks read at their offsets. The part ends at a Ctrl-Z, a read error, or
// at `end`: the size the file had when it was stamped, which also keeps a
// file that grows without end from being read for ever. A field's bytes go
// to a sink in pieces, so that a field is never held whole unless the sink
// keeps it.
class FieldReader {
 public:
  FieldReader(File& file, int64_t begin, int64_t end, size_t first_read = kChunkBytes)
      : file_(file), next_(begin), end_(end), buffer_offset_(begin), read_size_(first_read) {}

  bool AtEnd() { return Peek() == kEndOfFile; }
  // True when the file could not be read to the end of the part.
  bool Failed() const { return failed_; }
  // The offset in the file of the next byte to be read.
  int64_t Offset() const { return buffer_offset_ + static_cast<int64_t>(pos_); }
  // Has every byte read from here on checked as UTF-8, so that the read
  // that parses the file also tells its encoding.
  void Watch(Utf8Checker* checker) { watch_ = checker; }

  // Reads the next field, giving its bytes to sink(std::string_view); at the
  // end of the part, the empty field.
  template <typename Sink>
  void ReadField(Sink&& sink) {
    while (Peek() == ' ') Skip();
    if (Peek() == '"') {
      Skip();
      PassUntilStop(/*quoted=*/true, sink);
      Skip();  // the closing quote, if any
      while (Peek() == ' ' || Peek() == '\t' || Peek() == '\n') Skip();
      if (Peek() == ',') {
        Skip();
      } else if (Peek() == '\r') {
        Skip();
        if (Peek() == '\n') Skip();
      }
      return;
    }
    for (;;) {
      PassUntilStop(/*quoted=*/false, sink);
      const int c = Get();
      if (c == '\t' || c == '\n') continue;  // dropped
      if (c == '\r' && Peek() == '\n') Skip();
      return;
    }
  }
  void SkipField() {
    ReadField([](std::string_view) {});
  }
  std::string Field() {
    std::string field;
    ReadField([&field](std::string_view piece) { field.append(piece); });
    return field;
  }

 private:
  int Peek() {
    if (pos_ == len_ && !Fill()) return kEndOfFile;
    return static_cast<unsigned char>(buffer_[pos_]);
  }
  void Skip() {
    if (pos_ < len_) ++pos_;
  }
  // Passes on the bytes before the next quote (when `quoted`) or the next
  // comma, CR, tab or LF (otherwise), which is left unread, or before the
  // end of the part; in whole runs.
  template <typename Sink>
  void PassUntilStop(bool quoted, Sink& sink) {
    auto is_stop = [quoted](char c) {
      return quoted ? c == '"' : c == ',' || c == '\r' || c == '\t' || c == '\n';
    };
    while (Peek() != kEndOfFile) {
      size_t stop = pos_;
      while (stop < len_ && !is_stop(buffer_[stop])) ++stop;
      sink(std::string_view(buffer_.data() + pos_, stop - pos_));
      pos_ = stop;
      if (stop < len_) return;
    }
  }
  int Get() {
    const int c = Peek();
    if (c != kEndOfFile) Skip();
    return c;
  }
  bool Fill() {
    if (ended_ || next_ >= end_) return false;
    const size_t wanted = static_cast<size_t>(std::min<int64_t>(end_ - next_, read_size_));
    if (buffer_.size() < wanted) buffer_.resize(wanted);
    read_size_ = kChunkBytes;
    const int64_t got = file_.ReadAt(next_, buffer_.data(), wanted);
    if (got <= 0) {
      failed_ = got < 0;
      ended_ = true;
      return false;
    }
    buffer_offset_ = next_;
    next_ += got;
    pos_ = 0;
    len_ = static_cast<size_t>(got);
    const void* ctrl_z = std::memchr(buffer_.data(), kCtrlZ, len_);
    if (ctrl_z != nullptr) {
      len_ = static_cast<size_t>(static_cast<const char*>(ctrl_z) - buffer_.data());
      ended_ = true;
    }
    if (watch_ != nullptr) watch_->Feed(std::string_view(buffer_.data(), len_));
    return len_ > 0;
  }

  File& file_;
  int64_t next_;  // the offset of the next chunk
  const int64_t end_;
  int64_t buffer_offset_;  // the offset of buffer_[0]
  size_t read_size_;
  std::vector<char> buffer_;
  size_t pos_ = 0;
  size_t len_ = 0;
  bool ended_ = false;
  bool failed_ = false;
  Utf8Checker* watch_ = nullptr;
};

// FNV-1a over the pieces of a field.
class TextHasher {
 public:
  void operator()(std::string_view piece) {
    for (const char c : piece) {
      hash_ ^= static_cast<unsigned char>(c);
      hash_ *= 0x100000001B3ull;
    }
  }
  uint64_t value() const { return hash_; }

 private:
  uint64_t hash_ = 0xCBF29CE484222325ull;
};

uint64_t HashOf(std::string_view text) {
  TextHasher hasher;
  hasher(text);
  return hasher.value();
}

// Compares the pieces of a field with a text, holding none of them.
class TextMatcher {
 public:
  explicit TextMatcher(std::string_view text) : text_(text) {}
  void operator()(std::string_view piece) {
    if (differs_) return;
    if (piece.size() > text_.size() - matched_ ||
        text_.compare(matched_, piece.size(), piece) != 0) {
      differs_ = true;
      return;
    }
    matched_ += piece.size();
  }
  bool Equal() const { return !differs_ && matched_ == text_.size(); }

 private:
  std::string_view text_;
  size_t matched_ = 0;
  bool differs_ = false;
};

// Reads the entry that begins where `in` stands, when it is one of `text`:
// its translation in language `field` goes to *translation. Entries of other
// texts are passed over whole; a lone first field at the end is no entry.
bool ReadEntryOf(FieldReader& in, std::string_view text, int field, std::string* translation) {
  TextMatcher catalan(text);
  in.ReadField(catalan);
  if (in.AtEnd()) return false;
  const bool match = catalan.Equal();
  for (int f = 0; f < 3; ++f) {
    if (match && f == field) {
      translation->clear();
      in.ReadField([translation](std::string_view piece) { translation->append(piece); });
      return true;  // what follows cannot change it
    }
    in.SkipField();
  }
  return false;
}

// Which translation a language code selects: 0 Galician, 1 Occitan,
// 2 Spanish; -1 for any other code, which keeps the Catalan text.
int FieldOf(std::string_view language_code) {
  if (language_code == "GLG") return 0;
  if (language_code == "OCI") return 1;
  if (language_code == "SPA") return 2;
  return -1;
}

}  // namespace

std::string LanguageFilePath(const Session& session) {
  return session.RootDir() + "LOCALE\\" + session.ModuleName() + ".LNG";
}

std::string Translator::Translate(std::string_view text) {
  const std::string& language = session_.LanguageCode();
  if (language == "CAT") return std::string(text);
  if (!named_) {
    path_ = LanguageFilePath(session_);
    named_ = true;
  }
  FileStamp stamp;
  if (!StampCreating(&stamp)) {
    Forget();
    return std::string(text);
  }
  const int field = FieldOf(language);
  if (field < 0) return std::string(text);
  if (cache_mode_ != LanguageCache::kNone && Refresh(stamp)) {
    if (kept_ == Kept::kWhole) {
      const auto found = cache_.find(text);
      return found == cache_.end() ? std::string(text) : found->second[field];
    }
    // The index holds the file's own bytes: a file saved as UTF-8 is asked
    // in UTF-8, and answers in it.
    std::string translation;
    switch (LookUp(utf8_ ? Cp850ToUtf8(text) : std::string(text), field, &translation)) {
      case Found::kYes:
        return utf8_ ? Utf8TextToCp850(translation).text : translation;
      case Found::kNo:
        return std::string(text);
      case Found::kReadError:
        Forget();  // built anew at the next call
        break;
    }
  }
  return ScanFile(text, field, stamp.size);
}

bool Translator::StampCreating(FileStamp* stamp) {
  if (env_.Stamp(path_, stamp)) return true;
  // Opening for appending creates the missing file and changes nothing else.
  env_.Open(path_, OpenMode::kAppend);
  return env_.Stamp(path_, stamp);
}

std::string Translator::ScanFile(std::string_view text, int field, int64_t size) {
  std::unique_ptr<File> file = env_.Open(path_, OpenMode::kRead);
  if (file == nullptr) return std::string(text);
  int64_t begin = 0;
  const bool utf8 = IsUtf8File(*file, size, &begin);
  const std::string wanted = utf8 ? Cp850ToUtf8(text) : std::string(text);
  FieldReader in(*file, begin, size);
  std::string translation;
  while (!in.AtEnd()) {
    if (ReadEntryOf(in, wanted, field, &translation))
      return utf8 ? Utf8TextToCp850(translation).text : translation;
  }
  return std::string(text);
}

int64_t Translator::EntriesBegin(File& file, int64_t size, Utf8Checker* checker) {
  char head[3];
  if (size < 3 || file.ReadAt(0, head, 3) != 3 || std::string_view(head, 3) != kUtf8Bom) return 0;
  checker->Feed(kUtf8Bom);
  return 3;
}

bool Translator::IsUtf8File(File& file, int64_t size, int64_t* begin) {
  Utf8Checker checker;
  *begin = EntriesBegin(file, size, &checker);
  FieldReader in(file, *begin, size);
  in.Watch(&checker);
  while (checker.Valid() && !in.AtEnd()) in.SkipField();
  return checker.IsUtf8();
}

void Translator::Forget() {
  kept_ = Kept::kNothing;
  utf8_ = false;
  begin_ = 0;
  cache_.clear();
  index_.clear();
  index_.shrink_to_fit();
  unindexed_from_ = -1;
  indexed_file_.reset();
  beyond_index_.clear();
}

bool Translator::Refresh(const FileStamp& stamp) {
  if (kept_ != Kept::kNothing && stamp == kept_stamp_) return true;
  Forget();
  // The stamp is taken before the file is read: a change made while it is
  // being read gives the next call another stamp, and the file is read again.
  std::unique_ptr<File> file = env_.Open(path_, OpenMode::kRead);
  if (file == nullptr) return false;  // unreadable now; perhaps not at the next call
  const bool whole =
      cache_mode_ == LanguageCache::kKeep && stamp.size <= kMaxCachedLanguageFileBytes;
  Utf8Checker checker;
  begin_ = EntriesBegin(*file, stamp.size, &checker);
  if (whole ? !LoadWhole(*file, stamp.size, &checker) : !BuildIndex(*file, stamp.size, &checker)) {
    Forget();
    return false;
  }
  if (!whole) indexed_file_ = std::move(file);
  kept_ = whole ? Kept::kWhole : Kept::kIndex;
  kept_stamp_ = stamp;
  return true;
}

bool Translator::LoadWhole(File& file, int64_t size, Utf8Checker* checker) {
  FieldReader in(file, begin_, size);
  in.Watch(checker);
  while (!in.AtEnd()) {
    std::string catalan = in.Field();
    if (in.AtEnd()) break;  // a lone first field is not an entry
    Translations translations;
    for (std::string& field : translations) field = in.Field();
    cache_.try_emplace(std::move(catalan), std::move(translations));  // the first entry wins
  }
  if (in.Failed()) return false;
  utf8_ = checker->IsUtf8();
  if (utf8_) {
    // Distinct texts stay distinct in code page 850, so the first entry of
    // each still wins. A Catalan text with a character code page 850
    // cannot hold is no text of the module's: as in the index, it matches
    // nothing.
    decltype(cache_) converted;
    for (auto& [catalan, translations] : cache_) {
      Cp850Text key = Utf8TextToCp850(catalan);
      if (key.unheld > 0) continue;
      for (std::string& field : translations) field = Utf8TextToCp850(field).text;
      converted.emplace(std::move(key.text), std::move(translations));
    }
    cache_ = std::move(converted);
  }
  return true;
}

bool Translator::BuildIndex(File& file, int64_t size, Utf8Checker* checker) {
  FieldReader in(file, begin_, size);
  in.Watch(checker);
  while (!in.AtEnd()) {
    const int64_t begin = in.Offset();
    TextHasher catalan;
    in.ReadField(catalan);
    if (in.AtEnd()) break;  // a lone first field is not an entry
    if (index_.size() >= limits_.max_entries) {
      unindexed_from_ = begin;
      break;
    }
    for (int f = 0; f < 3; ++f) in.SkipField();
    index_.push_back({IndexHash(catalan.value()), begin});
  }
  // The entries left out of the index still tell the file's encoding.
  if (unindexed_from_ >= 0) {
    while (checker->Valid() && !in.AtEnd()) in.SkipField();
  }
  if (in.Failed()) return false;
  utf8_ = checker->IsUtf8();
  // Entries went in in file order; among equal hashes it is kept.
  std::stable_sort(index_.begin(), index_.end(),
                   [](const IndexEntry& a, const IndexEntry& b) { return a.hash < b.hash; });
  index_.shrink_to_fit();
  return true;
}

uint64_t Translator::IndexHash(uint64_t hash) const {
  const int bits = std::clamp(limits_.hash_bits, 1, 64);
  return bits == 64 ? hash : hash & ((uint64_t{1} << bits) - 1);
}

Translator::Found Translator::LookUp(std::string_view text, int field, std::string* translation) {
  const int64_t size = kept_stamp_.size;
  const uint64_t hash = IndexHash(HashOf(text));
  auto candidate = std::lower_bound(
      index_.begin(), index_.end(), hash,
      [](const IndexEntry& entry, uint64_t wanted) { return entry.hash < wanted; });
  for (; candidate != index_.end() && candidate->hash == hash; ++candidate) {
    FieldReader in(*indexed_file_, candidate->offset, size, text.size() + kEntryReadBytes);
    const bool found = ReadEntryOf(in, text, field, translation);
    if (in.Failed()) return Found::kReadError;
    if (found) return Found::kYes;
  }
  if (unindexed_from_ < 0) return Found::kNo;
  std::string key(text);
  key += '\0';
  key += static_cast<char>('0' + field);
  if (const auto kept = beyond_index_.find(key); kept != beyond_index_.end()) {
    if (!kept->second) return Found::kNo;
    *translation = *kept->second;
    return Found::kYes;
  }
  FieldReader in(*indexed_file_, unindexed_from_, size);
  bool found = false;
  while (!found && !in.AtEnd()) found = ReadEntryOf(in, text, field, translation);
  if (in.Failed()) return Found::kReadError;
  if (beyond_index_.size() < kMaxRememberedBeyondIndex) {
    beyond_index_.emplace(std::move(key), found ? std::optional<std::string>(*translation)
                                                : std::optional<std::string>());
  }
  return found ? Found::kYes : Found::kNo;
}

}  // namespace zul
