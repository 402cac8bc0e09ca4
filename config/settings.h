// Settings files: the suite's plain-text files of sections and key lines
// ("Nuri.ini", "Sessio.ini", "NuriTerm.ini"), shared by every program of the
// suite on every workstation.
//
// Format: code page 850 lines; a Ctrl-Z ends the file; everything from the
// first ";" of a line is a comment; trimming removes spaces only; "[name]"
// starts a section; "key=value" sets a key. Section and key names compare
// trimmed and upper-cased. A value in double quotes loses them when read.
// Lines may end in CR LF, a lone LF or a lone CR; the writer ends every line
// it writes with CR LF. A file saved as UTF-8 by an editor is read as the
// user meant it, converted to code page 850 (config/file_encoding.h tells
// how it is recognised); the writer writes such a file whole in code page
// 850, every line as the reader saw it.
//
// The writer never edits a file in place. Holding an exclusive advisory lock
// on the file's directory (so that concurrent writers cannot lose each
// other's keys), it writes a complete new copy under a temporary name in the
// same directory, flushes it to disk, and renames it over the settings file
// in one atomic step: readers, which take no lock, see the old file or the
// new one and never a missing or torn one. Every line that need not change
// is kept byte for byte, comments and blank lines included.
#ifndef ZUL_CONFIG_SETTINGS_H_
#define ZUL_CONFIG_SETTINGS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "config/file_encoding.h"
#include "platform/os/env.h"

namespace zul {

// Files larger than this are taken as damaged: the reader finds nothing in
// them and the writer refuses to rewrite them.
inline constexpr int64_t kMaxSettingsFileBytes = 16 * 1024 * 1024;

// How long a writer keeps trying to get the lock and to replace the file.
inline constexpr int64_t kSettingsWriteBudgetMillis = 3000;

enum class SettingsStatus : int16_t {
  kOk = 0,
  kBusy = 1,              // another writer held the lock for the whole budget
  kCannotRead = 2,        // the settings file exists but cannot be read (or is a directory)
  kTooLarge = 3,          // the settings file is larger than kMaxSettingsFileBytes
  kCannotCreateTemp = 4,  // no temporary copy could be created in the directory
  kCannotWriteTemp = 5,   // the temporary copy could not be written or flushed
  kCannotReplace = 6,     // the copy could not be renamed over the settings file
  kBadArgument = 7,       // a section, key or value holding CR, LF or Ctrl-Z
  // The copy could not be given the file's group or permissions; the file
  // is left as it was, since replacing it would shut out its group.
  kCannotKeepRights = 8,
  // Written, and now this user's: only root may give a file to another
  // owner. Its group and permissions are kept.
  kOwnerChanged = 9,
  // Written, but its folder could not be flushed to disk: until the system
  // writes it out, a power cut may bring back the old file.
  kNotFlushed = 10,
  // A symbolic link at the file's name: it is neither read nor replaced,
  // since the new file would carry the contents of any file of this
  // user's the link leads to into the settings' folder.
  kSymbolicLink = 11,
  // This user may not make files in the file's folder (the installation's
  // administrator's): no copy can be made.
  kNotPermitted = 12,
};

// True for the statuses after which the file holds what was written.
inline bool SettingsWritten(SettingsStatus status) {
  return status == SettingsStatus::kOk || status == SettingsStatus::kOwnerChanged ||
         status == SettingsStatus::kNotFlushed;
}

// A short English description of a status, for tools and logs.
const char* SettingsStatusText(SettingsStatus status);

// The value of `key` in the first `section` of `file`, or "" when the file
// cannot be read or the section or key is missing.
std::string ReadSetting(Env& env, std::string_view file, std::string_view section,
                        std::string_view key);

// A settings file read once for several of its values (a program's start
// reads many keys of the same files). Get answers as ReadSetting would have
// at the moment of the read.
class SettingsText {
 public:
  SettingsText(Env& env, std::string_view file);
  std::string Get(std::string_view section, std::string_view key) const;

 private:
  std::string text_;  // empty when the file cannot be read
};

// Sets `key` of `section` to `value`, adding the key (and the section) when
// missing. An empty value removes every line of the key in the section; an
// empty key removes the section's header and key lines; an empty section
// removes every non-blank line. Creates the file when it does not exist.
// A file that already holds the result is not written again. The new file
// is flushed to the disk before it replaces the old one. On any failure
// the settings file is left exactly as it was and no temporary file
// remains. The file is read through no symbolic link at its name
// (kSymbolicLink), and the new one takes the rights of the file read, told
// by the descriptor it was read from.
SettingsStatus WriteSetting(Env& env, std::string_view file, std::string_view section,
                            std::string_view key, std::string_view value);

// What a settings or language file holds, for "zulini encoding" and
// "zulini convert".
struct TextFileReport {
  TextFileEncoding encoding = TextFileEncoding::kCp850;
  size_t unheld = 0;             // characters code page 850 cannot hold
  size_t first_unheld_line = 0;  // the line of the first of them, from 1
  std::string first_unheld;      // that character, in UTF-8
};

// Finds the encoding of the text before the file's Ctrl-Z. kCannotRead
// for a missing file too.
SettingsStatus InspectTextFile(Env& env, std::string_view file, TextFileReport* report);

// Rewrites a file saved as UTF-8 in code page 850, as WriteSetting writes
// (lock, complete copy, flush, rename, the file's rights kept); characters
// code page 850 cannot hold become "?". Nothing else changes: line ends,
// comments, the byte order mark left out. A file already in code page 850
// is not written.
SettingsStatus ConvertTextFile(Env& env, std::string_view file, TextFileReport* report);

}  // namespace zul

#endif  // ZUL_CONFIG_SETTINGS_H_
