#include "config/settings.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "config/file_encoding.h"
#include "core/text.h"
#include "platform/os/replace_file.h"

namespace zul {
namespace {

constexpr char kCtrlZ = 26;

// One line of a settings file as both the reader and the writer see it.
struct Line {
  std::string_view raw;      // the line as read, without its line end
  bool blank = false;        // nothing but spaces once the comment is cut
  bool header = false;       // first non-space character is "["
  std::string_view section;  // header: the name, trimmed
  bool key_line = false;     // not blank, not a header, holds "="
  std::string_view key;      // key line: text before the first "=", trimmed
  std::string_view value;    // key line: text after the first "=" up to the comment
};

Line Classify(std::string_view raw) {
  Line line;
  line.raw = raw;
  const std::string_view cut = raw.substr(0, raw.find(';'));
  const std::string_view text = TrimLeft(cut);
  if (TrimRight(text).empty()) {
    line.blank = true;
  } else if (text.front() == '[') {
    line.header = true;
    std::string_view name = text.substr(1);
    line.section = Trim(name.substr(0, name.find(']')));
  } else if (const size_t eq = text.find('='); eq != std::string_view::npos) {
    line.key_line = true;
    line.key = Trim(text.substr(0, eq));
    line.value = text.substr(eq + 1);
  }
  return line;
}

bool SameName(std::string_view a, std::string_view b) { return EqualsNoCase(Trim(a), Trim(b)); }

// Splits text into lines at CR LF, lone LF or lone CR; text after the last
// line end is a line too.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

enum class LoadResult { kLoaded, kMissing, kUnreadable, kTooLarge, kLink };

// Reads a whole settings file, up to its Ctrl-Z; `cut` (when given) tells
// whether a Ctrl-Z ended the text before the end of the file, and `rest`
// (when given) receives that Ctrl-Z and what follows it. The text stays as
// the file holds it, in whichever encoding.
//
// With `rights`, the file is read to be written anew: a symbolic link at
// its name is not followed (kLink), since the new file would carry the
// contents of whatever file the link leads to into the settings' folder,
// and `rights` receives the rights of the file read, from its descriptor.
LoadResult LoadRawFile(Env& env, std::string_view path, std::string* text, bool* cut = nullptr,
                       std::string* rest = nullptr, FileOwnership* rights = nullptr) {
  text->clear();
  if (cut != nullptr) *cut = false;
  if (rest != nullptr) rest->clear();
  std::unique_ptr<File> file =
      env.Open(path, rights != nullptr ? OpenMode::kReadNoFollow : OpenMode::kRead);
  if (file == nullptr) {
    if (rights != nullptr && env.LastError() == kSymbolicLinkError) return LoadResult::kLink;
    return env.Exists(path) ? LoadResult::kUnreadable : LoadResult::kMissing;
  }
  if (rights != nullptr && !file->Ownership(rights)) return LoadResult::kUnreadable;
  char buffer[64 * 1024];
  for (;;) {
    const int64_t got = file->Read(buffer, sizeof buffer);
    if (got < 0) return LoadResult::kUnreadable;
    if (got == 0) break;
    if (static_cast<int64_t>(text->size()) + got > kMaxSettingsFileBytes) {
      return LoadResult::kTooLarge;
    }
    text->append(buffer, static_cast<size_t>(got));
  }
  const size_t eof = text->find(kCtrlZ);
  if (eof != std::string::npos) {
    if (rest != nullptr) rest->assign(*text, eof);
    text->resize(eof);
    if (cut != nullptr) *cut = true;
  }
  return LoadResult::kLoaded;
}

// As LoadRawFile, with a file saved as UTF-8 by an editor turned into code
// page 850 (see config/file_encoding.h); `encoding` receives what it was.
LoadResult LoadFile(Env& env, std::string_view path, std::string* text, bool* cut = nullptr,
                    TextFileEncoding* encoding = nullptr, FileOwnership* rights = nullptr) {
  const LoadResult result = LoadRawFile(env, path, text, cut, nullptr, rights);
  TextFileEncoding found = TextFileEncoding::kCp850;
  if (result == LoadResult::kLoaded) *text = FileTextAsCp850(*text, &found);
  if (encoding != nullptr) *encoding = found;
  return result;
}

// The directory part of a path: everything up to its last ":", "\" or "/".
std::string_view DirectoryOf(std::string_view path) {
  const size_t last = path.find_last_of(":\\/");
  return last == std::string_view::npos ? std::string_view() : path.substr(0, last + 1);
}

// The new contents of a settings file after one write.
std::string RewriteSettings(std::string_view old_text, std::string_view section,
                            std::string_view key, std::string_view value) {
  std::string out;
  bool in_section = false;
  bool ever_entered = false;
  bool key_written = false;
  // Blank and comment lines not yet copied: a key added at the end of a
  // section lands before the blank lines that separate it from the next one.
  std::vector<std::string_view> held_back;

  auto put = [&out](std::string_view text) {
    out.append(text);
    out.append("\r\n");
  };
  auto write_pending_key = [&] {
    if (!key_written && !section.empty() && !key.empty() && !value.empty()) {
      if (!ever_entered) put("[" + std::string(section) + "]");
      put(std::string(key) + "=" + std::string(value));
    }
    key_written = true;
  };
  auto flush_held_back = [&] {
    for (std::string_view held : held_back) put(held);
    held_back.clear();
  };

  for (std::string_view raw : SplitLines(old_text)) {
    const Line line = Classify(raw);
    if (line.blank) {
      held_back.push_back(raw);
      continue;
    }
    bool pending_first = false;
    bool drop = false;
    std::string rebuilt;
    std::string_view written = raw;
    if (section.empty()) {
      drop = true;
    } else if (!in_section && line.header && SameName(line.section, section)) {
      in_section = true;
      ever_entered = true;
      drop = key.empty();
    } else if (in_section && line.header) {
      pending_first = true;
      in_section = false;
    } else if (in_section && line.key_line && (key.empty() || SameName(line.key, key))) {
      rebuilt = std::string(raw.substr(0, raw.find('=') + 1)) + std::string(value);
      written = rebuilt;
      key_written = true;
      drop = key.empty() || value.empty();
    }
    if (pending_first) write_pending_key();
    flush_held_back();
    if (!drop) put(written);
  }
  write_pending_key();
  flush_held_back();
  return out;
}

bool HasLineBreak(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\x1a", 3)) != std::string_view::npos;
}

// True for a name of the shape of the writer's temporary copies: eight
// decimal digits and ".tmp".
bool IsTemporaryName(std::string_view name) {
  if (name.size() != 12 || name.substr(8) != ".tmp") return false;
  for (size_t i = 0; i < 8; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

// Removes the temporary copies that writers killed half way (or cut off by
// a power cut) left in `dir`. Every settings writer makes its copy while it
// holds the folder's lock, as the caller does now, and renames or removes it
// before letting go; other writers of copies of this shape (a terminal's
// state files, programs that take no lock) hold theirs for milliseconds.
// So a copy older than kLeftoverAgeMillis belongs to no live writer.
void RemoveLeftoverTemporaries(Env& env, std::string_view dir) {
  constexpr int64_t kLeftoverAgeMillis = 10 * 60 * 1000;
  std::vector<std::string> names;
  if (!env.ListDirectory(dir.empty() ? std::string_view(".") : dir, &names)) return;
  const int64_t now = env.WallClockMillis();
  for (const std::string& name : names) {
    if (!IsTemporaryName(name)) continue;
    const std::string path = std::string(dir) + name;
    FileStamp stamp;
    if (env.TypeOf(path, false) != FileType::kRegular || !env.Stamp(path, &stamp)) continue;
    if (now - stamp.modified_ns / 1000000 >= kLeftoverAgeMillis) env.Delete(path);
  }
}

// Takes the lock on the directory of the settings files, waiting for
// another writer until `deadline`.
SettingsStatus LockDirectory(Env& env, std::string_view dir, int64_t deadline,
                             std::unique_ptr<FileLock>* lock) {
  while ((*lock = env.TryLock(dir)) == nullptr) {
    if (!env.IsDirectory(dir)) return SettingsStatus::kCannotCreateTemp;
    if (env.MonotonicMillis() >= deadline) return SettingsStatus::kBusy;
    env.SleepMillis(20);
  }
  return SettingsStatus::kOk;
}

// Puts `new_text` in place of the file (replace_file.h): a complete copy,
// given `rights` (those of the file read, nullptr for a new file), flushed,
// renamed over it in one step, a rename that another program's open file
// refuses tried again until `deadline`.
SettingsStatus ReplaceSettingsFile(Env& env, std::string_view file, std::string_view dir,
                                   std::string_view new_text, const FileOwnership* rights,
                                   int64_t deadline) {
  RemoveLeftoverTemporaries(env, dir);
  FileReplacement replacement(env, std::string(file), std::string(dir));
  replacement.GiveRights(rights);
  std::string reason;
  if (!replacement.Start(&reason)) {
    // The folder is another's (the installation's administrator's) and
    // this user may not make files in it: told as such, for it is whom to
    // ask that the user needs to know.
    return reason == std::strerror(EACCES) ? SettingsStatus::kNotPermitted
                                           : SettingsStatus::kCannotCreateTemp;
  }
  if (!replacement.file()->Write(new_text)) return SettingsStatus::kCannotWriteTemp;
  switch (replacement.Commit(&reason, deadline)) {
    case Replaced::kDone:
      return SettingsStatus::kOk;
    case Replaced::kOwnerChanged:
      return SettingsStatus::kOwnerChanged;
    case Replaced::kNotFlushed:
      return SettingsStatus::kNotFlushed;
    case Replaced::kCannotCreate:
      return SettingsStatus::kCannotCreateTemp;
    case Replaced::kCannotWrite:
      return SettingsStatus::kCannotWriteTemp;
    case Replaced::kCannotKeepRights:
      return SettingsStatus::kCannotKeepRights;
    case Replaced::kCannotRename:
      break;
  }
  return SettingsStatus::kCannotReplace;
}

// What a file to inspect or convert gives when it cannot be read: it must
// be there.
SettingsStatus StatusOfExisting(LoadResult loaded) {
  switch (loaded) {
    case LoadResult::kLoaded:
      return SettingsStatus::kOk;
    case LoadResult::kMissing:
    case LoadResult::kUnreadable:
      break;
    case LoadResult::kTooLarge:
      return SettingsStatus::kTooLarge;
    case LoadResult::kLink:
      return SettingsStatus::kSymbolicLink;
  }
  return SettingsStatus::kCannotRead;
}

// Tells `text`'s encoding and, for UTF-8, what code page 850 cannot hold of
// it; gives its code page 850 text then (empty for a code page 850 file).
Cp850Text Inspect(std::string_view text, TextFileReport* report) {
  report->encoding = DetectTextFileEncoding(text);
  if (report->encoding == TextFileEncoding::kCp850) return Cp850Text();
  Cp850Text converted = Utf8FileToCp850(text);
  report->unheld = converted.unheld;
  report->first_unheld_line = converted.first_line;
  report->first_unheld = converted.first;
  return converted;
}

}  // namespace

const char* SettingsStatusText(SettingsStatus status) {
  switch (status) {
    case SettingsStatus::kOk:
      return "updated";
    case SettingsStatus::kBusy:
      return "another program kept the file locked";
    case SettingsStatus::kCannotRead:
      return "the file cannot be read";
    case SettingsStatus::kTooLarge:
      return "the file is too large to be a settings file";
    case SettingsStatus::kCannotCreateTemp:
      return "no temporary copy can be created in its directory";
    case SettingsStatus::kCannotWriteTemp:
      return "the temporary copy cannot be written";
    case SettingsStatus::kCannotReplace:
      return "the file cannot be replaced";
    case SettingsStatus::kBadArgument:
      return "a line break or Ctrl-Z cannot be stored";
    case SettingsStatus::kCannotKeepRights:
      return "its group and permissions cannot be given to the new copy (only a member of the "
             "file's group may write it)";
    case SettingsStatus::kOwnerChanged:
      return "updated; it now belongs to this user, since only root may give it another owner "
             "(its group and permissions are kept)";
    case SettingsStatus::kNotFlushed:
      return "updated, but its folder could not be flushed to disk: a power cut may yet bring "
             "back the old file";
    case SettingsStatus::kSymbolicLink:
      return "a symbolic link: it is not written through";
    case SettingsStatus::kNotPermitted:
      return "permission denied: this user may not make files in its folder";
  }
  return "unknown failure";
}

std::string ReadSetting(Env& env, std::string_view file, std::string_view section,
                        std::string_view key) {
  return SettingsText(env, file).Get(section, key);
}

SettingsText::SettingsText(Env& env, std::string_view file) {
  if (LoadFile(env, file, &text_) != LoadResult::kLoaded) text_.clear();
}

std::string SettingsText::Get(std::string_view section, std::string_view key) const {
  bool in_section = false;
  std::string value;
  for (std::string_view raw : SplitLines(text_)) {
    const Line line = Classify(raw);
    if (line.blank) continue;
    if (!in_section) {
      in_section = line.header && SameName(line.section, section);
      continue;
    }
    if (line.header) break;  // only the first occurrence of the section counts
    if (line.key_line && SameName(line.key, key)) {
      value = std::string(line.value);
      break;
    }
  }
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

SettingsStatus WriteSetting(Env& env, std::string_view file, std::string_view section,
                            std::string_view key, std::string_view value) {
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) {
    return SettingsStatus::kBadArgument;
  }
  const std::string_view dir = DirectoryOf(file);
  const int64_t deadline = env.MonotonicMillis() + kSettingsWriteBudgetMillis;
  std::unique_ptr<FileLock> lock;
  if (const SettingsStatus locked = LockDirectory(env, dir, deadline, &lock);
      locked != SettingsStatus::kOk) {
    return locked;
  }

  std::string old_text;
  bool cut = false;
  TextFileEncoding encoding = TextFileEncoding::kCp850;
  FileOwnership rights;
  const LoadResult loaded = LoadFile(env, file, &old_text, &cut, &encoding, &rights);
  switch (loaded) {
    case LoadResult::kLoaded:
    case LoadResult::kMissing:
      break;
    case LoadResult::kUnreadable:
      return SettingsStatus::kCannotRead;
    case LoadResult::kTooLarge:
      return SettingsStatus::kTooLarge;
    case LoadResult::kLink:
      return SettingsStatus::kSymbolicLink;
  }
  const std::string new_text = RewriteSettings(old_text, section, key, value);
  // A file that already holds these very bytes is left alone: every start
  // of a module writes the session's menu name, and rewriting the same bytes
  // would cost two flushes to the disk before the first form for nothing.
  // A file saved as UTF-8 is written whole in code page 850 even then: the
  // suite's files stay in its code page, and a file of two encodings could
  // be read by neither rule.
  if (loaded == LoadResult::kLoaded && !cut && encoding == TextFileEncoding::kCp850 &&
      new_text == old_text) {
    return SettingsStatus::kOk;
  }
  return ReplaceSettingsFile(env, file, dir, new_text,
                             loaded == LoadResult::kLoaded ? &rights : nullptr, deadline);
}

SettingsStatus InspectTextFile(Env& env, std::string_view file, TextFileReport* report) {
  *report = TextFileReport();
  std::string text;
  if (const SettingsStatus status = StatusOfExisting(LoadRawFile(env, file, &text));
      status != SettingsStatus::kOk) {
    return status;
  }
  Inspect(text, report);
  return SettingsStatus::kOk;
}

SettingsStatus ConvertTextFile(Env& env, std::string_view file, TextFileReport* report) {
  *report = TextFileReport();
  const std::string_view dir = DirectoryOf(file);
  const int64_t deadline = env.MonotonicMillis() + kSettingsWriteBudgetMillis;
  std::unique_ptr<FileLock> lock;
  if (const SettingsStatus locked = LockDirectory(env, dir, deadline, &lock);
      locked != SettingsStatus::kOk) {
    return locked;
  }
  std::string text, rest;
  bool cut = false;
  FileOwnership rights;
  if (const SettingsStatus status =
          StatusOfExisting(LoadRawFile(env, file, &text, &cut, &rest, &rights));
      status != SettingsStatus::kOk) {
    return status;
  }
  const Cp850Text converted = Inspect(text, report);
  if (report->encoding == TextFileEncoding::kCp850) return SettingsStatus::kOk;
  // Only the encoding changes: line ends, comments, blank lines, and the
  // Ctrl-Z with whatever follows it, stay as they are.
  return ReplaceSettingsFile(env, file, dir, converted.text + rest, &rights, deadline);
}

}  // namespace zul
