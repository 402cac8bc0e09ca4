// Who holds a lock on a file of this machine.
//
// The local storage's locks are open-file-description locks, which the
// kernel does not report with their process (F_OFD_GETLK and /proc/locks
// give -1). So every open of a data file records who it is in the lock
// file's own bytes (EncodeHolder): a slot of the lock file's first
// kHolderSlots * kHolderSlotBytes bytes, whose claim is a lock on a byte of
// its own far beyond every record lock. The slot's lock dies with the open
// file and its process, so a record whose slot nobody holds is stale, and
// so is one whose process is gone: neither is ever reported. The records
// are readable by whoever may open the data file (the group of a shared
// installation), whatever their rights on the holder's process.
//
// A record is a member's word, written in a file every member may write:
// it is told, never obeyed. Its texts may hold any byte (the caller shows
// their control characters), and none of them is a path anything opens.
// Where /proc tells the process's owner, that, not the record, names the
// user.
//
// Without a record (a slot table full, a lock file that cannot be read),
// each process's /proc/PID/fdinfo entries list the locks of its open files,
// so the holder is found there, as lslocks finds it; processes whose
// entries this program may not read (another user's, without the
// privilege) cannot be told.
#ifndef ZUL_PLATFORM_RECORD_MANAGER_LOCK_HOLDER_H_
#define ZUL_PLATFORM_RECORD_MANAGER_LOCK_HOLDER_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zul::rm {

// Who has a data file open, as its open recorded itself.
struct Holder {
  int64_t pid = 0;
  int64_t uid = -1;  // -1: not known
  std::string user;  // "" when not known
  std::string program;
  std::string terminal_folder;  // its ZULTMP, as it named it; "" when none
  bool exclusive = false;       // keeps the file to itself (maintenance)
};

// The slots of the lock file: each kHolderSlotBytes at the file's start,
// claimed by a lock on byte kHolderLockBase + its number.
inline constexpr int kHolderSlots = 64;
inline constexpr size_t kHolderSlotBytes = 512;
inline constexpr off_t kHolderLockBase = off_t{1} << 40;

// This process as a holder: its pid, user, program and terminal folder.
Holder ThisProcess(const std::string& terminal_folder);

// A record's bytes (kHolderSlotBytes: a mark, a checksum, then its texts,
// each cut to what fits) and back; false for bytes that are no whole
// record (a slot never written, cleared, or torn by a write under way).
std::string EncodeHolder(const Holder& holder);
bool DecodeHolder(std::string_view bytes, Holder* holder);

// Claims a free slot of the lock file open (read-write) at `fd` for
// `holder`, and writes its record there; the slot's number, or -1 when
// none is free or the record cannot be written.
int ClaimHolderSlot(int fd, const Holder& holder);
// Clears the record of `slot` and gives the slot back.
void ReleaseHolderSlot(int fd, int slot);

// What a database server connection of this process calls itself (its
// application_name, which every user of the whole server may read, other
// offices' included): "zul", its program and its process, in printable
// ASCII, cut to the 63 bytes the server keeps; never a path, which would
// tell every office where this user's home and terminal folder are. And
// back: the holder (program, process) such a name tells, whatever an
// older program put after them; false for a name no program of the suite
// gave.
std::string ConnectionName();
bool HolderOfConnectionName(std::string_view name, Holder* holder);

// Whether any open file holds a lock on byte `offset` of the lock file at
// host path `lock_path` (one that is a link or no regular file: false). A
// look at the lock alone, for every user: no process is looked for.
bool LockHeld(const std::string& lock_path, off_t offset);

// The live records of the lock file at host path `lock_path`: those whose
// slot is held and whose process still runs. Never through a link, and
// nothing but the slots is read, however large the file.
std::vector<Holder> RecordedHolders(const std::string& lock_path,
                                    const std::string& proc = "/proc");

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
