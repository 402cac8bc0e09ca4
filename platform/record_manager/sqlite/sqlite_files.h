// The files beside a local data file, and the storage's own steps on them.
//
// A data file "NAME" has companions: its lock file "NAME-lck" (the
// storage's open and record locks, one byte each), SQLite's write-ahead
// log, shared memory and journal ("-wal", "-shm", "-journal"), and, while
// a Build or Repair is at work, temporary files "NAME.newXXXXXXXX" and
// "NAME.fixXXXXXXXX" with companions of their own. This file knows those
// names, which of them a stopped program may have left, how long a name
// may be so that every derived name still fits, and what a failed step on
// a name answers (status.h).
//
// It promises: a name is handed to SQLite as a path, never as a URI; a
// temporary name is drawn from the Env's random source; a stale temporary
// file is recognised by its exact shape only, never by a prefix alone.
#ifndef ZUL_PLATFORM_RECORD_MANAGER_SQLITE_SQLITE_FILES_H_
#define ZUL_PLATFORM_RECORD_MANAGER_SQLITE_SQLITE_FILES_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/env.h"

namespace zul::rm::sqlite {

// The errno behind this thread's last failed Open or Build.
extern thread_local int last_system_error;

// The lock file's bytes: the open lock, and a record's lock at the base
// plus its position.
inline constexpr off_t kOpenLockByte = 0;
inline constexpr off_t kRecordLockBase = 16;

// The most the storage adds to a data file's name: Repair's new file
// (".fixXXXXXXXX"), the builder's file beside that (".newXXXXXXXX"), and
// the journal SQLite names after a database ("-journal").
inline constexpr size_t kDerivedNameBytes = 12 + 12 + 8;

// The name SQLite gets for a host path. SQLite may take a name that begins
// with "file:" for a URI; a name that begins with "/" or "./" never is one.
std::string SqliteName(const std::string& host);

// True when `name` reaches a folder the Env holds through this process's
// descriptor of it (Env::SystemPath). SQLite's own VFS would resolve such
// a name's links back to the folder's name, where another folder may now
// lie: the name is kept as it is.
bool ReachesHeldFolder(const char* name);

// The name of a VFS that is SQLite's own but for that: a name that
// reaches a held folder is its own full path. Registered at its first use,
// never as the default, for the rest of the run; its locks are those of
// SQLite's own VFS.
const char* HeldFolderVfsName();

// kInvalidFileName when `host` names a file the storage cannot keep: a
// component longer than the file system allows, or a file whose own name
// or absolute path leaves no room for the names derived from it (SQLite
// takes no absolute name longer than its limit, mxPathname).
int16_t CheckNameLength(const std::string& host);

// True when the folder of `host` exists and is a folder.
bool FolderExists(const std::string& host);

bool IsPermissionError(int error);

// The status of a name that could not be examined or made, from errno;
// the error is kept as this thread's last_system_error.
int16_t FromPathError(int error);

// One byte of the companion lock file, as an open-file-description lock:
// it belongs to the descriptor's open file, not to the process, so two open
// files of one program exclude each other like two programs do.
bool LockByte(int fd, short type, off_t offset);

// A temporary name beside `host`: "." + `kind` + 8 random hex digits.
std::string TempName(Env& env, const std::string& host, const char* kind);

// Whether `name` is `base` followed by one or more of TempName's suffixes
// ("." + one of `kinds` + 8 hex digits), and then by nothing or by the
// name of a companion (a lock file, SQLite's log, journal or shared memory).
bool IsTempOf(std::string_view name, std::string_view base,
              const std::vector<std::string_view>& kinds);

// The storage's own steps on the names of data files and their companions
// (make, link, rename, remove, flush the folder), every one through the
// Env, whatever Env it is: the steps a power-cut test follows through its
// Env are the steps users' programs take through theirs.
//
// A host path reaches the Env as the suite path that maps back to it (code
// page 850 text, no "\"); one that has none is not reached (the step
// fails). The Env matches a missing name without regard to case: a step
// whose name would so reach another file (one that differs only in case)
// is not taken, so a step only ever touches the very name it was given.
// Neither the lock file nor a look at a file is a step: the lock file is
// opened for its open-file-description locks, which an Env's file does not
// offer, and a look (whether a name is there, a database's header) changes
// nothing a power cut could take back.
class FileSteps {
 public:
  explicit FileSteps(Env& env) : env_(env) {}

  Env& env() const { return env_; }

  // The suite path of `host`; false when it has none.
  static bool SuitePath(const std::string& host, std::string* suite);

  bool Exists(const std::string& host) const;
  bool Delete(const std::string& host) const;
  bool Rename(const std::string& from, const std::string& to) const;
  // As link(2) into a free name: false with `*taken` when `to` is taken.
  bool LinkNew(const std::string& from, const std::string& to, bool* taken) const;
  bool SyncFolderOf(const std::string& host) const;
  // Makes `host` as a new empty file (never one that exists, never through
  // a link at its name), with the umask's rights and the group's in a
  // folder the group shares (shared_folder.h); kOk, or the status of the
  // system's refusal (FromPathError).
  int16_t CreateEmpty(const std::string& host) const;

  // Removes SQLite's companions of a database: its write-ahead log, shared
  // memory and journal.
  void RemoveCompanions(const std::string& host) const;

  // Removes the temporary files (and their companions) that a stopped run
  // left beside `host`; the caller holds the lock that keeps any other run
  // from making them meanwhile. `kinds`: "new" for Build's, "fix" and "new"
  // for Repair's (whose builder makes ".fixXXXXXXXX.newXXXXXXXX").
  void RemoveStale(const std::string& host, const std::vector<std::string_view>& kinds) const;

 private:
  // The suite path of `host` when the Env takes it to that very name.
  bool Reach(const std::string& host, std::string* suite) const;

  Env& env_;
};

// The size a database's header announces (its page count times its page
// size), read as SQLite reads it: the count holds only while the header's
// change counter matches its "valid for" number, and otherwise the file's
// own size stands. 0 when the header cannot be read.
int64_t AnnouncedBytes(const std::string& host);

}  // namespace zul::rm::sqlite

#endif  // ZUL_PLATFORM_RECORD_MANAGER_SQLITE_SQLITE_FILES_H_
