// zulini: reads and writes the suite's settings files from scripts.
//
//   zulini get FILE SECTION KEY        prints the value; exit 1 when empty
//   zulini set FILE SECTION KEY VALUE  sets, adds or removes a key; exit 2 on failure
//   zulini encoding FILE               which encoding the file is in
//   zulini convert FILE                rewrites a file saved as UTF-8 in code page 850
//
// Arguments and output are UTF-8; the files hold code page 850, or UTF-8
// when an editor saved them so (config/file_encoding.h).
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/company_name.h"
#include "config/settings.h"
#include "core/command_line.h"
#include "core/cp850.h"
#include "core/text.h"
#include "core/version.h"
#include "platform/os/posix_env.h"
#include "platform/os/replace_file.h"

namespace {

// Printed only for a sole --help or -h; it is the one place that lists all four commands.
constexpr char kUsage[] =
    "usage: zulini get FILE SECTION KEY\n"
    "       zulini set FILE SECTION KEY VALUE\n"
    "       zulini encoding FILE\n"
    "       zulini convert FILE\n"
    "\n"
    "get prints the value of KEY in SECTION of the settings file FILE and exits 0;\n"
    "    when the value is empty (missing file, section or key) it prints nothing\n"
    "    and exits 1.\n"
    "set writes KEY=VALUE into SECTION, adding the key and the section when\n"
    "    missing. An empty VALUE removes the key, an empty KEY the whole section,\n"
    "    an empty SECTION every line but blank and comment lines. Exits 0 when the\n"
    "    file was updated, 2 with a message when it was left as it was; a FILE\n"
    "    that is a symbolic link is neither read nor replaced. The\n"
    "    company's name (Empresa Nom) may have at most 83 characters, the room\n"
    "    the page header leaves beside the page number.\n"
    "encoding prints the encoding of a settings or language file: \"code page\n"
    "    850\", the suite's own, or \"UTF-8\" when an editor saved it so (valid\n"
    "    UTF-8 holding at least one multi-byte sequence), with the characters\n"
    "    that code page 850 cannot hold, which the programs read as \"?\".\n"
    "convert rewrites a file saved as UTF-8 in code page 850, all at once and\n"
    "    keeping its owner and rights; nothing else in it changes. A file\n"
    "    already in code page 850 is left as it is. Exits 0 when done, 2 with a\n"
    "    message when the file was left as it was.\n"
    "\n"
    "Arguments and output are UTF-8; the file is kept in code page 850, and a\n"
    "character that code page 850 cannot hold is refused. A file saved as\n"
    "UTF-8 is read as such, and set writes it back whole in code page 850.\n"
    "zulini --version prints the version.\n";

// The characters of a UTF-8 file that code page 850 cannot hold.
std::string UnheldNote(const zul::TextFileReport& report) {
  // Callers test unheld before calling, so this empty result is only a guard.
  if (report.unheld == 0) return "";
  // With unheld 2 this gives "2 characters that code page 850 cannot hold read as "?" (the first,
  // ..., on line N)", the first one with its controls made visible.
  return std::to_string(report.unheld) +
         (report.unheld == 1 ? " character that code page 850 cannot hold reads"
                             : " characters that code page 850 cannot hold read") +
         " as \"?\" (the first, \"" + zul::ShowControls(report.first_unheld) + "\", on line " +
         std::to_string(report.first_unheld_line) + ")";
}

// What became of a write, for its message: a folder this user may not
// write in is told with whose it is, whom the user must ask.
std::string StatusText(zul::Env& env, const std::string& path, zul::SettingsStatus status) {
  zul::FileOwnership folder;
  const std::string_view dir = zul::DirectoryPart(path);
  // Only kNotPermitted gets the folder's owner; any other status, or a folder whose ownership
  // cannot be read, falls back to the plain status text. A path without a folder part is looked up
  // as ".", the current folder.
  if (status != zul::SettingsStatus::kNotPermitted ||
      !env.OwnershipOf(dir.empty() ? std::string_view(".") : dir, true, &folder)) {
    return zul::SettingsStatusText(status);
  }
  char mode[8];
  // Four octal digits, 0755 for instance; the 8-byte buffer leaves room for longer modes and the
  // terminating NUL.
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(folder.mode));
  // The user name is quoted twice in the message, so its controls are shown once here.
  const std::string owner = zul::ShowControls(folder.user_name);
  return "permission denied: its folder belongs to " + owner + " (mode " + mode + "); ask " +
         owner + " to change it";
}

int Encoding(const std::string& path, const std::string& shown) {
  zul::PosixEnv env;
  zul::TextFileReport report;
  // Only inspects the file and never writes it; a failure to inspect exits 2 with the status text.
  const zul::SettingsStatus status = zul::InspectTextFile(env, path, &report);
  if (status != zul::SettingsStatus::kOk) {
    std::fprintf(stderr, "zulini: %s: %s\n", shown.c_str(), zul::SettingsStatusText(status));
    return 2;
  }
  std::printf("%s\n", zul::TextFileEncodingName(report.encoding));
  if (report.unheld > 0) std::printf("%s\n", UnheldNote(report).c_str());
  // The hint to convert follows any encoding other than code page 850.
  if (report.encoding != zul::TextFileEncoding::kCp850) {
    std::printf("\"zulini convert %s\" rewrites it in code page 850\n", shown.c_str());
  }
  return 0;
}

int Convert(const std::string& path, const std::string& shown) {
  zul::PosixEnv env;
  zul::TextFileReport report;
  // The report is filled even when nothing changes, and its encoding tells below whether a
  // conversion took place.
  const zul::SettingsStatus status = zul::ConvertTextFile(env, path, &report);
  // A changed owner is still a success: the note goes to stderr and the run goes on to exit 0.
  if (status == zul::SettingsStatus::kOwnerChanged) {
    std::fprintf(stderr, "zulini: %s: note: %s\n", shown.c_str(), zul::SettingsStatusText(status));
  } else if (status != zul::SettingsStatus::kOk) {
    // A status that SettingsWritten counts as written means the file did change, so the "left as
    // it was" tail is dropped for it.
    std::fprintf(stderr,
                 zul::SettingsWritten(status) ? "zulini: %s: %s\n"
                                              : "zulini: %s: %s; it was left as it was\n",
                 shown.c_str(), StatusText(env, path, status).c_str());
    return 2;
  }
  // A file already in code page 850 comes back as kOk untouched, which is told apart from a
  // conversion here.
  if (report.encoding == zul::TextFileEncoding::kCp850) {
    std::printf("%s: already in code page 850; left as it was\n", shown.c_str());
    return 0;
  }
  std::printf("%s: converted from %s to code page 850\n", shown.c_str(),
              zul::TextFileEncodingName(report.encoding));
  if (report.unheld > 0) std::printf("%s\n", UnheldNote(report).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("zulini %s\n", zul::kVersion);
    return 0;
  }
  if (args.empty())
    return zul::CommandLineError("zulini", "get, set, encoding or convert expected");
  const bool get = args[0] == "get";
  const bool set = args[0] == "set";
  // Handled before get and set, because these two commands take exactly one argument, FILE.
  if (args[0] == "encoding" || args[0] == "convert") {
    if (args.size() != 2) {
      return zul::CommandLineError("zulini", std::string(args.size() < 2 ? "too few" : "too many") +
                                                 " arguments: zulini " + args[0] + " FILE");
    }
    std::string path;
    // The conversion is needed to open the file; messages keep quoting the UTF-8 name given, with
    // its controls shown.
    if (!zul::Utf8ToCp850(args[1], &path)) {
      std::fprintf(stderr, "zulini: \"%s\" holds a character that code page 850 cannot hold\n",
                   zul::ShowControls(args[1]).c_str());
      return 2;
    }
    // The name as the messages quote it: its controls shown to the terminal.
    const std::string shown = zul::ShowControls(args[1]);
    return args[0] == "encoding" ? Encoding(path, shown) : Convert(path, shown);
  }
  if (!get && !set) {
    if (args[0].starts_with("-"))
      return zul::CommandLineError("zulini", zul::UnknownArgument(args[0]));
    return zul::CommandLineError("zulini", "unknown command '" + args[0] + "'");
  }
  // The count includes the command word: get takes 4 arguments, set takes 5 with VALUE.
  const size_t wanted = get ? 4 : 5;
  if (args.size() != wanted) {
    return zul::CommandLineError(
        "zulini", std::string(args.size() < wanted ? "too few" : "too many") + " arguments: " +
                      (get ? "zulini get FILE SECTION KEY" : "zulini set FILE SECTION KEY VALUE"));
  }

  std::vector<std::string> text(args.size());
  // Starts at 1: text[0] would be the command word, which is never converted or used.
  for (size_t i = 1; i < args.size(); ++i) {
    if (!zul::Utf8ToCp850(args[i], &text[i])) {
      std::fprintf(stderr, "zulini: \"%s\" holds a character that code page 850 cannot hold\n",
                   zul::ShowControls(args[i]).c_str());
      return 2;
    }
  }
  // From here on the file's name is only quoted in messages, for a terminal.
  args[1] = zul::ShowControls(args[1]);

  // The section and key match case-insensitively; the length is that of the trimmed code-page-850
  // text, one byte per character.
  if (set && zul::EqualsNoCase(text[2], zul::kCompanySection) &&
      zul::EqualsNoCase(text[3], zul::kCompanyKey) &&
      zul::Trim(text[4]).size() > zul::kCompanyNameWidth) {
    std::fprintf(stderr,
                 "zulini: the company name has %zu characters; the page header has room for %zu\n",
                 zul::Trim(text[4]).size(), zul::kCompanyNameWidth);
    return 2;
  }

  zul::PosixEnv env;
  if (get) {
    const std::string value = zul::ReadSetting(env, text[1], text[2], text[3]);
    if (value.empty()) return 1;
    // As stored for a script's pipe; a terminal is shown its controls.
    const std::string utf8 = zul::Cp850ToUtf8(value);
    // isatty returns 1 only for a terminal; a pipe or a file gets the value byte for byte, so a
    // script reads exactly what is stored.
    std::printf("%s\n",
                ::isatty(STDOUT_FILENO) == 1 ? zul::ShowControls(utf8).c_str() : utf8.c_str());
    return 0;
  }
  const zul::SettingsStatus status = zul::WriteSetting(env, text[1], text[2], text[3], text[4]);
  // A changed owner only earns a note on stderr; the exit stays 0.
  if (status == zul::SettingsStatus::kOwnerChanged) {
    std::fprintf(stderr, "zulini: %s: note: %s\n", args[1].c_str(),
                 zul::SettingsStatusText(status));
  } else if (status != zul::SettingsStatus::kOk) {
    // StatusText gets text[1], the code-page-850 path, to look up the folder, while the message
    // quotes the shown name in args[1].
    std::fprintf(stderr, "zulini: %s: %s\n", args[1].c_str(),
                 StatusText(env, text[1], status).c_str());
    return 2;
  }
  return 0;
}
