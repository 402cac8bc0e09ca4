// Files made in a folder an office's group shares.
//
// `zulinst root --group` makes the installation's folders the group's,
// writable by it and setgid, so that every file made in them belongs to
// the group. The umask of the user who makes a file may still take the
// group's write right away (022), and one such file locks every other
// member out. So a file a program makes in a folder that is setgid and
// writable by its group is a shared file: it gets for the group the read
// and write rights its owner has, whatever the umask, as a version-control
// tool's shared repository does. It is the group's alone: a user outside
// the group gets no right to it whatever the umask (022 leaves others the
// read right), so that the office's data is read, and its lock files held,
// by its members only. A file made anywhere else (a user's own terminal
// folder, mode 700) keeps what the umask left.
#ifndef ZUL_PLATFORM_OS_SHARED_FOLDER_H_
#define ZUL_PLATFORM_OS_SHARED_FOLDER_H_

#include <sys/types.h>

#include <string>

namespace zul {

// Whether the folder holding the host path `host` is setgid and writable
// by its group.
bool InSharedFolder(const std::string& host);

// Whether a user other than the folder's owner may write the folder
// holding the host path `host` (its group or everyone has the write right),
// or it cannot be examined. There another user may have put anything at a
// name: a link, a FIFO, or a file of this user's under a second name.
bool OthersMayWriteFolderOf(const std::string& host);

// The rights to make a file at `host` with, asked as `mode`: in a shared
// folder, `mode` without any right for users outside the group, so that
// none of them may open the file even while it is being made; `mode`
// elsewhere.
mode_t ModeToMake(const std::string& host, mode_t mode);

// Gives the file open at `fd`, just made at `host`, the group's read and
// write rights matching its owner's, and none for others, when its folder
// is a shared one; does nothing otherwise. A file whose rights cannot be
// changed keeps them.
void ShareWhereShared(int fd, const std::string& host);

// open(2) with `flags` holding O_CREAT (and never O_EXCL). An existing
// file's rights are never touched: the file is first opened as it exists,
// and made with O_EXCL (and ModeToMake's rights) only where it is missing;
// a file made so is given ShareWhereShared's rights. -1 with errno as open(2) otherwise.
int OpenOrCreateShared(const std::string& host, int flags, mode_t mode);

}  // namespace zul

#endif  // ZUL_PLATFORM_OS_SHARED_FOLDER_H_
