// The insert log "db.log": one line per record insertion, appended to by
// every program of the suite. It lives in the folder "REGISTRE" of the
// working directory (the installation root, where the programs work) when
// that folder is there: the root is the administrator's alone, and
// REGISTRE the one folder beside the data files' that the group may write.
// An installation not yet laid out so keeps "db.log" in the working
// directory itself. A link at REGISTRE's name is never written through.
//
// The log is kept in bounds: when a line would take it past its largest
// size, "db.log" becomes "db.log.1", the older "db.log.1" becomes
// "db.log.2" and so on inside the log's folder, the oldest kept copy is
// dropped, and the line starts a new "db.log". Both numbers come from the
// settings file "Nuri.ini" of the working directory:
//
//   [Registre]
//   MidaMaxima=10M   largest size in bytes, or with K or M (1024, 1048576);
//                    0 never rotates
//   Copies=5         old logs kept, 0 to 99
//
// Writers take an exclusive lock on the current "db.log" for each line, and
// the one that rotates holds it while it renames, so that programs
// appending at once neither lose nor repeat a line, and a full log is
// rotated once.
#ifndef ZUL_DB_INSERT_LOG_H_
#define ZUL_DB_INSERT_LOG_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/os/env.h"

namespace zul {

// The log line of one call: three numbers, each written with a leading
// space (or "-") and a trailing space; after the first and the second the
// line is filled with spaces to the next multiple of 14 columns; CR LF ends it.
std::string InsertLogLine(int16_t file_id, int16_t operation, int16_t status);

struct InsertLogLimits {
  int64_t max_bytes = 10 * 1024 * 1024;  // 0: the log is never rotated
  int copies = 5;
  bool operator==(const InsertLogLimits&) const = default;
};

// The limits that "Nuri.ini" in the working directory sets; a missing or
// unreadable value keeps its default.
InsertLogLimits ReadInsertLogLimits(Env& env);

// Appends the line to the log; a failure to write it is ignored (the
// insertion stands), and leaves no part of a line in the log.
void AppendInsertLog(Env& env, int16_t file_id, int16_t operation, int16_t status);

// The insert log of one program: "db.log" of the working directory (in its
// REGISTRE folder when there is one, see above), held
// open for appending while the working directory stays the same and the
// file is not rotated, so that a long run of insertions costs one write
// each (and the lock around it). Every line of Append is written (in
// append mode, where other programs append too) before Append returns.
//
// Lines of insertions into a work file (Defer) wait in memory and are
// written, in their order and before any later line, by the next Append,
// Flush, or when kDeferredLines wait: one lock and one write for many
// lines. A program killed meanwhile loses its waiting lines whole (as its
// work file loses its last batch), never part of a line.
class InsertLog {
 public:
  static constexpr size_t kDeferredLines = 4096;

  explicit InsertLog(Env& env) : env_(env) {}
  ~InsertLog() { Flush(); }
  InsertLog(const InsertLog&) = delete;
  InsertLog& operator=(const InsertLog&) = delete;

  // Takes the first failure of this log to write its lines (the log not
  // this user's to write, a full disk, a link refused): one line in UTF-8
  // naming the log, the reason, whose the file is and what to do. Later
  // failures tell nothing more; the insertions stand all the same.
  // Without it, a failure is not told.
  void SetFailureTeller(std::function<void(const std::string&)> tell) { tell_ = std::move(tell); }

  void Append(int16_t file_id, int16_t operation, int16_t status);
  void Defer(int16_t file_id, int16_t operation, int16_t status);
  // Writes the waiting lines.
  void Flush();

 private:
  // Follows a change of the working directory: the waiting lines go to the
  // log of the directory they were made in first.
  void FollowDirectory();
  // Writes whole lines to the log, rotating it as they fill it.
  void WriteLines(std::string_view lines);
  // Takes off the half line a killed writer left at the end of the locked
  // log of `size` bytes; the log's size after.
  int64_t DropTornLine(int64_t size);
  // Locks the file the name "db.log" stands for now, making it when
  // missing; `current` is then its stamp. nullptr when it cannot be locked.
  std::unique_ptr<FileLock> LockCurrent(FileStamp* current);
  // Shifts the old logs up by one and renames "db.log" to "db.log.1";
  // false when "db.log" stayed where it was.
  bool Rotate();
  // Tells the first failure to write lines, `reason` being why.
  void Failed(const std::string& reason);
  // The name of the log or an old log in the directory being written.
  std::string Name(std::string_view name) const { return prefix_ + folder_ + std::string(name); }

  Env& env_;
  std::unique_ptr<File> file_;
  FileStamp stamp_;        // the file `file_` writes to
  std::string directory_;  // the working directory the file was opened in
  bool followed_ = false;
  uint64_t directory_generation_ = 0;  // Env::DirectoryGeneration of directory_
  std::string prefix_;                 // "" or, for lines left in a former directory, it and "/"
  std::string folder_;  // "REGISTRE/" when the working directory has that folder, else ""
  bool folder_is_link_ = false;
  InsertLogLimits limits_;
  std::string deferred_;  // whole lines, in order
  size_t deferred_lines_ = 0;
  std::function<void(const std::string&)> tell_;
  bool told_ = false;
};

}  // namespace zul

#endif  // ZUL_DB_INSERT_LOG_H_
