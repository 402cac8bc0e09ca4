// Env: everything the system asks of the operating system, behind one seam.
//
// Nothing above platform/ calls the operating system directly: environment
// variables, files, the clock, sleeping, random numbers and child processes
// all go through an Env. PosixEnv is the real one; TestEnv (test_env.h) runs
// on the same real files but with a virtual clock, a scripted random source,
// a scripted environment, recorded processes and injectable failures, so that
// every wait of the system runs in virtual time in tests.
//
// Paths are suite paths: code page 850 text that may use DOS separators
// ("DADES\FinquesH"). Each Env maps them to host paths with MapSuitePath
// (suite_path.h): "\" becomes "/", names are matched without regard to case
// when they do not exist as written, and the result is UTF-8 for the host.
// A relative path resolves against the Env's working directory.
//
// Errors: operations answer false, -1 or nullptr, and LastError() then tells
// why in a short English phrase (for tools that must name the reason). A
// File's failing read, write, flush or truncation sets its Env's LastError
// too, so that a failed write is told with its own reason.
#ifndef ZUL_PLATFORM_OS_ENV_H_
#define ZUL_PLATFORM_OS_ENV_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zul {

// How Env::Open opens a file. Every mode is binary: bytes go in and out as
// they are, with no line-end translation.
enum class OpenMode {
  kRead,  // existing file, read only
  // As kRead, but a symbolic link at the file's own name is refused
  // (kSymbolicLinkError): for a file read to be written anew, whose
  // contents and rights must be the file's at that name, never those of
  // whatever file a link planted there leads to.
  kReadNoFollow,
  kWrite,      // create or empty, write only
  kAppend,     // create when missing, every write goes to the end
  kReadWrite,  // create when missing, keep the contents, read and write
  kCreateNew,  // create a file that must not exist yet, write only
  // An existing character device or FIFO (a printer's device file, a
  // program reading a FIFO), write only, never created nor emptied. A FIFO
  // that no program reads fails at once with kNoReaderError.
  kWriteDevice,
};
// Every mode but kRead refuses a symbolic link at the file's own name
// (kSymbolicLinkError): a link another user planted in a shared folder
// would lead the write to any file of this user's. kWriteDevice follows
// links that belong to this user or to root. Every mode opens without
// waiting, and refuses what is not a regular file (but kWriteDevice,
// which refuses what is not a device or a FIFO): a FIFO at a file's name
// never holds the program.

// Whether `mode` only reads.
inline bool ReadsOnly(OpenMode mode) {
  return mode == OpenMode::kRead || mode == OpenMode::kReadNoFollow;
}

// LastError() when OpenMode::kWriteDevice found a FIFO that nobody reads.
inline constexpr std::string_view kNoReaderError = "no program reads it";

// LastError() when a file to be written is a symbolic link: a write never
// goes through a link at the file's own name.
inline constexpr std::string_view kSymbolicLinkError = "a symbolic link: it is not written through";

// LastError() when a file to be written has another name (a hard link) and
// lies in a folder other users may write.
inline constexpr std::string_view kHardLinkError =
    "a file with other names (hard links) in a folder others may write: it is not written through";

// LastError() when RunProcess started the program but it did not end by
// itself (a signal ended it): it was started, so nothing is to be told.
inline constexpr std::string_view kAbnormalEndError = "the program did not end normally";

// What a path names.
enum class FileType { kMissing, kRegular, kDirectory, kLink, kCharDevice, kFifo, kOther };

// Whose a file is, as this program sees it: its own user's (the user the
// program runs as), root's, another user's; kMissing when it cannot be
// examined. A program running as root finds root's files kUser.
enum class Ownership { kMissing, kUser, kRoot, kOther };

// Who owns a file, and who may do what with it.
struct FileOwnership {
  uint32_t user = 0;
  uint32_t group = 0;
  uint32_t mode = 0;  // the permission bits, setuid, setgid and sticky included
  // The owner's and group's names, or their numbers where the system
  // names neither, for messages.
  std::string user_name;
  std::string group_name;
};

// What File::TakeRights could give.
enum class PermissionsKept {
  kAll,
  kGroupAndMode,  // the owner could not be given: `to` stays this user's
  kNotKept,       // the group or the permission bits could not be given
};

// An open file. Sequential Read and Write move the file's position; ReadAt
// and WriteAt work at an absolute offset and do not move it. The file is
// closed when the object is destroyed.
class File {
 public:
  virtual ~File() = default;
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Reads up to `n` bytes; returns the number read (0 at the end), -1 on error.
  virtual int64_t Read(char* buffer, size_t n) = 0;
  virtual int64_t ReadAt(int64_t offset, char* buffer, size_t n) = 0;
  // Writes all of `data`; false when not everything could be written.
  virtual bool Write(std::string_view data) = 0;
  virtual bool WriteAt(int64_t offset, std::string_view data) = 0;
  virtual int64_t Size() = 0;
  virtual bool Truncate(int64_t size) = 0;
  // Flushes the file's data to stable storage.
  virtual bool Sync() = 0;
  // The owner, group and permission bits of this open file, whatever its
  // name leads to by now; false when they cannot be examined.
  virtual bool Ownership(FileOwnership* ownership);
  // Gives this open file the owner of `rights` (only where this user may
  // give it: root may), its group and its permission bits, or kNotKept
  // (the Env's LastError tells why). Done on the open file, never through
  // its name, which another user may have put a link at since.
  virtual PermissionsKept TakeRights(const FileOwnership& rights);
};

// An exclusive advisory lock, released when the object is destroyed or the
// process ends.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

// What identifies one version of a file: a file replaced or rewritten since
// gets another stamp.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// A local date and time of day.
struct CivilTime {
  int year = 0;
  int month = 0;  // 1-12
  int day = 0;    // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

// The most of a child program's output RunProcessOutput keeps.
inline constexpr size_t kMaxProcessOutput = 64 * 1024;

class Env {
 public:
  virtual ~Env() = default;

  // The value of an environment variable in code page 850; "" when unset.
  virtual std::string GetEnv(std::string_view name) = 0;

  // Files.
  virtual std::unique_ptr<File> Open(std::string_view path, OpenMode mode) = 0;
  virtual bool Exists(std::string_view path) = 0;
  virtual bool IsDirectory(std::string_view path) = 0;
  // With `follow_links`, the type of the file a symbolic link leads to
  // (kMissing when it leads nowhere); otherwise kLink for the link itself.
  // kMissing too when the path cannot be examined.
  virtual FileType TypeOf(std::string_view path, bool follow_links) = 0;
  // The absolute suite path of the file `path` names, every symbolic link
  // resolved; "" when it leads nowhere or has no suite path form.
  virtual std::string ResolvedPath(std::string_view path) = 0;
  // The owner, group and permission bits of the file `path` names (of the
  // symbolic link itself without `follow_links`); false when it cannot be
  // examined.
  virtual bool OwnershipOf(std::string_view path, bool follow_links, FileOwnership* ownership) = 0;
  // The user this program runs as (its effective user id).
  virtual uint32_t UserId() = 0;
  // Size in bytes, or -1 when the file cannot be examined.
  virtual int64_t FileSize(std::string_view path) = 0;
  virtual bool Stamp(std::string_view path, FileStamp* stamp) = 0;
  virtual bool Delete(std::string_view path) = 0;
  // Renames `from` to `to`, atomically replacing an existing `to`.
  virtual bool Rename(std::string_view from, std::string_view to) = 0;
  // Gives the file `from` the further name `to`, which must not exist yet.
  virtual bool Link(std::string_view from, std::string_view to) = 0;
  virtual bool CreateDirectory(std::string_view path) = 0;
  // Flushes a directory's entries (after a rename) to stable storage.
  virtual bool SyncDirectory(std::string_view path) = 0;
  // The names in a directory, in code page 850, "." and ".." left out.
  virtual bool ListDirectory(std::string_view path, std::vector<std::string>* names) = 0;
  // Takes an exclusive advisory lock on an existing file or directory without
  // waiting; nullptr when another holder has it or the path cannot be opened.
  // Neither a symbolic link at the name nor anything but a regular file or
  // a directory (a FIFO, a device) is opened or locked: they are refused at
  // once.
  virtual std::unique_ptr<FileLock> TryLock(std::string_view path) = 0;

  // Holds the folder `dir` open for the rest of the run (its final name
  // never followed through a symbolic link): from then on every path under
  // the name it had reaches the folder held, not whatever another program
  // later renames into that name, so a folder judged once stays the folder
  // its files are opened, made, renamed and removed in. HostPath still
  // gives the name, for messages. false when `dir` is not a folder that
  // can be opened (LastError tells why; kSymbolicLinkError for a link).
  // Holding a folder already held changes nothing.
  virtual bool HoldFolder(std::string_view dir) = 0;
  // The path the system's own calls are to take for `path`: the host path,
  // or, under a held folder, a path that reaches that folder through this
  // process's descriptor of it (never to be shown: only this process can
  // follow it). For code that calls the system directly on the Env's files,
  // as the local data files' storage does.
  virtual std::string SystemPath(std::string_view path) = 0;

  // Working directory, against which relative paths resolve.
  virtual bool ChangeDirectory(std::string_view path) = 0;
  virtual std::string CurrentDirectory() = 0;
  // A number that stays the same for as long as the working directory
  // does: what a caller that keeps something for the directory compares at
  // every call, instead of asking the system for the directory each time.
  // An Env that cannot tell answers a new number at every call.
  virtual uint64_t DirectoryGeneration() { return ++unknown_generation_; }

  // The host path (UTF-8) a suite path maps to. Components that match no
  // existing name are kept as written, so a file that is created goes into
  // the existing directory its path resolves to, under the name as written.
  virtual std::string HostPath(std::string_view path) = 0;

  // Time. Durations (waits, time-outs, freshness) are measured on
  // MonotonicMillis, milliseconds from an arbitrary start that only moves
  // forward: setting the system's clock back or forward changes no wait.
  // LocalTime, the wall clock, is for dates and times of day only.
  virtual int64_t MonotonicMillis() = 0;
  virtual CivilTime LocalTime() = 0;
  // The wall clock in milliseconds since the epoch, to compare with a file's
  // modification time (FileStamp); never for a duration.
  virtual int64_t WallClockMillis() = 0;
  virtual void SleepMillis(int64_t milliseconds) = 0;

  // A uniformly distributed 32-bit random number.
  virtual uint32_t Random() = 0;

  // Starts a program with its arguments (argv[0] is the program, a suite
  // path) and waits until it ends. No shell is involved. Returns the exit
  // code, or -1 when it could not be started or did not end normally.
  virtual int RunProcess(const std::vector<std::string>& argv) = 0;
  // As RunProcess, but the program gets an empty standard input and what it
  // writes to its standard output and error is collected in `*output` (the
  // first kMaxProcessOutput bytes; the rest is read and dropped), so that it
  // never writes over the screen and its message can be shown to the user.
  virtual int RunProcessOutput(const std::vector<std::string>& argv, std::string* output) = 0;

  // The folder of the running program, as a suite path ending with "/"
  // (/usr/bin/): where the programs installed with it are. "" when unknown.
  virtual std::string ProgramFolder() { return ""; }

  // Why the last failing operation failed.
  virtual std::string LastError() = 0;

  // True when local data files are to do their I/O through this Env rather
  // than through SQLite's own VFS: an Env of tests that simulates faults.
  virtual bool DataFilesThroughEnv() { return false; }

 private:
  uint64_t unknown_generation_ = 0;
};

// Whose the file at `path` is (the symbolic link itself without
// `follow_links`), from Env::OwnershipOf and Env::UserId.
Ownership OwnerOf(Env& env, std::string_view path, bool follow_links);

// A random number in 0..bound-1 (bound > 0) from the Env's source.
uint32_t RandomBelow(Env& env, uint32_t bound);

}  // namespace zul

#endif  // ZUL_PLATFORM_OS_ENV_H_
