// Who holds a lock on a file of this machine.
//
// The local storage's locks are open-file-description locks, which the
// kernel does not report with their process (F_OFD_GETLK and /proc/locks
// give -1). Each process's /proc/PID/fdinfo entries list the locks of its
// open files, so the holder is found there, as lslocks finds it; processes
// whose entries this program may not read (another user's, without the
// privilege) cannot be told.
#ifndef ZUL_PLATFORM_RECORD_MANAGER_LOCK_HOLDER_H_
#define ZUL_PLATFORM_RECORD_MANAGER_LOCK_HOLDER_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace zul::rm {

// The process number of one process holding a write lock (or, with
// `writes_only` false, any lock) that covers byte `offset` of the file at
// host path `path`; 0 when none can be found. `proc` is the proc file
// system's mount point (tests pass a fake one).
int64_t LockHolder(const std::string& path, off_t offset, bool writes_only,
                   const std::string& proc = "/proc");
inline int64_t WriteLockHolder(const std::string& path, off_t offset,
                               const std::string& proc = "/proc") {
  return LockHolder(path, offset, true, proc);
}

// The name of the program process `pid` runs (its command name), "" when
// it cannot be told.
std::string ProgramName(int64_t pid, const std::string& proc = "/proc");

// One "lock:" line of an fdinfo entry (its part after "lock:"), as
// "1: OFDLCK ADVISORY  WRITE -1 fe:00:10953189 0 0": whether it is a write
// lock (or, with `writes_only` false, any lock) on the file (`major`,
// `minor`, `inode`) covering byte `offset`.
bool LockCovers(std::string_view line, uint64_t major, uint64_t minor, uint64_t inode, off_t offset,
                bool writes_only = true);
inline bool WriteLockCovers(std::string_view line, uint64_t major, uint64_t minor, uint64_t inode,
                            off_t offset) {
  return LockCovers(line, major, minor, inode, offset, true);
}

}  // namespace zul::rm

#endif  // ZUL_PLATFORM_RECORD_MANAGER_LOCK_HOLDER_H_
