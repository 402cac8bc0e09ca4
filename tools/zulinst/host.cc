#include "tools/zulinst/host.h"

#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstdio>

#include "core/text.h"

namespace zul::zulinst {

std::string ShellWord(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string NamedUser(uid_t uid) {
  // A name the system does not know comes back as the number itself.
  const std::string number = std::to_string(uid);
  const std::string name = UserNameOf(uid);
  return (name == number ? "another user" : name) + " (" + number + ")";
}

namespace {

// Whether `who` may search the folder `st` describes: the owner's right
// for its owner, the group's for a member of its group, the others' else;
// root passes everywhere.
bool MaySearch(const struct stat& st, const Passer& who) {
  if (!who.is_group && who.uid == 0) return true;
  if (!who.is_group && st.st_uid == who.uid) return (st.st_mode & S_IXUSR) != 0;
  if (std::find(who.groups.begin(), who.groups.end(), st.st_gid) != who.groups.end())
    return (st.st_mode & S_IXGRP) != 0;
  return (st.st_mode & S_IXOTH) != 0;
}

// The folders from / down to `path`, each as a path of its own.
std::vector<std::string> FoldersOnTheWay(const std::string& path) {
  std::vector<std::string> folders = {"/"};
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    folders.push_back(path.substr(0, at));
  }
  if (path.size() > 1) folders.push_back(path);
  return folders;
}

}  // namespace

bool ClosedFolder(const std::string& path, const Passer& who, std::string* folder,
                  std::string* why) {
  // As written, each folder is the one a link there leads to: the rights
  // that count are the folder's. As resolved, the folders a link leads
  // through are on the way too.
  std::vector<std::string> written = FoldersOnTheWay(path);
  std::string deepest = "/";
  for (const std::string& at : written) {
    struct stat st;
    if (::stat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) break;
    deepest = at;
  }
  char resolved[PATH_MAX];
  if (::realpath(deepest.c_str(), resolved) != nullptr) {
    for (const std::string& at : FoldersOnTheWay(resolved)) written.push_back(at);
  }
  for (const std::string& at : written) {
    struct stat st;
    if (::stat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (MaySearch(st, who)) continue;
    // An access list may let through whom the mode does not: the system
    // judges it, not this check.
    if (::getxattr(at.c_str(), "system.posix_acl_access", nullptr, 0) > 0) continue;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    *folder = at;
    *why = at + " (owner " + UserNameOf(st.st_uid) + ", group " + GroupNameOf(st.st_gid) +
           ", mode " + mode + "): no search right (x) for " + who.name;
    return true;
  }
  return false;
}

namespace {

void Line(std::FILE* to, const std::string& utf8) {
  const std::string shown = ShowControls(utf8) + "\n";
  std::fwrite(shown.data(), 1, shown.size(), to);
}

}  // namespace

void Say(const std::string& line) { Line(stdout, line); }

bool Fail(const std::string& message) { return FailHost(Utf8(message)); }

bool FailHost(const std::string& message) {
  Line(stderr, "zulinst: " + message);
  return false;
}

}  // namespace zul::zulinst
