// ReplaceFile: gives a file new contents in one atomic step, for every
// file a program writes whole (settings files, a terminal's state files,
// the data dictionary's entries, help and print output).
//
// The contents go to a fresh temporary file in the same folder (never one
// that exists, never through a link), the temporary file is given the old
// file's group and permission bits (and its owner where this user may give
// it) through its own descriptor, is flushed to disk, and is renamed over
// the old one; the folder is flushed after the rename. The old file's
// rights are those of the regular file at its name, never those of a
// file a symbolic link there leads to: a new file where there was none, or
// only a link, keeps what its making gave it (the umask, and the rule of a
// folder the group shares: shared_folder.h). A reader, or a program killed or a
// machine stopped half way, therefore finds the old file or the new one,
// never a missing or torn one, and once the call answers that the file is
// replaced a power cut no longer takes the new contents back. A failure
// leaves the old file as it was and no temporary file.
#ifndef ZUL_PLATFORM_OS_REPLACE_FILE_H_
#define ZUL_PLATFORM_OS_REPLACE_FILE_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/env.h"

namespace zul {

// The directory part of a suite path: everything up to its last "\" or "/"
// (included); "" for a bare name.
std::string_view DirectoryPart(std::string_view path);

// Creates a new file under a name `next_name` draws: never a file that
// exists, never through a link at the name (in a folder other users may
// write, either could have been planted there). A name taken draws another,
// up to 100 times; `*name` receives the one used. nullptr when none could
// be had or the folder refuses, with the reason in `*reason`.
std::unique_ptr<File> CreateFreshFile(Env& env, const std::function<std::string()>& next_name,
                                      std::string* name, std::string* reason);

// A name for a temporary copy in `dir`: eight random decimal digits and
// ".tmp", the shape every program of the suite gives them.
std::string TemporaryCopyName(Env& env, std::string_view dir);

// What a replacement came to.
enum class Replaced {
  kDone,          // in place and on disk, with the old file's owner, group and rights
  kOwnerChanged,  // in place and on disk with the old file's group and rights, this
                  // user's now: the owner could not be given
  kNotFlushed,    // in place, but its folder could not be flushed: a power cut may
                  // yet bring back the old file
  // The file is unchanged:
  kCannotCreate,      // no temporary file could be made beside it
  kCannotWrite,       // the contents could not be written or flushed to the temporary file
  kCannotKeepRights,  // the temporary file could not take the old file's group and rights
  kCannotRename,      // the temporary file could not be renamed over the file
};

// Whether the new contents are in place (flushed or not).
inline bool InPlace(Replaced replaced) {
  return replaced == Replaced::kDone || replaced == Replaced::kOwnerChanged ||
         replaced == Replaced::kNotFlushed;
}

// One replacement, for a writer that writes its contents bit by bit:
// Start makes the temporary file, the writer writes to file(), Commit
// puts it in place. Destroyed uncommitted, it removes the temporary file.
class FileReplacement {
 public:
  // `path` is the file to replace, `folder` the folder its name is in
  // (the one flushed); `next_name` draws the temporary file's name (by
  // default TemporaryCopyName in `folder`).
  FileReplacement(Env& env, std::string path, std::string folder,
                  std::function<std::string()> next_name = nullptr);
  // The folder is the path's own (DirectoryPart).
  explicit FileReplacement(Env& env, std::string path);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // The rights the new file is to take: those of the file the caller read
  // the old contents from, told by the very descriptor it read
  // (File::Ownership), so that nothing put at the name since lends its
  // own; nullptr when there was no file, and the new one keeps what its
  // making gave it. Without this call, Commit takes them from the regular
  // file then at the name, opened without following a link.
  void GiveRights(const FileOwnership* rights);
  // False (kCannotCreate) when no temporary file could be made; `*reason`
  // then tells why.
  bool Start(std::string* reason);
  // The temporary file and its name, between Start and Commit.
  File* file() const { return file_.get(); }
  const std::string& temporary() const { return temp_; }
  // Flushes the temporary file and puts it in place, retrying a refused
  // rename until `rename_deadline` on the Env's monotonic clock (-1: no
  // retry). `*reason` tells a failed call's reason.
  Replaced Commit(std::string* reason, int64_t rename_deadline = -1);

 private:
  // Takes into rights_ those of the regular file at path_, if any; false
  // (with the reason) when one is there whose rights cannot be learnt.
  bool RightsAtName(std::string* reason);

  Env& env_;
  std::string path_;
  std::string folder_;
  std::function<std::string()> next_name_;
  std::string temp_;
  std::unique_ptr<File> file_;
  bool rights_given_ = false;
  std::optional<FileOwnership> rights_;
};

// Replaces the file at `path`, whose name is in `folder`, with `contents`;
// `*reason` (when given) tells a failed call's reason.
Replaced ReplaceFileContents(Env& env, std::string_view path, std::string_view folder,
                             std::string_view contents, std::string* reason = nullptr,
                             int64_t rename_deadline = -1);

// True when the new contents are in place and on disk; false when the file
// could not be replaced (then it is unchanged), or when its folder could
// not be flushed after the rename (then it holds the new contents, which a
// power cut may yet take back). `*reason` (when given) then tells the
// failed call's reason.
bool ReplaceFile(Env& env, std::string_view path, std::string_view contents,
                 std::string* reason = nullptr);

}  // namespace zul

#endif  // ZUL_PLATFORM_OS_REPLACE_FILE_H_
