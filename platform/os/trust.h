// Trust in what steers a program.
//
// An installation is shared by a group, and its members are each other's
// attackers. So a program only lets a file steer it (the print program it
// starts, the settings that name a server, a device or an output, its
// forms, language and help files, a terminal folder's work files) when no
// one but a trusted user can change that file: the file itself, and every
// folder above it, must belong to root, to the user the program runs as or
// to the installation's administrator (the owner of the installation's root
// folder, the account that ran zulinst root), and be writable by no group
// and no other user. This is the rule a login server's strict modes apply
// to a user's keys.
//
// Two kinds of folder are safe all the same: a root-owned folder with the
// sticky bit (as /tmp), where no one but an entry's owner can rename or
// remove that entry, so the search goes on to the entry; and a trusted
// folder that no one else may enter (no search right for its group or
// others), below which nothing can be reached by anyone else, so nothing
// below it is looked at.
//
// A file that does not exist is judged by its folder: a folder another user
// may write would let that user put the file there after the check.
//
// The fix a problem names is one its reader may make: a folder of the
// installation's that others may write gets "chmod go-w"; a folder of
// root's that others share (sticky, as /tmp, or any outside the
// installation: the system's own, as /, /srv or /home, or an office's
// shared folder) never does, as taking the others' write right away there
// would break it for them: what steers the program is kept out of it
// instead.
#ifndef ZUL_PLATFORM_OS_TRUST_H_
#define ZUL_PLATFORM_OS_TRUST_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/env.h"

namespace zul {

// The users whose files a program may trust, besides root.
struct TrustedUsers {
  uint32_t user = 0;           // the user the program runs as
  uint32_t administrator = 0;  // the installation's administrator
  // The installation's folder (one that holds its settings, Nuri.ini), an
  // absolute host path with its links resolved; "" when none is known. A
  // folder of root's outside it is the system's.
  std::string installation;
};

// The trusted users of this run: this program's user, and the owner of
// `root_dir` (a suite path; the user when empty or missing), and the
// installation's folder that `root_dir` names.
TrustedUsers TrustedUsersOf(Env& env, std::string_view root_dir);

// "" when `path` (a suite path) and every folder above it can be changed by
// trusted users only. Otherwise one line in English naming the file or
// folder at fault, its owner, group and mode, and the fix, such as
//   "/srv/nuri/BIN (owner bob, group office, mode 2775) can be changed by
//    other users: run chmod go-w '/srv/nuri/BIN' as its owner or root"
std::string UntrustedProblem(Env& env, std::string_view path, const TrustedUsers& trusted);

// As UntrustedProblem, for an entry of a folder already judged trusted:
// only the entry itself is judged (and, where it is a link, what it leads
// to), so that judging a folder's many files costs one look at each.
std::string UntrustedEntryProblem(Env& env, std::string_view path, const TrustedUsers& trusted);

}  // namespace zul

#endif  // ZUL_PLATFORM_OS_TRUST_H_
