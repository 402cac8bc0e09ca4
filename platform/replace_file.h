// ReplaceFile: gives a file new contents in one atomic step, for the small
// files a program rewrites whole (a terminal's state files).
//
// The contents go to a fresh temporary file in the same directory, are
// flushed to disk, and the temporary file is renamed over the old one; the
// directory is flushed after the rename. A reader, or a program killed half
// way, therefore finds the old file or the new one, never a missing or torn
// one, and a failure leaves the old file as it was and no temporary file.
#ifndef ZUL_PLATFORM_REPLACE_FILE_H_
#define ZUL_PLATFORM_REPLACE_FILE_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/env.h"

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

// False when the file could not be replaced (then it is unchanged), or when
// its folder could not be flushed after the rename (then it holds the new
// contents, which a power cut may yet take back); `*reason` (when given)
// then tells the failed call's reason.
bool ReplaceFile(Env& env, std::string_view path, std::string_view contents,
                 std::string* reason = nullptr);

}  // namespace zul

#endif  // ZUL_PLATFORM_REPLACE_FILE_H_
