// The `user` command: one user of an installation set up, run as root or by
// that user. The user's terminal folder is made as `terminal` makes it and
// given to the user; the session's variables go into ~/.qorventa-profile,
// which one line added to ~/.profile reads at each login. The user's own
// files are read without following a link at their names, and written
// whole with the owner and mode they had, so a user cannot lead root into
// reading or writing a file of someone else's.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/cp850.h"
#include "platform/os/replace_file.h"
#include "tools/zulinst/host.h"
#include "tools/zulinst/installer.h"

namespace zul::zulinst {
namespace {

// The line ~/.profile reads the session's file with; the file's absence
// (removed by hand) leaves a login as it was.
constexpr char kProfileLine[] =
    "if [ -r \"$HOME/.qorventa-profile\" ]; then . \"$HOME/.qorventa-profile\"; fi";

// The group an installation root is shared through: the group of its data
// files' folder, setgid and writable by it, as zulinst root --group leaves
// it (or of the root itself, as zulinst left it before); false when it is
// not shared.
bool SharedGroup(const std::string& host_root, gid_t* gid, std::string* name) {
  const Fd root(::open(host_root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root.ok()) return false;
  const auto shared = [&](int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || (st.st_mode & S_ISGID) == 0 || (st.st_mode & S_IWGRP) == 0)
      return false;
    *gid = st.st_gid;
    *name = GroupName(st.st_gid);
    return true;
  };
  const Fd data(::openat(root.get(), "DADES", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return (data.ok() && shared(data.get())) || shared(root.get());
}

// No umask is set: the programs give every file they make in the group's
// folders the group's rights whatever the umask (shared_folder.h), and a
// login's umask 002 would open to a group every file the user makes
// anywhere else as well.
std::string ProfileSnippet(const std::string& root, const std::string& terminal) {
  return "# The suite's session, written by zulinst user and read by ~/.profile at\n"
         "# each login.\n"
         "export ZULROOT=" +
         ShellWord(root + "/") + "\nexport ZULEXE=" + ShellWord(root + "/BIN/") +
         "\nexport ZULTMP=" + ShellWord(terminal + "/") + "\n";
}

}  // namespace

bool Installer::ReadNoFollow(const std::string& path, std::string* bytes, struct stat* st) {
  const Fd fd(::open(env_.HostPath(path).c_str(),
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.ok()) return false;
  if (::fstat(fd.get(), st) != 0) return false;
  if (!S_ISREG(st->st_mode) || st->st_size > kMaxShippedFileBytes) {
    errno = S_ISREG(st->st_mode) ? EFBIG : EINVAL;
    return false;
  }
  bytes->clear();
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    bytes->append(buffer, static_cast<size_t>(got));
    if (bytes->size() > static_cast<size_t>(kMaxShippedFileBytes)) {
      errno = EFBIG;
      return false;
    }
  }
}

bool Installer::AddProfileLine(const std::string& home, const Owner* owner) {
  const std::string profile = home + "/.profile";
  const std::string shown = Utf8(profile);
  std::string old;
  struct stat st = {};
  // Read without following a link at its name: the user may put one there
  // to a file only root may read, which would then land in the new copy.
  const bool existed = ReadNoFollow(profile, &old, &st);
  if (!existed && errno != ENOENT) {
    if (errno == ELOOP || errno == EINVAL) {
      return Fail(profile + ": not a plain file (a link?); zulinst writes no file through a " +
                  "link: add this line to it yourself: " + kProfileLine);
    }
    return Fail(profile + ": cannot be read: " + std::strerror(errno));
  }
  if (existed) {
    size_t start = 0;
    while (start < old.size()) {
      size_t end = old.find('\n', start);
      if (end == std::string::npos) end = old.size();
      std::string line = old.substr(start, end - start);
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      if (line.find_first_not_of(' ') != std::string::npos &&
          line.substr(line.find_first_not_of(' ')) == kProfileLine) {
        std::printf("kept %s (reads ~/.qorventa-profile already)\n", shown.c_str());
        return true;
      }
      start = end + 1;
    }
  }
  std::string text = old;
  if (!text.empty() && text.back() != '\n') text += '\n';
  if (!text.empty()) text += '\n';
  text += std::string("# The suite's session (zulinst user)\n") + kProfileLine + "\n";
  std::string reason;
  if (!ReplaceFile(env_, profile, text, &reason))
    return Fail(profile + ": cannot be written: " + reason);
  // The new copy gets the old one's owner and mode, a new file the user's.
  Owner keep = owner != nullptr ? *owner : Owner{static_cast<uid_t>(-1), 0, "its user"};
  if (existed && owner != nullptr) {
    keep.uid = st.st_uid;
    keep.gid = st.st_gid;
  }
  if (!GiveFile(profile, profile, keep, existed ? (st.st_mode & 07777) : 0644)) return false;
  std::printf("%s %s: it reads ~/.qorventa-profile at each login\n",
              existed ? "updated" : "created", shown.c_str());
  return true;
}

bool Installer::FindUser(const std::string& name, bool as_root, Owner* owner, std::string* home) {
  const passwd* pw = ::getpwnam(name.c_str());
  if (pw == nullptr) return Fail("\"" + name + "\": no such user");
  // Each look-up answers in the same static storage: kept at once.
  *owner = Owner{pw->pw_uid, pw->pw_gid, pw->pw_name};
  const std::string host_home = pw->pw_dir;
  if (!as_root && owner->uid != ::geteuid()) {
    return Fail("zulinst user " + owner->name +
                ": only root sets up a user other than the one running it; run it as root");
  }
  if (!Utf8ToCp850(host_home, home) || host_home.empty() || host_home[0] != '/') {
    return Fail(owner->name + "'s home folder \"" + host_home + "\" cannot be used");
  }
  while (home->size() > 1 && home->back() == '/') home->pop_back();
  if (!env_.IsDirectory(*home)) {
    return Fail(*home + "/: " + owner->name + "'s home folder does not exist; make it " +
                owner->name + "'s first (mkdir, chown), or give " + owner->name +
                " another (usermod -d)");
  }
  return true;
}

bool Installer::MakeUserTerminal(const Options& options, const Owner& owner,
                                 const std::string& home, bool as_root) {
  const std::string& dir = options.dir;
  std::string reason;
  if (!CheckDevice(env_, options, &reason)) {
    std::fprintf(stderr, "zulinst: %s\n", reason.c_str());
    return false;
  }
  struct stat st;
  if (::lstat(env_.HostPath(dir).c_str(), &st) == 0 && st.st_uid != owner.uid) {
    const passwd* other = ::getpwuid(st.st_uid);
    return Fail(dir + "/: belongs to " + (other != nullptr ? other->pw_name : "another user") +
                ", not " + owner.name +
                "; a terminal's work folder must be its user's own: choose another folder");
  }
  // The folders made for it in the user's home are the user's, given as
  // each is made; those made elsewhere stay root's, as around any terminal
  // folder.
  const std::string host_prefix = env_.HostPath(home) + "/";
  const Fd fd = OpenFolder(dir, [&](int made, const std::string& host) {
    if (!as_root || !host.starts_with(host_prefix)) return true;
    if (::fchown(made, owner.uid, owner.gid) == 0) return true;
    return FailHost(host + "/: cannot be given to " + owner.name + ": " + std::strerror(errno));
  });
  if (!fd.ok() || !GiveFolder(fd.get(), dir, owner, true)) return false;
  return FillTerminal(options, fd.get(), as_root ? &owner : nullptr);
}

bool Installer::WriteProfileSnippet(const std::string& snippet, const std::string& text,
                                    const Owner& owner, bool as_root) {
  if (Kept(snippet)) {
    std::string old;
    struct stat kept;
    if (!ReadNoFollow(snippet, &old, &kept) || old != text) {
      std::printf(
          "note: %s is not what zulinst would write now; remove it and run zulinst user again "
          "to write it anew\n",
          Utf8(snippet).c_str());
    }
  } else {
    if (!WriteNew(snippet, text) ||
        !GiveFile(snippet, snippet, as_root ? owner : Owner{static_cast<uid_t>(-1), 0, owner.name},
                  0644))
      return false;
  }
  return true;
}

void Installer::NoteBashLogin(const std::string& home) {
  // bash at login reads the first of these it finds instead of ~/.profile.
  for (const char* name : {"/.bash_profile", "/.bash_login"}) {
    std::string first;
    struct stat found;
    const std::string path = home + name;
    if (::lstat(env_.HostPath(path).c_str(), &found) != 0) continue;
    if (S_ISLNK(found.st_mode)) {
      std::printf(
          "note: bash reads %s at login instead of ~/.profile; it is a link, which zulinst does "
          "not follow: make sure what it leads to reads ~/.profile\n",
          Utf8(path).c_str());
    } else if (ReadNoFollow(path, &first, &found) && first.find(".profile") == std::string::npos) {
      std::printf("note: bash reads %s at login instead of ~/.profile: add to it . ~/.profile\n",
                  Utf8(path).c_str());
    }
    break;
  }
}

int Installer::User(const Options& options) {
  const bool as_root = ::geteuid() == 0;
  Owner owner;
  std::string home;
  if (!FindUser(options.user, as_root, &owner, &home)) return kFailed;
  if (!MakeUserTerminal(options, owner, home, as_root)) return kFailed;

  gid_t gid = 0;
  std::string group_name;
  const bool shared = SharedGroup(env_.HostPath(options.root), &gid, &group_name);
  const std::string snippet = home + "/.qorventa-profile";
  const std::string text = ProfileSnippet(Utf8(options.root), Utf8(options.dir));
  if (!WriteProfileSnippet(snippet, text, owner, as_root)) return kFailed;
  if (!AddProfileLine(home, as_root ? &owner : nullptr)) return kFailed;
  NoteBashLogin(home);

  if (!env_.Exists(options.root + "/Nuri.ini")) {
    std::printf(
        "note: %s is not an installation root yet (no Nuri.ini); make it with "
        "zulinst root\n",
        Utf8(options.root).c_str());
  }
  if (shared) {
    const std::vector<gid_t> groups = GroupsOf(owner.name, owner.gid);
    if (std::find(groups.begin(), groups.end(), gid) == groups.end()) {
      std::printf(
          "note: %s is not in the group %s, which shares the installation; as root: usermod -aG "
          "%s %s\n",
          owner.name.c_str(), group_name.c_str(), group_name.c_str(), owner.name.c_str());
    }
  }
  std::printf("\n%s is set up: the next login reads the session from %s\n", owner.name.c_str(),
              Utf8(snippet).c_str());
  return kDone;
}

}  // namespace zul::zulinst
