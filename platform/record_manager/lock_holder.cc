/*
 * Records and finds which processes hold this machine's data files open. An opener encodes itself
 * into one 512-byte slot of the lock file and claims that slot with an open-file-description lock
 * on a byte of its own. It clears the slot before giving the lock back. A reader reports only the
 * slots whose lock is held, whose checksum holds and whose process still runs, and it prefers
 * /proc's owner to the recorded user. When there is no record, LockHolder scans each process's
 * fdinfo "lock:" lines instead. Connection names carry the program and process in the same spirit.
 */
#include "platform/record_manager/lock_holder.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

namespace zul::rm {
namespace {

// The next blank-separated word of `text`, taken off it.
std::string_view NextWord(std::string_view* text) {
  // Runs of blanks are skipped, so the double blank in an fdinfo lock line yields no empty word.
  const size_t start = text->find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    *text = {};
    return {};
  }
  const size_t end = std::min(text->find_first_of(" \t", start), text->size());
  const std::string_view word = text->substr(start, end - start);
  // Removes only up to the word's end; the blanks after it are skipped by the next call.
  text->remove_prefix(end);
  return word;
}

template <typename T>
bool Number(std::string_view text, T* value, int base = 10) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value, base);
  // The whole text must be the number: "12x" or " 12" fail, and an unsigned T refuses a minus
  // sign.
  return error == std::errc() && end == text.data() + text.size();
}

// The whole of a small file; fdinfo entries are a few hundred bytes.
std::string ReadSmallFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // Stops at end of file, on a read error (keeping what was read), or once more than 1 MiB is
    // held.
    if (got <= 0 || text.size() > 1 << 20) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return text;
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    // Skips every name that begins with a dot, "." and ".." included; a folder that cannot be
    // opened gives an empty list.
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return names;
}

// A record's mark; the checksum follows it, then the texts.
constexpr char kHolderMark[8] = {'Z', 'U', 'L', 'H', 'O', 'L', 'D', '1'};
// 8 mark bytes plus a 4-byte checksum, leaving 500 bytes of text in a slot.
constexpr size_t kTextStart = sizeof kHolderMark + 4;
// The system's largest process number (PID_MAX_LIMIT on 64-bit Linux).
constexpr int64_t kLargestPid = int64_t{1} << 22;

// FNV-1a over the record's texts: a torn or half-cleared slot fails it.
uint32_t Checksum(std::string_view bytes) {
  uint32_t sum = 2166136261u;
  // The checksum covers all 500 text bytes, zero padding included, so a slot only partly cleared
  // also fails.
  for (const char c : bytes) sum = (sum ^ static_cast<uint8_t>(c)) * 16777619u;
  return sum;
}

// A text as a record line holds it: no line end, no zero byte.
std::string LineText(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    // DecodeHolder splits on line ends and stops at the first zero byte, so either byte left in a
    // text would shift or cut the fields after it.
    if (c == '\n' || c == '\0') c = '?';
  }
  return line;
}

bool SlotLock(int fd, short type, int slot, bool test, short* found = nullptr) {
  struct flock fl;
  // The zero fill also sets l_pid to 0, which the F_OFD_* commands require.
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kHolderLockBase + slot;
  fl.l_len = 1;
  // The test form asks F_OFD_GETLK, which reports in l_type the type of a conflicting lock, or
  // F_UNLCK. The set form never waits; it fails when another open file holds the byte.
  if (::fcntl(fd, test ? F_OFD_GETLK : F_OFD_SETLK, &fl) != 0) return false;
  if (found != nullptr) *found = fl.l_type;
  return true;
}

std::string UserNameOf(int64_t uid) {
  if (uid < 0) return {};
  const passwd* user = ::getpwuid(static_cast<uid_t>(uid));
  return user != nullptr ? user->pw_name : std::string();
}

// A lock file opened to be looked at. Another member may have put
// anything at its name: a link is not followed, and a FIFO or a device is
// neither waited on nor read (-1).
int OpenLockFile(const std::string& lock_path) {
  // O_NONBLOCK keeps the open of a FIFO from waiting, and O_NOFOLLOW makes a link fail. fstat
  // judges the very file that was opened, so nothing can be swapped in between.
  const int fd =
      ::open(lock_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

Holder ThisProcess(const std::string& terminal_folder) {
  Holder self;
  self.pid = ::getpid();
  // The effective user, the one whose rights the open of the data file used.
  self.uid = ::geteuid();
  self.user = UserNameOf(self.uid);
  self.program = ProgramName(self.pid);
  self.terminal_folder = terminal_folder;
  return self;
}

std::string ConnectionName() {
  std::string program = ProgramName(::getpid());
  // Blanks in the program name become underscores, so the name splits back into exactly three
  // words: program "nuri print" with process 1234 gives "zul nuri_print 1234".
  std::replace(program.begin(), program.end(), ' ', '_');
  std::string name = "zul " + program + " " + std::to_string(::getpid());
  for (char& c : name) {
    if (c < 0x20 || c > 0x7E) c = '?';
  }
  return name.substr(0, 63);
}

bool HolderOfConnectionName(std::string_view name, Holder* holder) {
  if (!name.starts_with("zul ")) return false;
  name.remove_prefix(4);
  const size_t space = name.find(' ');
  if (space == std::string_view::npos) return false;
  const std::string_view program = name.substr(0, space);
  name.remove_prefix(space + 1);
  // The process number is the third word; anything after it is ignored. The uid stays -1 and the
  // user stays "".
  const size_t end = std::min(name.find(' '), name.size());
  Holder h;
  if (!Number(name.substr(0, end), &h.pid) || h.pid <= 0 || h.pid > kLargestPid) return false;
  h.program = std::string(program);
  *holder = std::move(h);
  return true;
}

std::string EncodeHolder(const Holder& holder) {
  std::string text = std::to_string(holder.pid) + "\n" + std::to_string(holder.uid) + "\n" +
                     (holder.exclusive ? "x" : "s") + "\n" + LineText(holder.user) + "\n" +
                     LineText(holder.program) + "\n";
  // The folder is the one text that may be long: the rest always fits.
  const size_t room = kHolderSlotBytes - kTextStart;
  // The folder is cut to the room left after the other lines and its own line end, and to "" when
  // none is left.
  text += LineText(holder.terminal_folder)
              .substr(0, room > text.size() + 1 ? room - text.size() - 1 : 0);
  text += "\n";
  // The padding to the full 500 bytes is part of what the checksum covers.
  text.resize(room, '\0');
  std::string bytes(kHolderMark, sizeof kHolderMark);
  const uint32_t sum = Checksum(text);
  // The checksum is stored little-endian, and DecodeHolder reads it back in the same order.
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((sum >> (8 * i)) & 0xFF));
  return bytes + text;
}

bool DecodeHolder(std::string_view bytes, Holder* holder) {
  // A released slot is all zeros and fails the mark test here.
  if (bytes.size() != kHolderSlotBytes ||
      bytes.substr(0, sizeof kHolderMark) != std::string_view(kHolderMark, sizeof kHolderMark)) {
    return false;
  }
  uint32_t sum = 0;
  for (int i = 0; i < 4; ++i)
    sum |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[sizeof kHolderMark + i])) << (8 * i);
  std::string_view text = bytes.substr(kTextStart);
  if (Checksum(text) != sum) return false;
  text = text.substr(0, std::min(text.find('\0'), text.size()));
  std::vector<std::string_view> lines;
  while (!text.empty() && lines.size() < 6) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) return false;
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  if (lines.size() != 6 || !text.empty() || (lines[2] != "x" && lines[2] != "s")) return false;
  Holder h;
  // Numbers no process or user of this system has are no record's: a
  // larger one would name another once cut to the system's width.
  if (!Number(lines[0], &h.pid) || h.pid <= 0 || h.pid > kLargestPid || !Number(lines[1], &h.uid) ||
      h.uid < -1 || h.uid > 0xFFFFFFFEll) {
    return false;
  }
  h.exclusive = lines[2] == "x";
  h.user = lines[3];
  h.program = lines[4];
  h.terminal_folder = lines[5];
  *holder = std::move(h);
  return true;
}

int ClaimHolderSlot(int fd, const Holder& holder) {
  const std::string bytes = EncodeHolder(holder);
  // Slots are tried in order, and the first whose lock byte can be taken is used.
  for (int slot = 0; slot < kHolderSlots; ++slot) {
    if (!SlotLock(fd, F_WRLCK, slot, false)) continue;
    // One write of the whole slot: a reader sees the old record, the new
    // one, or a torn one its checksum refuses.
    if (::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(slot * kHolderSlotBytes)) ==
        static_cast<ssize_t>(bytes.size())) {
      return slot;
    }
    // A short write gives the slot back and fails at once; no later slot is tried.
    SlotLock(fd, F_UNLCK, slot, false);
    return -1;
  }
  return -1;
}

void ReleaseHolderSlot(int fd, int slot) {
  if (slot < 0 || slot >= kHolderSlots) return;
  // The record is cleared while the lock is still held. If the lock were given back first, another
  // opener could claim the slot and have its new record wiped by this blank.
  const std::string blank(kHolderSlotBytes, '\0');
  (void)!::pwrite(fd, blank.data(), blank.size(), static_cast<off_t>(slot * kHolderSlotBytes));
  SlotLock(fd, F_UNLCK, slot, false);
}

bool LockHeld(const std::string& lock_path, off_t offset) {
  const int fd = OpenLockFile(lock_path);
  if (fd < 0) return false;
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  // A write-lock probe conflicts with any lock of another open file, read or write, and this
  // freshly opened descriptor holds none of its own.
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = 1;
  const bool held = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

std::vector<Holder> RecordedHolders(const std::string& lock_path, const std::string& proc) {
  std::vector<Holder> holders;
  const int fd = OpenLockFile(lock_path);
  if (fd < 0) return holders;
  for (int slot = 0; slot < kHolderSlots; ++slot) {
    short held = F_UNLCK;
    // A slot whose lock nobody holds is stale whatever bytes it still holds.
    if (!SlotLock(fd, F_WRLCK, slot, true, &held) || held == F_UNLCK) continue;
    Holder h;
    bool read = false;
    // A record being written reads torn: read again a few times.
    for (int attempt = 0; attempt < 3 && !read; ++attempt) {
      std::string bytes(kHolderSlotBytes, '\0');
      read = ::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(slot * kHolderSlotBytes)) ==
                 static_cast<ssize_t>(bytes.size()) &&
             DecodeHolder(bytes, &h);
    }
    if (!read) continue;
    // A process that is gone holds nothing, whatever its slot says (a
    // child it left may hold the slot's lock).
    if (::kill(static_cast<pid_t>(h.pid), 0) != 0 && errno != EPERM) continue;
    struct stat owner;
    // The owner of /proc/PID overrides the recorded uid and user. When that cannot be told, a
    // recorded uid the system knows still names the user; otherwise the record's own text stays.
    if (::stat((proc + "/" + std::to_string(h.pid)).c_str(), &owner) == 0 &&
        static_cast<int64_t>(owner.st_uid) != h.uid) {
      h.uid = owner.st_uid;
      h.user = UserNameOf(h.uid);
    } else if (const std::string name = UserNameOf(h.uid); !name.empty()) {
      h.user = name;
    }
    holders.push_back(std::move(h));
  }
  ::close(fd);
  return holders;
}

bool LockCovers(std::string_view line, uint64_t major, uint64_t minor, uint64_t inode, off_t offset,
                bool writes_only) {
  // "N:" KIND ADVISORY|MANDATORY READ|WRITE PID MAJ:MIN:INODE START END
  NextWord(&line);
  // Skips "N:", the kind (such as OFDLCK) and ADVISORY or MANDATORY; the fourth word is READ or
  // WRITE.
  NextWord(&line);
  NextWord(&line);
  const std::string_view kind = NextWord(&line);
  // WRITE always qualifies; READ only when `writes_only` is false.
  if (kind != "WRITE" && (writes_only || kind != "READ")) return false;
  NextWord(&line);
  const std::string_view file = NextWord(&line);
  const size_t first = file.find(':');
  const size_t second = file.find(':', first == std::string_view::npos ? 0 : first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos) return false;
  uint64_t maj = 0, min = 0, ino = 0;
  // Major and minor are hexadecimal and the inode decimal: "fe:00:10953189" is major 254, minor 0,
  // inode 10953189.
  if (!Number(file.substr(0, first), &maj, 16) ||
      !Number(file.substr(first + 1, second - first - 1), &min, 16) ||
      !Number(file.substr(second + 1), &ino) || maj != major || min != minor || ino != inode) {
    return false;
  }
  int64_t start = 0;
  if (!Number(NextWord(&line), &start)) return false;
  const std::string_view end = NextWord(&line);
  int64_t last = 0;
  if (end != "EOF" && !Number(end, &last)) return false;
  // The range is inclusive, so "0 0" covers byte 0 alone, and "EOF" covers every byte from the
  // start.
  return offset >= start && (end == "EOF" || offset <= last);
}

int64_t LockHolder(const std::string& path, off_t offset, bool writes_only,
                   const std::string& proc) {
  struct stat st;
  // A file that cannot be stat'ed has no holder to find: 0.
  if (::stat(path.c_str(), &st) != 0) return 0;
  const uint64_t major = ::major(st.st_dev), minor = ::minor(st.st_dev);
  const uint64_t inode = st.st_ino;
  for (const std::string& pid_text : Entries(proc)) {
    int64_t pid = 0;
    // Only numeric names are processes; "self" and the other entries are skipped.
    if (!Number(std::string_view(pid_text), &pid)) continue;
    const std::string fdinfo = proc + "/" + pid_text + "/fdinfo";
    for (const std::string& fd : Entries(fdinfo)) {
      const std::string text = ReadSmallFile(fdinfo + "/" + fd);
      for (size_t at = text.find("lock:"); at != std::string::npos;
           at = text.find("lock:", at + 5)) {
        const size_t end = text.find('\n', at);
        const std::string_view line =
            std::string_view(text).substr(at + 5, end == std::string::npos ? end : end - at - 5);
        // The first covering lock found wins; the order is the order in which the folders list
        // their entries.
        if (LockCovers(line, major, minor, inode, offset, writes_only)) return pid;
      }
    }
  }
  return 0;
}

std::string ProgramName(int64_t pid, const std::string& proc) {
  std::string name = ReadSmallFile(proc + "/" + std::to_string(pid) + "/comm");
  while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
  return name;
}

}  // namespace zul::rm
