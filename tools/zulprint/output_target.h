// What a file output's path names now, and whether the print program may
// write there.
//
// A path that names nothing is created, when its folder exists: the print
// program never makes folders. A character device or a FIFO is written
// into (output_file.h). A regular file may be replaced only when it is
// empty or holds an output of the same kind (and then only when the program
// made it, output_record.h, or the user says so): for a PDF, a file that
// begins "%PDF-"; for text, a file that holds only what the text output
// writes (valid UTF-8 without control characters other than LF, FF, CR and
// TAB, and at most kMaxTextOutputBytes long). So a data file, a document
// of another kind or any binary file is never replaced. A symbolic link is
// judged by the file it leads to, and followed only when it is the user's
// own or root's: another user's link (one a member of a shared installation
// planted) is refused, whatever it leads to. A directory, a link that leads
// nowhere, and any other kind of file (a socket, a block device) are
// refused.
#ifndef ZUL_TOOLS_ZULPRINT_OUTPUT_TARGET_H_
#define ZUL_TOOLS_ZULPRINT_OUTPUT_TARGET_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/env.h"

namespace zul::print {

// Larger than any listing the text output writes (a listing of a million
// communities is about 120 MB); a larger file is not taken for one.
inline constexpr int64_t kMaxTextOutputBytes = int64_t{1} << 30;

enum class OutputKind { kPdf, kText };

enum class TargetState {
  kNew,            // nothing there: created
  kNoFolder,       // nothing there, and no folder to create it in
  kEmpty,          // an empty regular file: replaced
  kEarlierOutput,  // an earlier output of the same kind: replaced
  kDevice,         // a character device or a FIFO: written into
  kDirectory,
  kOtherContents,  // a regular file that is not an output of this kind
  kUnreadable,     // a regular file whose contents cannot be checked
  kBrokenLink,     // a symbolic link that leads nowhere
  kOtherType,      // a socket, a block device
  kForeignLink,    // a symbolic link of another user
};

TargetState ExamineTarget(Env& env, std::string_view path, OutputKind kind);

// True for the states whose target may be written.
bool MayWrite(TargetState state);

// Where a file output lands, apart from what is there now. The print
// program writes, on its own, only into the user's own folders: a folder
// the user owns, or one under a folder of `own_trees` (the user's home,
// the installation, the terminal's work folder); and never a dot file (a
// final name beginning with "."), such as a shell's start-up file. Only a
// name the user typed may go elsewhere.
enum class Place { kOwn, kHidden, kForeign };
Place JudgePlace(Env& env, std::string_view path, const std::vector<std::string>& own_trees);

}  // namespace zul::print

#endif  // ZUL_TOOLS_ZULPRINT_OUTPUT_TARGET_H_
