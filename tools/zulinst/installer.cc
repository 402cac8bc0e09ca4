// The writes every command shares. A file that exists is kept as it is and
// reported as kept; a new one is written whole under another name and
// renamed into place, so a failure never leaves half a file, and reported
// as created only once it is in place. A file or folder given to its user
// is given through a descriptor, never through a link at its name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/settings.h"
#include "core/text.h"
#include "platform/os/replace_file.h"
#include "tools/zulinst/host.h"
#include "tools/zulinst/installer.h"

namespace zul::zulinst {

bool Installer::Kept(const std::string& path, const std::string& shown) {
  struct stat st;
  // lstat: a link counts as there even when it leads nowhere.
  if (::lstat(env_.HostPath(path).c_str(), &st) != 0) return false;
  Say("kept " + Utf8(shown) + " (already there)");
  return true;
}

bool Installer::WriteNew(const std::string& path, const std::string& bytes) {
  // Through a fresh temporary file of an unpredictable name, never one
  // another member of the group could have put in the shared folder.
  std::string reason;
  if (!ReplaceFile(env_, path, bytes, &reason)) {
    return Fail(path + ": cannot be written: " + reason);
  }
  Created(path);
  return true;
}

// A settings file made whole through the suite's settings writer in a
// fresh temporary file, then put in place as every whole file is
// (replace_file.h).
bool Installer::WriteSettings(const std::string& path, const std::string& shown,
                              const std::vector<std::array<std::string, 3>>& settings) {
  FileReplacement replacement(env_, path);
  std::string reason;
  if (!replacement.Start(&reason)) return Fail(shown + ": cannot be written: " + reason);
  for (const auto& [section, key, value] : settings) {
    const SettingsStatus status = WriteSetting(env_, replacement.temporary(), section, key, value);
    if (!SettingsWritten(status)) {
      return Fail(shown + ": cannot be written: " + SettingsStatusText(status));
    }
  }
  const Replaced replaced = replacement.Commit(&reason);
  if (replaced == Replaced::kNotFlushed) {
    return Fail(shown + ": written, but its folder could not be flushed to disk (" + reason +
                "): a power cut may yet undo it");
  }
  if (!InPlace(replaced)) return Fail(shown + ": cannot be written: " + reason);
  Created(shown);
  return true;
}

bool Installer::GiveFolder(int fd, const std::string& folder, const Owner& owner, bool own_only) {
  struct stat st;
  const bool ok = ::fstat(fd, &st) == 0 &&
                  (st.st_uid == owner.uid || ::fchown(fd, owner.uid, owner.gid) == 0) &&
                  (!own_only || (st.st_mode & 07777) == S_IRWXU || ::fchmod(fd, S_IRWXU) == 0);
  if (!ok)
    return Fail(folder + "/: cannot be given to " + owner.name + ": " + std::strerror(errno));
  return true;
}

bool Installer::GiveFile(const std::string& path, const std::string& shown, const Owner& owner,
                         mode_t mode) {
  const Fd fd(::open(env_.HostPath(path).c_str(),
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st;
  const bool ok = fd.ok() && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
                  (owner.uid == static_cast<uid_t>(-1) || st.st_uid == owner.uid ||
                   ::fchown(fd.get(), owner.uid, owner.gid) == 0) &&
                  (mode == 0 || ::fchmod(fd.get(), mode) == 0);
  const int error = fd.ok() && !S_ISREG(st.st_mode) ? EINVAL : errno;
  if (!ok) return Fail(shown + ": cannot be given to " + owner.name + ": " + std::strerror(error));
  return true;
}

// The three variables every program of the suite needs, as shell lines; one
// not known yet is a comment telling where it comes from.
void PrintEnvironment(const std::string& root, const std::string& terminal) {
  if (root.empty()) {
    Say("  # ZULROOT and ZULEXE: as zulinst root printed them");
  } else {
    Say("  export ZULROOT=" + ShellWord(Utf8(root) + "/"));
    Say("  export ZULEXE=" + ShellWord(Utf8(root) + "/BIN/"));
  }
  if (terminal.empty()) {
    Say("  # ZULTMP: the terminal's work folder, made by zulinst terminal DIR");
  } else {
    Say("  export ZULTMP=" + ShellWord(Utf8(terminal) + "/"));
  }
}

}  // namespace zul::zulinst
