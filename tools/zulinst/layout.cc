// The installation's folders, walked through descriptors, and the rights
// they and their files are given.
//
// A member of the installation's group may have put a link, a FIFO or a
// file of its own anywhere the group could write before: every folder is
// opened from the one above it without following a link, every file
// examined and changed through a descriptor only while it is still the
// file examined, and what is not as it should be is told and left alone.
// The root is mended first, so that once no member may write it none can
// put a link in the place of a folder below it.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/cp850.h"
#include "core/text.h"
#include "tools/zulinst/host.h"
#include "tools/zulinst/installer.h"

namespace zul::zulinst {
namespace {

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// "owner bob, group office, mode 2775"
std::string RightsText(uid_t uid, gid_t gid, mode_t mode) {
  return "owner " + UserNameOf(uid) + ", group " + GroupNameOf(gid) + ", mode " + ModeText(mode);
}

bool InGroup(uid_t uid, gid_t gid) {
  const passwd* pw = ::getpwuid(uid);
  if (pw == nullptr) return false;
  const std::vector<gid_t> groups = LoginGroupsOf(pw->pw_name, pw->pw_gid);
  return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

// What a kind of file is called in a report.
std::string KindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISDIR(mode)) return "a folder";
  return "a file";
}

// The name of an insert log the programs wrote at the root before the log
// had a folder of its own: db.log and its rotations db.log.N.
bool IsInsertLogName(const std::string& name) {
  if (name == "db.log") return true;
  if (!name.starts_with("db.log.") || name.size() == 7) return false;
  return std::all_of(name.begin() + 7, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

Fd Installer::OpenFolder(const std::string& path, const MadeHook& on_made) {
  const std::string host = env_.HostPath(path);
  Fd fd(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.ok()) {
    FailHost("/: cannot be opened: " + std::string(std::strerror(errno)));
    return Fd();
  }
  std::string at;
  bool below_made = false;
  size_t start = 0;
  while (start < host.size()) {
    size_t end = host.find('/', start);
    if (end == std::string::npos) end = host.size();
    const std::string name = host.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    at += "/" + name;
    const bool last = host.find_first_not_of('/', start - 1) == std::string::npos;
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (last || below_made ? O_NOFOLLOW : 0);
    Fd next(::openat(fd.get(), name.c_str(), flags));
    bool made = false;
    if (!next.ok() && errno == ENOENT) {
      if (::mkdirat(fd.get(), name.c_str(), 0777) == 0) {
        made = below_made = true;
        created_.insert(at);
        Say("created " + at + "/");
      } else if (errno != EEXIST) {
        FailHost(at + "/: cannot be created: " + std::strerror(errno));
        return Fd();
      }
      next = Fd(::openat(fd.get(), name.c_str(), flags | O_NOFOLLOW));
    }
    if (!next.ok()) {
      struct stat st;
      const int error = errno;
      if ((error == ELOOP || error == ENOTDIR) &&
          ::fstatat(fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        FailHost(
            at + ": " + KindOf(st.st_mode) + ", not a folder" +
            (S_ISLNK(st.st_mode) ? "; zulinst follows no link here: name the folder itself" : ""));
      } else {
        FailHost(at + "/: cannot be opened: " + std::strerror(error));
      }
      return Fd();
    }
    if (made && on_made && !on_made(next.get(), at)) return Fd();
    fd = std::move(next);
  }
  return fd;
}

Fd Installer::ChildFolder(int dir_fd, const std::string& dir, const char* name, mode_t mode) {
  const std::string path = dir + "/" + name;
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  Fd fd(::openat(dir_fd, name, flags));
  if (!fd.ok() && errno == ENOENT) {
    if (::mkdirat(dir_fd, name, mode) == 0) {
      Created(path + "/");
      created_.insert(path);
    } else if (errno != EEXIST) {
      Fail(path + "/: cannot be created: " + std::strerror(errno));
      left_alone_ = true;
      return Fd();
    }
    fd = Fd(::openat(dir_fd, name, flags));
  }
  if (!fd.ok()) {
    const int error = errno;
    struct stat st;
    if ((error == ELOOP || error == ENOTDIR) &&
        ::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      LeftAlone(path,
                KindOf(st.st_mode) + " (" + RightsText(st.st_uid, st.st_gid, st.st_mode) +
                    ") where the folder should be",
                "remove it (as root: rm " + ShellWord(Utf8(path)) +
                    "), then run zulinst root again to make the folder");
    } else {
      Fail(path + "/: cannot be opened: " + std::strerror(error));
      left_alone_ = true;
    }
  }
  return fd;
}

void Installer::LeftAlone(const std::string& path, const std::string& what,
                          const std::string& fix) {
  left_alone_ = true;
  if (!told_.insert(path).second) return;
  FailHost(Utf8(path) + ": left alone: " + what + "; " + fix);
}

bool Installer::ExpectedOwner(uid_t uid) const {
  return uid == 0 || uid == admin_ ||
         (members_ != static_cast<gid_t>(-1) && InGroup(uid, members_));
}

bool Installer::FolderRights(Keeper keeper, const struct stat& st, uid_t* uid, gid_t* gid,
                             mode_t* mode) {
  *uid = admin_;
  *gid = group_;
  if (keeper == Keeper::kAdministrator) {
    *mode = 0755;
    return true;
  }
  // Without a group named, the group's folders keep what they have: an
  // installation shared before stays shared. The data are the group's
  // alone: a user outside it may not list, open or lock a file there.
  *mode = 02770;
  (void)st;
  return group_ != static_cast<gid_t>(-1);
}

mode_t Installer::RootMode(const struct stat& st) const {
  // Shared by a group, the installation is its members' alone: a user
  // outside the group may not enter it, so neither read its settings,
  // forms and help nor reach a file of the group's folders. Without a
  // group named, a root already closed to others stays closed.
  const bool closed = group_ != static_cast<gid_t>(-1) || (st.st_mode & S_IRWXO) == 0;
  return closed ? 0750 : 0755;
}

bool Installer::FileRights(Keeper keeper, const struct stat& st, uid_t* uid, gid_t* gid,
                           mode_t* mode) {
  const mode_t now = st.st_mode & 07777;
  *gid = group_;
  if (keeper == Keeper::kAdministrator) {
    *uid = admin_;
    *mode = 0644 | ((now & S_IXUSR) != 0 ? 0111 : 0);
    return true;
  }
  // A member's data file stays the member's; the group may read and write
  // it where its owner may, and no one outside the group may open it.
  *uid = static_cast<uid_t>(-1);
  *mode = (now | S_IRGRP | ((now & S_IWUSR) != 0 ? S_IWGRP : 0)) & ~static_cast<mode_t>(S_IRWXO);
  return group_ != static_cast<gid_t>(-1);
}

bool Installer::Settle(int fd, const std::string& path, const struct stat& st, uid_t uid, gid_t gid,
                       mode_t mode) {
  const bool owner = uid != static_cast<uid_t>(-1) && st.st_uid != uid;
  const bool group = gid != static_cast<gid_t>(-1) && st.st_gid != gid;
  if (!owner && !group && (st.st_mode & 07777) == mode) return true;
  const std::string shown = Utf8(path);
  // A change of owner or group may take the setgid bit away: the mode is
  // given after it, always.
  if ((owner || group) && ::fchown(fd, owner ? uid : static_cast<uid_t>(-1),
                                   group ? gid : static_cast<gid_t>(-1)) != 0) {
    const int error = errno;
    LeftAlone(path, RightsText(st.st_uid, st.st_gid, st.st_mode) + ", " + std::strerror(error),
              error == EPERM ? "only root can give it: run as root chown " +
                                   UserNameOf(owner ? uid : st.st_uid) +
                                   (group ? ":" + GroupNameOf(gid) : std::string()) + " " +
                                   ShellWord(shown) + ", or zulinst root again as root"
                             : "mend it by hand");
    return false;
  }
  if (::fchmod(fd, mode) != 0) {
    const int error = errno;
    LeftAlone(path, RightsText(st.st_uid, st.st_gid, st.st_mode) + ", " + std::strerror(error),
              "run as root chmod " + ModeText(mode) + " " + ShellWord(shown));
    return false;
  }
  if (told_changes_ && created_.count(path) == 0) {
    const uid_t new_uid = owner ? uid : st.st_uid;
    Say("mended " + shown + ": " + RightsText(new_uid, group ? gid : st.st_gid, mode) + " (was " +
        RightsText(st.st_uid, st.st_gid, st.st_mode) + ")" +
        (owner && S_ISREG(st.st_mode)
             ? "; it was another user's: check what it holds before the programs use it"
             : ""));
  }
  return true;
}

void Installer::MendEntries(int dir_fd, const std::string& dir, Keeper keeper, bool is_root,
                            bool in_bin) {
  // A descriptor of its own for the listing: reading moves its offset.
  const int list_fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = list_fd < 0 ? nullptr : ::fdopendir(list_fd);
  if (listing == nullptr) {
    if (list_fd >= 0) ::close(list_fd);
    Fail(dir + "/: cannot be read: " + std::strerror(errno));
    left_alone_ = true;
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(listing);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string suite_name;
    if (!Utf8ToCp850(name, &suite_name)) suite_name = ShowControls(name);
    const std::string path = dir + "/" + suite_name;
    struct stat st;
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const std::string rights = " (" + RightsText(st.st_uid, st.st_gid, st.st_mode) + ")";
    const std::string remove = "remove it (as root: rm " + ShellWord(Utf8(path)) + ")";
    if (S_ISDIR(st.st_mode)) {
      // The installation's own folders are mended on their own; another
      // folder in the root is a terminal's, or none of zulinst's business.
      if (is_root && sound_.count(name) == 0 && name != "AJUDA") {
        CloseTerminalFolder(dir_fd, path, name.c_str());
      }
      continue;
    }
    if (is_root && IsInsertLogName(name)) continue;
    if (S_ISLNK(st.st_mode)) {
      // zulinst's own links (the print program's) are the administrator's.
      if (st.st_uid != 0 && st.st_uid != admin_)
        LeftAlone(path, "a symbolic link" + rights, remove + ", then run zulinst root again");
      continue;
    }
    if (!S_ISREG(st.st_mode)) {
      LeftAlone(path, KindOf(st.st_mode) + rights, remove);
      continue;
    }
    // Another name of the same file elsewhere could be a file of the
    // system's: its rights are not the installation's to change.
    if (st.st_nlink > 1) {
      LeftAlone(path, "a file with other names elsewhere (hard links)" + rights,
                remove + ", and put a copy of it in its place");
      continue;
    }
    if (!ExpectedOwner(st.st_uid)) {
      LeftAlone(path, "a file of a user outside the installation" + rights, remove);
      continue;
    }
    // zulinst puts no program of its own in BIN but a link: a member's file
    // there is no one's to run.
    if (in_bin && st.st_uid != 0 && st.st_uid != admin_) {
      LeftAlone(path, "a program another user put there" + rights,
                remove + ", then run zulinst root again to link the print program");
      continue;
    }
    uid_t uid;
    gid_t gid;
    mode_t mode;
    if (!FileRights(keeper, st, &uid, &gid, &mode)) continue;
    if ((uid == static_cast<uid_t>(-1) || st.st_uid == uid) &&
        (gid == static_cast<gid_t>(-1) || st.st_gid == gid) && (st.st_mode & 07777) == mode)
      continue;
    // Opened without following a link or waiting on a FIFO, and changed
    // only when it is still the file examined.
    Fd fd(
        ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened;
    if (!fd.ok() || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        opened.st_ino != st.st_ino || opened.st_dev != st.st_dev || opened.st_nlink > 1) {
      LeftAlone(path,
                "cannot be opened as the file it was" + rights +
                    (fd.ok() ? std::string() : std::string(", ") + std::strerror(errno)),
                "mend it as root, then run zulinst root again");
      continue;
    }
    Settle(fd.get(), path, opened, uid, gid, mode);
  }
}

void Installer::MoveInsertLogs(int root_fd, const std::string& root, int log_fd) {
  const int list_fd = ::openat(root_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = list_fd < 0 ? nullptr : ::fdopendir(list_fd);
  if (listing == nullptr) {
    if (list_fd >= 0) ::close(list_fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    if (IsInsertLogName(entry->d_name)) names.push_back(entry->d_name);
  }
  ::closedir(listing);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = root + "/" + name;
    struct stat st;
    if (::fstatat(root_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode)) {
      LeftAlone(path,
                KindOf(st.st_mode) + " (" + RightsText(st.st_uid, st.st_gid, st.st_mode) + ")",
                "remove it (as root: rm " + ShellWord(Utf8(path)) + ")");
      continue;
    }
    // Never over a log of the same name: the group may have written one.
    if (::renameat2(root_fd, name.c_str(), log_fd, name.c_str(), RENAME_NOREPLACE) != 0) {
      LeftAlone(path, std::string("cannot be moved into REGISTRE: ") + std::strerror(errno),
                "move it by hand");
      continue;
    }
    Say("moved " + Utf8(path) + " to " + Utf8(root) + "/REGISTRE/" + name);
  }
}

void Installer::CloseTerminalFolder(int dir_fd, const std::string& path, const char* name) {
  Fd fd(::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!fd.ok() || ::fstat(fd.get(), &st) != 0) return;
  struct stat file;
  if (::fstatat(fd.get(), "Sessio.ini", &file, AT_SYMLINK_NOFOLLOW) != 0 &&
      ::fstatat(fd.get(), "NuriTerm.ini", &file, AT_SYMLINK_NOFOLLOW) != 0)
    return;
  if ((st.st_mode & 07777) == S_IRWXU) return;
  if (::fchmod(fd.get(), S_IRWXU) != 0) {
    LeftAlone(path,
              "a terminal's work folder others may enter (" +
                  RightsText(st.st_uid, st.st_gid, st.st_mode) + ")",
              "run as root chmod 700 " + ShellWord(Utf8(path)));
    return;
  }
  if (told_changes_)
    Say(Utf8(path) + "/: its user's own now (mode 700), as a terminal's work folder must be");
}

void Installer::MendInstallation(int root_fd, const std::string& root, bool told) {
  told_changes_ = told;
  struct stat st;
  uid_t uid;
  gid_t gid;
  mode_t mode;
  if (::fstat(root_fd, &st) == 0 && FolderRights(Keeper::kAdministrator, st, &uid, &gid, &mode))
    Settle(root_fd, root, st, uid, gid, RootMode(st));
  // The root first: once no member may write it, none can put a link in
  // the place of a folder below it, and the paths the files are written by
  // lead where they did.
  struct Part {
    const char* name;
    Keeper keeper;
  };
  constexpr Part kParts[] = {
      {"BIN", Keeper::kAdministrator},    {"FORMS", Keeper::kAdministrator},
      {"LOCALE", Keeper::kAdministrator}, {"AJUDA", Keeper::kAdministrator},
      {"ddf", Keeper::kAdministrator},    {"DADES", Keeper::kGroup},
      {"REGISTRE", Keeper::kGroup},
  };
  sound_.clear();
  gid_t data_group = static_cast<gid_t>(-1);
  mode_t data_mode = 0;
  for (const Part& part : kParts) {
    const std::string path = root + "/" + part.name;
    Fd fd = ChildFolder(root_fd, root, part.name, 0755);
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0) continue;
    sound_.insert(part.name);
    if (FolderRights(part.keeper, st, &uid, &gid, &mode)) {
      Settle(fd.get(), path, st, uid, gid, mode);
    } else if (std::string(part.name) == "DADES" &&
               (st.st_mode & (S_ISGID | S_IWGRP)) == static_cast<mode_t>(S_ISGID | S_IWGRP)) {
      data_group = st.st_gid;
      data_mode = st.st_mode & 07777;
    } else if (std::string(part.name) == "REGISTRE" && data_group != static_cast<gid_t>(-1) &&
               created_.count(path) != 0) {
      // No group named, on an installation shared before: the insert log
      // is the data files' group's, as the data files are, with their
      // folder's rights.
      Settle(fd.get(), path, st, static_cast<uid_t>(-1), data_group, data_mode);
    }
    if (std::string(part.name) == "REGISTRE") MoveInsertLogs(root_fd, root, fd.get());
    MendEntries(fd.get(), path, part.keeper, false, std::string(part.name) == "BIN");
    if (std::string(part.name) != "AJUDA") continue;
    for (const char* language : kLanguages) {
      const std::string sub = path + "/" + language;
      Fd language_fd = ChildFolder(fd.get(), path, language, 0755);
      if (!language_fd.ok() || ::fstat(language_fd.get(), &st) != 0) continue;
      sound_.insert(std::string("AJUDA/") + language);
      Settle(language_fd.get(), sub, st, admin_, group_, 0755);
      MendEntries(language_fd.get(), sub, Keeper::kAdministrator, false, false);
    }
  }
  MendEntries(root_fd, root, Keeper::kAdministrator, true, false);
}

}  // namespace zul::zulinst
