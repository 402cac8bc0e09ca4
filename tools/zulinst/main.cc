// zulinst: sets up an installation of the suite, as an office does once.
//
//   zulinst root DIR [--company NAME] [--language CODE] [--data DIR] [--group GROUP]
//                    [--print-program FILE] [--adopt]
//   zulinst terminal DIR [--device TEXT] [--language CODE] [--root DIR]
//   zulinst user NAME --root DIR --terminal DIR [--device TEXT] [--language CODE]
//                     [--locale LOCALE]
//   zulinst server-office NAME --server CONNINFO [--clients CIDR] [--host HOST]
//                              [--connections N]
//
// `root` makes the installation root (ZULROOT): its folders, the user
// settings Nuri.ini, the dictionary entries (ddf) and empty data files
// (DADES) of the module, its form-definition, language and help files, and
// the print program where ZULEXE (the root's BIN folder) expects it.
// `terminal` makes a terminal's work folder (ZULTMP) with its session and
// terminal settings. Both print what they created and the environment to set.
// `user` sets up one user of an installation: the user's terminal folder,
// the user's own, and the session (the variables, and a locale) in a file
// the user's shells read through ~/.profile and ~/.bashrc.
// `server-office` is the database server's side of an office whose data
// lives there: run by the cluster's administrator, it makes the office's
// role and database, shut to every other office (server_office.cc).
//
// The installation belongs to its administrator, the user who runs
// `root`: its members may write only the data files (DADES) and the insert
// log (REGISTRE). `root` walks the installation through descriptors and
// never follows a link, since a member may have put one anywhere the group
// could write before; run again, it mends an installation made otherwise.
// With a group, the installation is closed to every user outside it: the
// data files hold the owners' personal data. A folder that is no
// installation and holds other users' files is not taken over unless
// --adopt says so.
//
// What is shipped with the programs (the readable data-file descriptions,
// the form-definition and language files, the help source) lies under the
// share folder of the installation of the programs, found from zulinst's
// own place (bin/../share/qorventa); --data names another such folder. The
// print program is zulinst's neighbour, or the one --print-program names.
//
// A file that exists is never overwritten: it is kept as it is and reported
// as kept, so running zulinst again on an installation completes what is
// missing (a new shipped file, one deleted by mistake) and changes nothing
// else, but what the command line asks for again: a terminal's device and
// language, a user's session, each change told. Everything is read and
// checked before anything is written, and every file is written whole
// under another name and renamed into place, so a failure never leaves
// half a file.
//
// Arguments and output are UTF-8; the files hold code page 850.
//
// A new reader starts here: this file reads the command line and hands it
// to the Installer (installer.h), whose commands are root.cc, terminal.cc
// and user.cc (server-office reads its own, server_office.h); layout.cc
// walks and mends the installation's folders, and
// shipped.cc reads what the programs ship.
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "config/company_name.h"
#include "core/command_line.h"
#include "core/cp850.h"
#include "core/version.h"
#include "platform/os/posix_env.h"
#include "tools/zulinst/host.h"
#include "tools/zulinst/installer.h"
#include "tools/zulinst/options.h"
#include "tools/zulinst/server_office.h"

namespace zul::zulinst {
namespace {

constexpr char kSynopsis[] =
    "usage: zulinst root DIR [--company NAME] [--language CODE] [--data DIR]\n"
    "                        [--print-program FILE] [--group GROUP] [--adopt]\n"
    "       zulinst terminal DIR [--device TEXT] [--language CODE] [--root DIR]\n"
    "       zulinst user NAME --root DIR --terminal DIR [--device TEXT]\n"
    "                         [--language CODE] [--locale LOCALE]\n";
constexpr char kUsage[] =
    "\n"
    "root makes the installation root DIR (ZULROOT): its folders, Nuri.ini\n"
    "    with the user's settings and the company's name, the module's data\n"
    "    dictionary entries (ddf) and empty data files (DADES), its forms\n"
    "    (FORMS), language files (LOCALE) and help (AJUDA: each topic in the\n"
    "    four languages in AJUDA/CAT, SPA, GLG and OCI, and in the user's\n"
    "    language in AJUDA itself), and the print program in DIR/BIN (ZULEXE).\n"
    "      --company NAME        the company's name, first line of every page\n"
    "                            (at most 83 characters)\n"
    "      --language CODE       the user's language: CAT (the default), SPA,\n"
    "                            GLG or OCI\n"
    "      --data DIR            the shipped data, instead of the share folder\n"
    "                            of the installed programs\n"
    "      --print-program FILE  the print program, instead of zulprint beside\n"
    "                            zulinst\n"
    "      --group GROUP         the group of users who share the installation:\n"
    "                            DADES (the data files) and REGISTRE (the\n"
    "                            insert log) become the group's, writable by\n"
    "                            it and setgid; the rest stays the\n"
    "                            administrator's (who runs zulinst root), of\n"
    "                            the group but not writable by it; the data\n"
    "                            files and the log are the group's alone (2770\n"
    "                            and 0660), and the root is closed to users\n"
    "                            outside the group (0750)\n"
    "      --adopt               take over an existing folder that is no\n"
    "                            installation and holds other users' files\n"
    "                            (without it, such a folder is refused, its\n"
    "                            other users' entries named, and nothing\n"
    "                            changed)\n"
    "    Run again on an installation, it mends it: what steers the programs is\n"
    "    given back to the administrator without the group's write right, the\n"
    "    root, the data files and the log are closed to users outside the\n"
    "    group, the insert logs at the root are moved into REGISTRE, and\n"
    "    terminal folders in the root become their users' own. It follows no\n"
    "    link: a link, a FIFO, a device or a file of an unknown user there is\n"
    "    told and left alone, and the run ends with 1. With --group, every\n"
    "    folder on the way to DIR must let the group through (search right,\n"
    "    x): one that does not is named, and nothing is made.\n"
    "terminal makes a terminal's work folder DIR (ZULTMP): Sessio.ini and\n"
    "    NuriTerm.ini; the folder is its user's alone (mode 700). Made by root\n"
    "    in a folder of a user's (a home), it is given to that user.\n"
    "      --device TEXT         where the print program sends the pages (empty:\n"
    "                            the preview on the screen; a .PDF or .TXT file\n"
    "                            name, PRN, or a CUPS printer): a file's folder\n"
    "                            must exist, a printer must be a queue lpstat\n"
    "                            lists (PRN: the default queue)\n"
    "      --language CODE       the terminal's language, when it is not the\n"
    "                            user's: CAT, SPA, GLG or OCI; the screen's\n"
    "                            title is written in it (else in the\n"
    "                            language of the --root installation)\n"
    "      --root DIR            the installation root, to print its variables\n"
    "    Run again on a terminal, --device and --language change NuriTerm.ini\n"
    "    (and the screen's title zulinst wrote), each change told.\n"
    "user sets up the user NAME, run as root or by that user: the terminal\n"
    "    folder --terminal DIR, made as terminal makes it and NAME's own, and\n"
    "    ~NAME/.qorventa-profile, which sets ZULROOT, ZULEXE and ZULTMP (and\n"
    "    LANG), read by login shells through one line added to ~NAME/.profile\n"
    "    and by other interactive bash shells (a browser's terminal) through\n"
    "    one in ~NAME/.bashrc. NAME must be able to reach the root.\n"
    "      --root DIR            the installation root, made by zulinst root\n"
    "                            (required)\n"
    "      --terminal DIR        the user's terminal folder (required)\n"
    "      --device, --language  as for terminal\n"
    "      --locale LOCALE       the user's locale (LANG), one locale -a lists:\n"
    "                            ca_ES.UTF-8, say; without it, a login with no\n"
    "                            UTF-8 locale is told, with those the system has\n";
// After server-office's usage.
constexpr char kUsageEnd[] =
    "\n"
    "A file that exists is kept as it is and reported as kept (a terminal's\n"
    "settings and a user's session changed as the options ask); the rest is\n"
    "created and reported. At the end the environment variables to set are\n"
    "printed. Exits 0 when everything is in place (created or kept), 1 when\n"
    "something could not be made (with a message), 2 for a wrong command line.\n"
    "zulinst --version prints the version.\n";

int BadUsage(const std::string& message) { return CommandLineError("zulinst", message); }

// Turns a folder given on the command line into an absolute suite path
// without a final separator; false with the reason.
bool AbsoluteFolder(const std::string& utf8, std::string* cp850, std::string* reason) {
  std::string host = utf8;
  if (host.empty()) {
    *reason = "an empty folder name";
    return false;
  }
  if (host[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) {
      *reason = "the current folder cannot be named";
      return false;
    }
    host = std::string(cwd) + "/" + host;
  }
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  if (!Utf8ToCp850(host, cp850)) {
    *reason = "\"" + host + "\" holds a character that code page 850 cannot hold";
    return false;
  }
  return true;
}

// A value for a settings file: code page 850, one line, and no ";" (which
// starts a comment); spaces around it are dropped, as the reader drops them.
bool SettingValue(const std::string& option, const std::string& utf8, bool may_be_empty,
                  std::string* cp850, std::string* reason) {
  size_t bad = 0;
  if (!Utf8ToCp850(utf8, cp850, &bad)) {
    *reason = option + " \"" + utf8 + "\": the character at byte " + std::to_string(bad + 1) +
              " cannot be held in code page 850";
    return false;
  }
  const size_t first = cp850->find_first_not_of(' ');
  *cp850 = first == std::string::npos
               ? std::string()
               : cp850->substr(first, cp850->find_last_not_of(' ') - first + 1);
  if (std::any_of(cp850->begin(), cp850->end(),
                  [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; })) {
    *reason = option + ": control characters (line ends, tabs) cannot be stored";
    return false;
  }
  if (cp850->find(';') != std::string::npos) {
    *reason = option + " \"" + utf8 + "\": a \";\" cannot be stored (it starts a comment)";
    return false;
  }
  if (cp850->empty() && !may_be_empty) {
    *reason = option + ": an empty value";
    return false;
  }
  return true;
}

// The name stands first in every page header, which has room for so much.
bool CompanyNameFits(const std::string& cp850, std::string* reason) {
  if (cp850.size() <= kCompanyNameWidth) return true;
  *reason = "--company: " + std::to_string(cp850.size()) +
            " characters; the page header has room for " + std::to_string(kCompanyNameWidth);
  return false;
}

bool Language(const std::string& utf8, std::string* code, std::string* reason) {
  *code = utf8;
  for (char& c : *code) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  if (std::find_if(std::begin(kLanguages), std::end(kLanguages),
                   [&](const char* l) { return *code == l; }) != std::end(kLanguages))
    return true;
  *reason = "--language \"" + utf8 + "\": not CAT, SPA, GLG or OCI";
  return false;
}

// The command, the first word; false after telling why.
bool ParseCommand(const std::vector<std::string>& args, Options* options) {
  if (args.empty()) {
    BadUsage("root, terminal, user or server-office expected");
    return false;
  }
  options->command = args[0];
  if (options->command != "root" && options->command != "terminal" && options->command != "user") {
    BadUsage(args[0].size() > 1 && args[0][0] == '-'
                 ? UnknownArgument(args[0])
                 : "\"" + args[0] + "\": root, terminal, user or server-office expected");
    return false;
  }
  return true;
}

// Whether `arg` is one of the command's options: root's own, or those
// terminal and user share, with user's --terminal.
bool KnownOption(const std::string& command, const std::string& arg) {
  const bool root = command == "root";
  const bool user = command == "user";
  return root ? (arg == "--company" || arg == "--language" || arg == "--data" ||
                 arg == "--print-program" || arg == "--group" || arg == "--adopt")
              : (arg == "--device" || arg == "--language" || arg == "--root" ||
                 (user && (arg == "--terminal" || arg == "--locale")));
}

// What the words of the command line gave besides the options' values.
// user: the name stands first and the terminal's folder is an option.
struct Words {
  std::string folder;
  bool has_folder = false;
  bool has_name = false;
  bool has_language = false;
};

// The value of the option `arg`, checked and kept in `options`; false with
// the reason.
bool TakeOptionValue(const std::string& arg, const std::string& value, Options* options,
                     Words* words, std::string* reason) {
  bool ok = true;
  if (arg == "--company") {
    ok = SettingValue(arg, value, false, &options->company, reason) &&
         CompanyNameFits(options->company, reason);
  } else if (arg == "--device") {
    ok = SettingValue(arg, value, true, &options->device, reason);
    options->device_given = true;
  } else if (arg == "--locale") {
    // Checked against the system's locales when the user is set up; here
    // only what no locale name holds.
    ok = !value.empty() && value.find_first_of(" '\"\\$`;/\n\t") == std::string::npos;
    options->locale = value;
    *reason = "--locale \"" + value + "\": not a locale's name (ca_ES.UTF-8, say)";
  } else if (arg == "--language") {
    ok = Language(value, &options->language, reason);
    words->has_language = options->language_given = true;
  } else if (arg == "--root") {
    ok = AbsoluteFolder(value, &options->root, reason);
  } else if (arg == "--terminal") {
    words->folder = value;
    words->has_folder = true;
  } else if (arg == "--data") {
    ok = AbsoluteFolder(value, &options->data, reason);
  } else if (arg == "--group") {
    const group* found = value.empty() ? nullptr : ::getgrnam(value.c_str());
    ok = found != nullptr;
    if (ok) options->gid = found->gr_gid;
    options->group = value;
    *reason = "--group \"" + value + "\": no such group";
  } else {
    ok = !value.empty();
    options->print_program = value;
    *reason = "--print-program: an empty file name";
  }
  return ok;
}

// The words after the command: its options with their values, and its one
// folder (user: its one user's name); false after telling what is wrong.
bool ParseWords(const std::vector<std::string>& args, Options* options, Words* words) {
  const bool user = options->command == "user";
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() > 1 && arg[0] == '-') {
      if (!KnownOption(options->command, arg)) {
        BadUsage(UnknownArgument(arg) + " for zulinst " + options->command);
        return false;
      }
      if (arg == "--adopt") {
        options->adopt = true;
        continue;
      }
      if (i + 1 >= args.size()) {
        BadUsage(arg + " needs a value");
        return false;
      }
      const std::string& value = args[++i];
      std::string reason;
      if (!TakeOptionValue(arg, value, options, words, &reason)) {
        BadUsage(reason);
        return false;
      }
    } else if (user && !words->has_name) {
      options->user = arg;
      words->has_name = true;
    } else if (!user && !words->has_folder) {
      words->folder = arg;
      words->has_folder = true;
    } else {
      BadUsage("\"" + arg + (user ? "\": one user only" : "\": one folder only"));
      return false;
    }
  }
  return true;
}

// What the command cannot do without: every command its folder, user its
// user (who must exist) and the installation root.
bool CheckRequired(const Options& options, const Words& words) {
  const bool user = options.command == "user";
  if (user && !words.has_name) {
    BadUsage("zulinst user needs a user's name");
    return false;
  }
  if (user && options.root.empty()) {
    BadUsage("zulinst user needs --root, the installation root");
    return false;
  }
  if (!words.has_folder) {
    BadUsage(user ? "zulinst user needs --terminal, the user's terminal folder"
                  : "zulinst " + options.command + " needs a folder");
    return false;
  }
  if (user && ::getpwnam(options.user.c_str()) == nullptr) {
    BadUsage("\"" + options.user + "\": no such user");
    return false;
  }
  return true;
}

// The command's folder made absolute and checked; root's language CAT when
// none is given.
bool TakeFolder(const Words& words, Options* options) {
  const bool root = options->command == "root";
  std::string reason;
  if (!AbsoluteFolder(words.folder, &options->dir, &reason)) {
    BadUsage(reason);
    return false;
  }
  // The terminal's folder is stored in Sessio.ini as a settings value.
  std::string stored;
  if (!root &&
      !SettingValue("the terminal's folder", Utf8(options->dir), false, &stored, &reason)) {
    BadUsage(reason);
    return false;
  }
  if (root && !words.has_language) options->language = "CAT";
  return true;
}

// Parses the command line; on an error returns false after telling it.
bool ParseOptions(const std::vector<std::string>& args, Options* options, int* code) {
  *code = kUsageError;
  if (!ParseCommand(args, options)) return false;
  Words words;
  if (!ParseWords(args, options, &words) || !CheckRequired(*options, words) ||
      !TakeFolder(words, options))
    return false;
  *code = kDone;
  return true;
}

int Run(const std::vector<std::string>& args) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kSynopsis, stdout);
    std::fputs(kServerOfficeSynopsis, stdout);
    std::fputs(kUsage, stdout);
    std::fputs(kServerOfficeUsage, stdout);
    std::fputs(kUsageEnd, stdout);
    return kDone;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("zulinst %s\n", kVersion);
    return kDone;
  }
  if (!args.empty() && args[0] == "server-office") {
    return ServerOffice(std::vector<std::string>(args.begin() + 1, args.end()));
  }
  Options options;
  int code = kDone;
  if (!ParseOptions(args, &options, &code)) return code;
  PosixEnv env;
  Installer installer(env);
  if (options.command == "user") return installer.User(options);
  return options.command == "root" ? installer.Root(options) : installer.Terminal(options);
}

}  // namespace
}  // namespace zul::zulinst

int main(int argc, char** argv) {
  return zul::zulinst::Run(std::vector<std::string>(argv + 1, argv + argc));
}
