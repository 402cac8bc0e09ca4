#include "db/insert_log.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "config/settings.h"
#include "core/text.h"

namespace zul {
namespace {

constexpr char kLogName[] = "db.log";
// The log's own folder, which the group may write while the installation
// root is the administrator's alone.
constexpr char kLogFolder[] = "REGISTRE";
constexpr char kSettingsFile[] = "Nuri.ini";
constexpr char kSection[] = "Registre";
// How long a writer waits for another's lock before it writes without one:
// a line is written in microseconds and a rotation in a few renames, so
// only a program stopped while it holds the lock makes anyone wait so long.
constexpr int64_t kLockWaitMillis = 5000;

void AppendNumber(std::string* line, int16_t value) {
  line->push_back(value < 0 ? '-' : ' ');
  *line += std::to_string(std::abs(static_cast<int>(value)));
  line->push_back(' ');
}

void PadToZone(std::string* line) {
  constexpr size_t kZone = 14;
  if (line->size() % kZone != 0) line->append(kZone - line->size() % kZone, ' ');
}

// Digits, optionally followed by K or M; -1 when the text is anything else.
int64_t ParseSize(std::string_view text) {
  text = Trim(text);
  int64_t unit = 1;
  if (!text.empty() && (text.back() == 'K' || text.back() == 'k')) unit = 1024;
  if (!text.empty() && (text.back() == 'M' || text.back() == 'm')) unit = 1024 * 1024;
  if (unit != 1) text.remove_suffix(1);
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != text.npos) {
    return -1;
  }
  return std::atoll(std::string(text).c_str()) * unit;
}

std::string OldLog(int n) { return std::string(kLogName) + "." + std::to_string(n); }

bool SameFile(const FileStamp& a, const FileStamp& b) {
  return a.device == b.device && a.inode == b.inode;
}

}  // namespace

std::string InsertLogLine(int16_t file_id, int16_t operation, int16_t status) {
  std::string line;
  AppendNumber(&line, file_id);
  PadToZone(&line);
  AppendNumber(&line, operation);
  PadToZone(&line);
  AppendNumber(&line, status);
  line += "\r\n";
  return line;
}

InsertLogLimits ReadInsertLogLimits(Env& env) {
  InsertLogLimits limits;
  const int64_t size = ParseSize(ReadSetting(env, kSettingsFile, kSection, "MidaMaxima"));
  if (size >= 0) limits.max_bytes = size;
  const std::string copies(Trim(ReadSetting(env, kSettingsFile, kSection, "Copies")));
  if (!copies.empty() && copies.size() <= 2 &&
      copies.find_first_not_of("0123456789") == std::string::npos) {
    limits.copies = std::atoi(copies.c_str());
  }
  return limits;
}

void AppendInsertLog(Env& env, int16_t file_id, int16_t operation, int16_t status) {
  InsertLog(env).Append(file_id, operation, status);
}

std::unique_ptr<FileLock> InsertLog::LockCurrent(FileStamp* current) {
  const std::string log = Name(kLogName);
  const int64_t deadline = env_.MonotonicMillis() + kLockWaitMillis;
  // Each miss below means another program rotated the log in between.
  for (int misses = 0; misses < 100;) {
    FileStamp before;
    if (!env_.Stamp(log, &before)) {
      if (env_.Open(log, OpenMode::kAppend) == nullptr) return nullptr;
      ++misses;
      continue;
    }
    std::unique_ptr<FileLock> lock = env_.TryLock(log);
    if (lock != nullptr) {
      // The name led to the same file before and after the lock was taken,
      // and a rotated file never takes the name again: the lock is on the
      // current log.
      if (env_.Stamp(log, current) && SameFile(before, *current)) return lock;
      ++misses;
      continue;
    }
    if (env_.LastError() != "locked by another writer" || env_.MonotonicMillis() >= deadline) {
      return nullptr;
    }
    env_.SleepMillis(1);
  }
  return nullptr;
}

bool InsertLog::Rotate() {
  if (limits_.copies == 0) return env_.Delete(Name(kLogName));
  for (int n = limits_.copies - 1; n >= 1; --n) {
    if (env_.Exists(Name(OldLog(n)))) env_.Rename(Name(OldLog(n)), Name(OldLog(n + 1)));
  }
  return env_.Rename(Name(kLogName), Name(OldLog(1)));
}

void InsertLog::FollowDirectory() {
  // Asked at every line: the system is asked only when the directory may
  // have changed.
  const uint64_t generation = env_.DirectoryGeneration();
  if (followed_ && generation == directory_generation_) return;
  followed_ = true;
  directory_generation_ = generation;
  const std::string directory = env_.CurrentDirectory();
  if (directory == directory_) return;
  if (!deferred_.empty()) {
    // The lines made before the change belong to the log they were made for.
    prefix_ = directory_.empty() || directory_.ends_with('/') ? directory_ : directory_ + "/";
    file_.reset();
    Flush();
    prefix_.clear();
  }
  file_.reset();
  directory_ = directory;
  limits_ = ReadInsertLogLimits(env_);
  // The folder is looked at once per directory, never through a link: a
  // link at its name leads the log nowhere (the writes fail and are told).
  const FileType folder = env_.TypeOf(kLogFolder, false);
  folder_ = folder == FileType::kDirectory || folder == FileType::kLink
                ? std::string(kLogFolder) + "/"
                : "";
  folder_is_link_ = folder == FileType::kLink;
}

void InsertLog::Append(int16_t file_id, int16_t operation, int16_t status) {
  FollowDirectory();
  deferred_ += InsertLogLine(file_id, operation, status);
  deferred_lines_ = 0;
  std::string lines;
  lines.swap(deferred_);
  WriteLines(lines);
}

void InsertLog::Defer(int16_t file_id, int16_t operation, int16_t status) {
  FollowDirectory();
  deferred_ += InsertLogLine(file_id, operation, status);
  if (++deferred_lines_ >= kDeferredLines) Flush();
}

void InsertLog::Flush() {
  if (deferred_.empty()) return;
  std::string lines;
  lines.swap(deferred_);
  deferred_lines_ = 0;
  WriteLines(lines);
}

void InsertLog::WriteLines(std::string_view lines) {
  if (folder_is_link_) {
    Failed("its folder " + std::string(kLogFolder) +
           " is a symbolic link: it is not written through");
    return;
  }
  size_t done = 0;
  // Rounds that wrote nothing: another program keeps rotating the log.
  for (int idle = 0; done < lines.size() && idle < 3;) {
    FileStamp current;
    const std::unique_ptr<FileLock> lock = LockCurrent(&current);
    if (lock == nullptr) break;
    // The lines that fit in the current log, whole; at least one in an
    // empty log.
    size_t end = done;
    int64_t size = current.size;
    while (end < lines.size()) {
      const size_t next = lines.find('\n', end) + 1;  // every line ends in CR LF
      const auto length = static_cast<int64_t>(next - end);
      if (limits_.max_bytes > 0 && size > 0 && size + length > limits_.max_bytes) break;
      size += length;
      end = next;
    }
    if (end == done) {
      if (Rotate()) {
        // The next line goes into the new log, under its own lock.
        file_.reset();
        ++idle;
        continue;
      }
      // The full log stayed where it is: it takes the lines unrotated.
      end = lines.size();
    }
    if (file_ == nullptr || !SameFile(current, stamp_)) {
      // Under the lock the name cannot move: this opens the locked file.
      file_ = env_.Open(Name(kLogName), OpenMode::kAppend);
      stamp_ = current;
      // A log this user may lock but not write (another user's, not the
      // group's to write).
      if (file_ == nullptr) Failed(env_.LastError());
    }
    if (file_ != nullptr && current.size > 0) current.size = DropTornLine(current.size);
    // One write of whole lines. A failed write does not undo the insertion
    // (it stands), but what part of it reached the file (a disk filled half
    // way) is taken back, so that no later line is glued to half a line;
    // the next lines try a fresh file.
    if (file_ != nullptr && !file_->Write(lines.substr(done, end - done))) {
      Failed(env_.LastError());
      file_->Truncate(current.size);
      file_.reset();
    }
    done = end;
    idle = 0;
  }
  if (done == lines.size()) return;
  // No lock to be had (a file system without locks, a log this user may
  // only append to): the lines are appended all the same, unrotated.
  file_.reset();
  std::unique_ptr<File> log = env_.Open(Name(kLogName), OpenMode::kAppend);
  if (log == nullptr || !log->Write(lines.substr(done))) Failed(env_.LastError());
}

int64_t InsertLog::DropTornLine(int64_t size) {
  // A program killed while it wrote (a signal stops a long write between
  // two pages) leaves half a line at the end of the log: it is taken off
  // under the lock, before lines are added after it, so that no line is
  // glued to it. A log that ends in no line end within a line's reach is
  // not of our making, and is left as it is.
  std::unique_ptr<File> log = env_.Open(Name(kLogName), OpenMode::kReadNoFollow);
  // Not the size the locked log has: another file, read no further.
  if (log == nullptr || log->Size() != size) return size;
  char tail[256];
  const int64_t n = std::min<int64_t>(size, sizeof tail);
  if (log->ReadAt(size - n, tail, static_cast<size_t>(n)) != n || tail[n - 1] == '\n') return size;
  const size_t end = std::string_view(tail, static_cast<size_t>(n)).rfind('\n');
  if (end == std::string_view::npos && n < size) return size;
  const int64_t whole =
      end == std::string_view::npos ? 0 : size - n + static_cast<int64_t>(end) + 1;
  return file_->Truncate(whole) ? whole : size;
}

void InsertLog::Failed(const std::string& reason) {
  if (told_ || !tell_) return;
  told_ = true;
  const std::string name = Name(kLogName);
  std::string path = env_.HostPath(name);
  if (!path.starts_with('/')) {
    const std::string directory = env_.CurrentDirectory();
    path = directory + (directory.ends_with('/') ? "" : "/") + path;
  }
  std::string text = "insert log " + path + ": " + reason +
                     "; the insertions were made, but their lines are not logged";
  FileOwnership owner;
  if (env_.OwnershipOf(name, false, &owner)) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(owner.mode));
    text += "; it belongs to " + owner.user_name + ":" + owner.group_name + ", mode " + mode;
    if (env_.TypeOf(name, false) == FileType::kLink) {
      text += "; remove the link, and the next line makes the log again";
    } else if (owner.user != env_.UserId() && (owner.mode & 0020) == 0) {
      text += "; its owner or root can let the group write it: chmod g+w " + path;
    }
  }
  tell_(text);
}

}  // namespace zul
