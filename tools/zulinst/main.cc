// zulinst: sets up an installation of the suite, as an office does once.
//
//   zulinst root DIR [--company NAME] [--language CODE] [--data DIR] [--group GROUP]
//                    [--print-program FILE]
//   zulinst terminal DIR [--device TEXT] [--language CODE] [--root DIR]
//   zulinst user NAME --root DIR --terminal DIR [--device TEXT] [--language CODE]
//
// `root` makes the installation root (ZULROOT): its folders, the user
// settings Nuri.ini, the dictionary entries (ddf) and empty data files
// (DADES) of the module, its form-definition, language and help files, and
// the print program where ZULEXE (the root's BIN folder) expects it.
// `terminal` makes a terminal's work folder (ZULTMP) with its session and
// terminal settings. Both print what they created and the environment to set.
// `user` sets up one user of an installation: the user's terminal folder,
// the user's own, and the session (the variables) in a file the user's
// login shell reads through ~/.profile.
//
// The installation belongs to its administrator, the user who runs
// `root`: its members may write only the data files (DADES) and the insert
// log (REGISTRE). `root` walks the installation through descriptors and
// never follows a link, since a member may have put one anywhere the group
// could write before; run again, it mends an installation made otherwise.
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
// else. Everything is read and checked before anything is written, and
// every file is written whole under another name and renamed into place, so
// a failure never leaves half a file.
//
// Arguments and output are UTF-8; the files hold code page 850.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/company_name.h"
#include "config/session.h"
#include "config/settings.h"
#include "console/help_source.h"
#include "core/command_line.h"
#include "core/cp850.h"
#include "core/text.h"
#include "core/version.h"
#include "platform/os/posix_env.h"
#include "platform/os/replace_file.h"
#include "platform/record_manager/record_manager.h"
#include "tools/zuldb/data_description.h"
#include "tools/zuldb/data_dictionary.h"
#include "tools/zulprint/device.h"

namespace zul {
namespace {

constexpr char kSynopsis[] =
    "usage: zulinst root DIR [--company NAME] [--language CODE] [--data DIR]\n"
    "                        [--print-program FILE] [--group GROUP]\n"
    "       zulinst terminal DIR [--device TEXT] [--language CODE] [--root DIR]\n"
    "       zulinst user NAME --root DIR --terminal DIR [--device TEXT]\n"
    "                         [--language CODE]\n";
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
    "                            the group but not writable by it\n"
    "    Run again on an installation, it mends it: what steers the programs is\n"
    "    given back to the administrator without the group's write right, the\n"
    "    insert logs at the root are moved into REGISTRE, and terminal folders\n"
    "    in the root become their users' own. It follows no link: a link, a\n"
    "    FIFO, a device or a file of an unknown user there is told and left\n"
    "    alone, and the run ends with 1.\n"
    "terminal makes a terminal's work folder DIR (ZULTMP): Sessio.ini and\n"
    "    NuriTerm.ini; the folder is its user's alone (mode 700). Made by root\n"
    "    in a folder of a user's (a home), it is given to that user.\n"
    "      --device TEXT         where the print program sends the pages (empty:\n"
    "                            the preview on the screen; a .PDF or .TXT file\n"
    "                            name, PRN, or a CUPS printer)\n"
    "      --language CODE       the terminal's language, when it is not the\n"
    "                            user's: CAT, SPA, GLG or OCI; the screen's\n"
    "                            title is written in it (else in the\n"
    "                            language of the --root installation)\n"
    "      --root DIR            the installation root, to print its variables\n"
    "user sets up the user NAME, run as root or by that user: the terminal\n"
    "    folder --terminal DIR, made as terminal makes it and NAME's own, and\n"
    "    ~NAME/.qorventa-profile, which sets ZULROOT, ZULEXE and ZULTMP, read\n"
    "    at each login through one line added to ~NAME/.profile.\n"
    "      --root DIR            the installation root (required)\n"
    "      --terminal DIR        the user's terminal folder (required)\n"
    "      --device, --language  as for terminal\n"
    "\n"
    "A file that exists is kept as it is and reported as kept; the rest is\n"
    "created and reported. At the end the environment variables to set are\n"
    "printed. Exits 0 when everything is in place (created or kept), 1 when\n"
    "something could not be made (with a message), 2 for a wrong command line.\n"
    "zulinst --version prints the version.\n";

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsageError = 2;

// The session a module finds when the suite's menu starts it: the menu of
// horizontal-property communities to return to (HORITZ), which becomes the
// module's help topic, under the suite's screen title in the terminal's
// language; both topics' help is shipped.
constexpr FourTexts kMenuTitle = {
    "GESTI\xE0 DE FINQUES",
    "GESTI\xE0N DE FINCAS",
    "XESTI\xE0N DE FINCAS",
    "GESTION DE FINQUES",
};
constexpr char kMenuName[] = "BORELANE";
constexpr char kChainMenu[] = "HORITZ";
// The colour set of a new terminal: white and grey on blue, black on grey.
constexpr char kColours[] = "15010701000701070107";

// Files the shipped data may hold are small; anything larger is damage.
constexpr int64_t kMaxShippedFileBytes = 16 * 1024 * 1024;

std::string Utf8(std::string_view cp850) { return Cp850ToUtf8(cp850); }

// A word in single quotes for a POSIX shell.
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

bool EndsWith(std::string_view text, std::string_view end) {
  if (text.size() < end.size()) return false;
  return std::equal(end.rbegin(), end.rend(), text.rbegin(), [](char a, char b) {
    return (a >= 'a' && a <= 'z' ? a - 32 : a) == (b >= 'a' && b <= 'z' ? b - 32 : b);
  });
}

// The command line, checked: every text is already code page 850.
struct Options {
  std::string command;
  std::string dir;  // absolute, without a final separator
  std::string company;
  std::string language;
  std::string device;
  std::string root;  // terminal: the root to print; "" when not given
  std::string data;
  std::string print_program;
  std::string group;  // --group as given; "" when not given
  gid_t gid = 0;
  std::string user;  // user: the user's name, as given
};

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

constexpr const char* kLanguages[] = {"CAT", "SPA", "GLG", "OCI"};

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

// Parses the command line; on an error returns false after telling it.
bool ParseOptions(const std::vector<std::string>& args, Options* options, int* code) {
  *code = kUsageError;
  if (args.empty()) {
    BadUsage("root, terminal or user expected");
    return false;
  }
  options->command = args[0];
  if (options->command != "root" && options->command != "terminal" && options->command != "user") {
    BadUsage(args[0].size() > 1 && args[0][0] == '-'
                 ? UnknownArgument(args[0])
                 : "\"" + args[0] + "\": root, terminal or user expected");
    return false;
  }
  const bool root = options->command == "root";
  const bool user = options->command == "user";
  // user: the name stands first and the terminal's folder is an option.
  std::string folder;
  bool has_folder = false;
  bool has_name = false;
  bool has_language = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() > 1 && arg[0] == '-') {
      const bool known = root ? (arg == "--company" || arg == "--language" || arg == "--data" ||
                                 arg == "--print-program" || arg == "--group")
                              : (arg == "--device" || arg == "--language" || arg == "--root" ||
                                 (user && arg == "--terminal"));
      if (!known) {
        BadUsage(UnknownArgument(arg) + " for zulinst " + options->command);
        return false;
      }
      if (i + 1 >= args.size()) {
        BadUsage(arg + " needs a value");
        return false;
      }
      const std::string& value = args[++i];
      std::string reason;
      bool ok = true;
      if (arg == "--company") {
        ok = SettingValue(arg, value, false, &options->company, &reason) &&
             CompanyNameFits(options->company, &reason);
      } else if (arg == "--device") {
        ok = SettingValue(arg, value, true, &options->device, &reason);
      } else if (arg == "--language") {
        ok = Language(value, &options->language, &reason);
        has_language = true;
      } else if (arg == "--root") {
        ok = AbsoluteFolder(value, &options->root, &reason);
      } else if (arg == "--terminal") {
        folder = value;
        has_folder = true;
      } else if (arg == "--data") {
        ok = AbsoluteFolder(value, &options->data, &reason);
      } else if (arg == "--group") {
        const group* found = value.empty() ? nullptr : ::getgrnam(value.c_str());
        ok = found != nullptr;
        if (ok) options->gid = found->gr_gid;
        options->group = value;
        reason = "--group \"" + value + "\": no such group";
      } else {
        ok = !value.empty();
        options->print_program = value;
        reason = "--print-program: an empty file name";
      }
      if (!ok) {
        BadUsage(reason);
        return false;
      }
    } else if (user && !has_name) {
      options->user = arg;
      has_name = true;
    } else if (!user && !has_folder) {
      folder = arg;
      has_folder = true;
    } else {
      BadUsage("\"" + arg + (user ? "\": one user only" : "\": one folder only"));
      return false;
    }
  }
  if (user && !has_name) {
    BadUsage("zulinst user needs a user's name");
    return false;
  }
  if (user && options->root.empty()) {
    BadUsage("zulinst user needs --root, the installation root");
    return false;
  }
  if (!has_folder) {
    BadUsage(user ? "zulinst user needs --terminal, the user's terminal folder"
                  : "zulinst " + options->command + " needs a folder");
    return false;
  }
  if (user && ::getpwnam(options->user.c_str()) == nullptr) {
    BadUsage("\"" + options->user + "\": no such user");
    return false;
  }
  std::string reason;
  if (!AbsoluteFolder(folder, &options->dir, &reason)) {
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
  if (root && !has_language) options->language = "CAT";
  *code = kDone;
  return true;
}

// The terminal's device, as the print program will take it: a printer name
// CUPS accepts, or a file whose folder exists. A relative file is in the
// terminal's work folder, which is made now. A missing folder is refused
// rather than let through with a note: the print program never makes one,
// so every listing of the terminal would be refused until somebody did, and
// now is when the installer is looking.
bool CheckDevice(Env& env, const Options& options, std::string* reason) {
  const print::Device device = print::MapDevice(options.device);
  const std::string named = "--device \"" + Utf8(options.device) + "\": ";
  switch (device.kind) {
    case print::Device::Kind::kScreen:
      return true;
    case print::Device::Kind::kPrinter:
      if (device.queue.empty() || print::ValidQueueName(device.queue)) return true;
      *reason = named + "not a printer name CUPS accepts (no blanks, \"/\", \"\\\", \"#\" or " +
                "quotes), nor a file name (which holds a \".\" or a folder)";
      return false;
    case print::Device::Kind::kPdfFile:
    case print::Device::Kind::kTextFile:
      break;
  }
  const std::string relative_folder = print::FolderOf(device.path);
  if (relative_folder.empty() || relative_folder == ".") return true;
  const std::string folder = print::FolderOf(print::OutputPath(options.dir, device.path));
  if (env.IsDirectory(folder)) return true;
  const std::string host = env.HostPath(folder);
  *reason = named + "the folder " + host +
            " does not exist, and the print program does not make folders; make it first "
            "(mkdir -p " +
            ShellWord(host) + ")";
  return false;
}

// The folder of the running program (host path, UTF-8), "" when unknown.
std::string ProgramFolder() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  std::string path(buffer, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1);
}

// A file shipped with the programs, to be put into the installation.
struct ShippedFile {
  std::string target;  // relative to the root, e.g. "FORMS/QORVENTA.QFM"
  std::string bytes;
};

struct ShippedDescription {
  std::string name;  // base name, e.g. "FinquesH"
  DataDescription description;
};

// Everything `root` installs, read and checked before anything is written.
struct Shipped {
  std::vector<ShippedDescription> descriptions;
  std::vector<ShippedFile> files;
  std::string print_program;  // host path, UTF-8, resolved
};

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// A path through the folder open at `fd`, for the Env's calls: the kernel
// takes the folder the descriptor holds, whatever has since been put at its
// name, so a file written so lands in that folder or nowhere.
std::string Through(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

std::string UserName(uid_t uid) {
  const passwd* pw = ::getpwuid(uid);
  return pw != nullptr ? pw->pw_name : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  const group* gr = ::getgrgid(gid);
  return gr != nullptr ? gr->gr_name : std::to_string(gid);
}

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// "owner bob, group office, mode 2775"
std::string RightsText(uid_t uid, gid_t gid, mode_t mode) {
  return "owner " + UserName(uid) + ", group " + GroupName(gid) + ", mode " + ModeText(mode);
}

// The groups `name` (whose own group is `primary`) is in.
std::vector<gid_t> GroupsOf(const std::string& name, gid_t primary) {
  int count = 64;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  if (::getgrouplist(name.c_str(), primary, groups.data(), &count) < 0) {
    groups.resize(static_cast<size_t>(count));
    ::getgrouplist(name.c_str(), primary, groups.data(), &count);
  }
  groups.resize(static_cast<size_t>(std::max(count, 0)));
  return groups;
}

bool InGroup(uid_t uid, gid_t gid) {
  const passwd* pw = ::getpwuid(uid);
  if (pw == nullptr) return false;
  const std::vector<gid_t> groups = GroupsOf(pw->pw_name, pw->pw_gid);
  return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

// What a kind of file is called in a report.
std::string KindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISDIR(mode)) return "a folder";
  return "a file";
}

// The name of an insert log the programs wrote at the root before the log
// had a folder of its own: db.log and its rotations db.log.N.
bool IsInsertLogName(const std::string& name) {
  if (name == "db.log") return true;
  if (!name.starts_with("db.log.") || name.size() == 7) return false;
  return std::all_of(name.begin() + 7, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Who keeps a folder of the installation and the files in it: the
// administrator keeps everything that steers a member's programs; the group
// keeps only what its members must write, the data files and the insert log.
enum class Keeper { kAdministrator, kGroup };

class Installer {
 public:
  explicit Installer(Env& env) : env_(env) {}

  int Root(const Options& options);
  int Terminal(const Options& options);
  int User(const Options& options);

 private:
  // A user things are given to; uid -1 gives nothing but the mode.
  struct Owner {
    uid_t uid;
    gid_t gid;
    std::string name;
  };
  // Called with each folder OpenFolder makes, open; false stops it.
  using MadeHook = std::function<bool(int fd, const std::string& host)>;

  // With `print_program` false the print program is not looked for: the
  // installation has its own already.
  bool LoadShipped(const Options& options, bool print_program, Shipped* shipped);
  bool ReadShippedFile(const std::string& path, std::string* bytes);
  // The names in a shipped folder that end with `extension`, sorted.
  bool ShippedNames(const std::string& folder, std::string_view extension,
                    std::vector<std::string>* names);

  // Opens the folder `path`, making what is missing of it as "mkdir -p"
  // does. What exists of the path as given is the administrator's naming
  // and may be reached through a link; the last folder, and each one below
  // a folder made now, never is. An invalid Fd after telling why.
  Fd OpenFolder(const std::string& path, const MadeHook& on_made);
  // The folder `name` in the folder open at `dir_fd` (shown as `dir`),
  // made with `mode` when missing; never followed as a link. Something
  // else at its name is told and left alone: an invalid Fd.
  Fd ChildFolder(int dir_fd, const std::string& dir, const char* name, mode_t mode);

  // The installation's layout made and mended: each folder and each file
  // in it given its keeper's rights, never through a link. `told` false
  // mends without telling each change (the files this run made).
  void MendInstallation(int root_fd, const std::string& root, bool told);
  // The rights a folder or a file of `keeper`'s must have; false when
  // they are left as they are (no group named, the group's part).
  bool FolderRights(Keeper keeper, const struct stat& st, uid_t* uid, gid_t* gid, mode_t* mode);
  bool FileRights(Keeper keeper, const struct stat& st, uid_t* uid, gid_t* gid, mode_t* mode);
  // Every entry of the folder open at `dir_fd`; in the root, the folders
  // mended on their own and the insert logs are passed over.
  void MendEntries(int dir_fd, const std::string& dir, Keeper keeper, bool is_root, bool in_bin);
  // Gives what is open at `fd` (as `st` found it) `uid`, `gid` and `mode`
  // (-1: kept), telling the change; false after telling why it could not.
  bool Settle(int fd, const std::string& path, const struct stat& st, uid_t uid, gid_t gid,
              mode_t mode);
  // The insert logs the programs left at the root moved into REGISTRE.
  void MoveInsertLogs(int root_fd, const std::string& root, int log_fd);
  // A terminal folder found in the root made its user's own.
  void CloseTerminalFolder(int dir_fd, const std::string& path, const char* name);
  // Tells a file or folder of the installation left as it is; the run then
  // ends with 1, so that the administrator sees it.
  void LeftAlone(const std::string& path, const std::string& what, const std::string& fix);
  bool ExpectedOwner(uid_t uid) const;

  // Makes a terminal's work folder, open at `fd`, its user's own: no other
  // user may enter it, so none may put a file or a link in it, or change
  // one of its files. A folder of another user's is refused.
  bool MakeOwnFolder(int fd, const std::string& folder);
  // The Sessio.ini and NuriTerm.ini of options.dir, open at `fd`, made
  // when missing; given to `owner` where they are root's, when there is one.
  bool FillTerminal(const Options& options, int fd, const Owner* owner);
  // Gives the folder open at `fd` (mode 700 too with `own_only`) or a file
  // (`mode` unless 0) to `owner`, never through a link.
  bool GiveFolder(int fd, const std::string& folder, const Owner& owner, bool own_only);
  bool GiveFile(const std::string& path, const std::string& shown, const Owner& owner, mode_t mode);
  // The user (not root) whose folder holds `dir`; false when there is none.
  bool HomeOwner(const std::string& dir, Owner* owner);
  // One line added to `home`/.profile that reads ~/.qorventa-profile,
  // unless it is there already.
  bool AddProfileLine(const std::string& home, const Owner* owner);
  // Reads the regular file at `path` without following a link at its name
  // or blocking on a FIFO there; false with errno (ELOOP: a link) else.
  bool ReadNoFollow(const std::string& path, std::string* bytes, struct stat* st);
  // True when `path` exists and is then reported as kept (as `shown`).
  bool Kept(const std::string& path, const std::string& shown);
  bool Kept(const std::string& path) { return Kept(path, path); }
  bool WriteNew(const std::string& path, const std::string& bytes);
  bool WriteSettings(const std::string& path, const std::string& shown,
                     const std::vector<std::array<std::string, 3>>& settings);
  bool LinkPrintProgram(const std::string& target, const std::string& link);

  void Created(const std::string& what) {
    created_.insert(what);
    std::printf("created %s\n", Utf8(what).c_str());
  }
  bool Fail(const std::string& message) {
    std::fprintf(stderr, "zulinst: %s\n", Utf8(message).c_str());
    return false;
  }
  // Fail for a message already in UTF-8 (host paths).
  bool FailHost(const std::string& message) {
    std::fprintf(stderr, "zulinst: %s\n", message.c_str());
    return false;
  }

  Env& env_;
  // The installation's administrator, who runs zulinst root, and its group.
  uid_t admin_ = ::geteuid();
  gid_t group_ = static_cast<gid_t>(-1);
  // The group whose members' files are expected in the installation.
  gid_t members_ = static_cast<gid_t>(-1);
  bool told_changes_ = true;
  bool left_alone_ = false;
  std::set<std::string> told_;     // what LeftAlone said, said once
  std::set<std::string> created_;  // made by this run: its rights not told
  std::set<std::string> sound_;    // the root's folders that are folders
};

bool Installer::ReadShippedFile(const std::string& path, std::string* bytes) {
  std::unique_ptr<File> file = env_.Open(path, OpenMode::kRead);
  const int64_t size = file == nullptr ? -1 : file->Size();
  if (size < 0) return Fail(path + ": cannot be read: " + env_.LastError());
  if (size > kMaxShippedFileBytes) return Fail(path + ": too large to be a shipped file");
  bytes->assign(static_cast<size_t>(size), '\0');
  if (file->ReadAt(0, bytes->data(), bytes->size()) != size)
    return Fail(path + ": cannot be read: " + env_.LastError());
  return true;
}

bool Installer::ShippedNames(const std::string& folder, std::string_view extension,
                             std::vector<std::string>* names) {
  std::vector<std::string> all;
  if (!env_.ListDirectory(folder, &all))
    return Fail(folder + ": cannot be read: " + env_.LastError());
  names->clear();
  for (const std::string& name : all) {
    if (EndsWith(name, extension) && name.size() > extension.size()) names->push_back(name);
  }
  std::sort(names->begin(), names->end());
  if (names->empty()) return Fail(folder + ": no " + std::string(extension) + " file in it");
  return true;
}

bool Installer::LoadShipped(const Options& options, bool print_program, Shipped* shipped) {
  std::string data = options.data;
  if (data.empty()) {
    const std::string program_folder = ProgramFolder();
    if (program_folder.empty() || !Utf8ToCp850(program_folder + ZUL_DATA_FROM_PROGRAMS, &data)) {
      return Fail("the shipped data cannot be found; name its folder with --data");
    }
  }
  char resolved[PATH_MAX];
  if (::realpath(env_.HostPath(data).c_str(), resolved) != nullptr) {
    std::string shown;
    if (Utf8ToCp850(resolved, &shown)) data = shown;
  }
  if (!env_.IsDirectory(data)) {
    return Fail(data + ": no shipped data there (" + env_.LastError() +
                "); name its folder with --data");
  }
  data += "/";

  // The data files: a dictionary entry each, and the shared ones a file.
  std::vector<std::string> names;
  if (!ShippedNames(data + "data", ".ini", &names)) return false;
  for (const std::string& name : names) {
    ShippedDescription d;
    d.name = name.substr(0, name.size() - 4);
    std::string error;
    if (!ReadDataDescription(env_, data + "data/" + name, &d.description, &error))
      return Fail(data + "data/" + name + ": " + error);
    shipped->descriptions.push_back(std::move(d));
  }
  // The forms and the language files, as they are.
  for (const char* folder : {"FORMS", "LOCALE"}) {
    if (!ShippedNames(data + folder, "", &names)) return false;
    for (const std::string& name : names) {
      ShippedFile file{std::string(folder) + "/" + name, ""};
      if (!ReadShippedFile(data + folder + "/" + name, &file.bytes)) return false;
      shipped->files.push_back(std::move(file));
    }
  }
  // The help, built from its source as zulhelp builds it: TOPIC.txt is the
  // Catalan text, TOPIC.SPA.txt (GLG, OCI) its translation. Each language's
  // folder (AJUDA/SPA/TOPIC.HLP) gets the topic in that language, where the
  // help viewer looks first; AJUDA/TOPIC.HLP, where it looks next (and where
  // installations made before kept their only help), gets it in the
  // installation's language, or in Catalan when that has no translation. A
  // topic without a translation is left out of that language's folder and
  // shows from AJUDA/ in its place.
  if (!ShippedNames(data + "help", ".txt", &names)) return false;
  std::vector<std::string> topics;
  for (const std::string& name : names) {
    const std::string stem = name.substr(0, name.size() - 4);
    if (stem.find('.') == std::string::npos) topics.push_back(stem);
  }
  // F1 opens the session's topic: each one the session is given has its help.
  for (const char* topic : {kMenuName, kChainMenu}) {
    if (std::find(topics.begin(), topics.end(), topic) == topics.end())
      return Fail(data + "help/" + topic + ".txt: missing; the help of the session's topic " +
                  topic + " is shipped with the programs");
  }
  auto has = [&names](const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  auto compile = [&](const std::string& name, const std::string& target) {
    std::string source;
    const std::string path = data + "help/" + name;
    if (!ReadShippedFile(path, &source)) return false;
    ShippedFile file{target, ""};
    std::vector<HelpSourceError> errors;
    if (!CompileHelpText(source, &file.bytes, &errors)) {
      for (const HelpSourceError& e : errors)
        Fail(path + ":" + std::to_string(e.line) + ": " + e.message);
      return false;
    }
    shipped->files.push_back(std::move(file));
    return true;
  };
  for (const std::string& topic : topics) {
    for (const char* language : kLanguages) {
      const std::string name =
          std::string(language) == "CAT" ? topic + ".txt" : topic + "." + language + ".txt";
      if (has(name) && !compile(name, "AJUDA/" + std::string(language) + "/" + topic + ".HLP"))
        return false;
    }
    const std::string translated = topic + "." + options.language + ".txt";
    if (!compile(has(translated) ? translated : topic + ".txt", "AJUDA/" + topic + ".HLP"))
      return false;
  }

  // The print program, which the module starts as ZULEXE + "ZULPRINT".
  if (!print_program) return true;
  std::string program = options.print_program;
  if (program.empty()) {
    const std::string program_folder = ProgramFolder();
    if (program_folder.empty())
      return Fail("the print program cannot be found; name it with --print-program");
    program = program_folder + "zulprint";
  }
  struct stat st;
  if (::realpath(program.c_str(), resolved) == nullptr || ::stat(resolved, &st) != 0 ||
      !S_ISREG(st.st_mode) || ::access(resolved, X_OK) != 0) {
    std::string shown;
    if (!Utf8ToCp850(program, &shown)) shown = "the print program";
    return Fail(shown + ": not a print program that can be run; name it with --print-program");
  }
  shipped->print_program = resolved;
  return true;
}

Fd Installer::OpenFolder(const std::string& path, const MadeHook& on_made) {
  const std::string host = env_.HostPath(path);
  Fd fd(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.ok()) {
    FailHost("/: cannot be opened: " + std::string(std::strerror(errno)));
    return Fd();
  }
  std::string at;
  bool below_made = false;
  size_t start = 0;
  while (start < host.size()) {
    size_t end = host.find('/', start);
    if (end == std::string::npos) end = host.size();
    const std::string name = host.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    at += "/" + name;
    const bool last = host.find_first_not_of('/', start - 1) == std::string::npos;
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (last || below_made ? O_NOFOLLOW : 0);
    Fd next(::openat(fd.get(), name.c_str(), flags));
    bool made = false;
    if (!next.ok() && errno == ENOENT) {
      if (::mkdirat(fd.get(), name.c_str(), 0777) == 0) {
        made = below_made = true;
        created_.insert(at);
        std::printf("created %s/\n", at.c_str());
      } else if (errno != EEXIST) {
        FailHost(at + "/: cannot be created: " + std::strerror(errno));
        return Fd();
      }
      next = Fd(::openat(fd.get(), name.c_str(), flags | O_NOFOLLOW));
    }
    if (!next.ok()) {
      struct stat st;
      const int error = errno;
      if ((error == ELOOP || error == ENOTDIR) &&
          ::fstatat(fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        FailHost(
            at + ": " + KindOf(st.st_mode) + ", not a folder" +
            (S_ISLNK(st.st_mode) ? "; zulinst follows no link here: name the folder itself" : ""));
      } else {
        FailHost(at + "/: cannot be opened: " + std::strerror(error));
      }
      return Fd();
    }
    if (made && on_made && !on_made(next.get(), at)) return Fd();
    fd = std::move(next);
  }
  return fd;
}

Fd Installer::ChildFolder(int dir_fd, const std::string& dir, const char* name, mode_t mode) {
  const std::string path = dir + "/" + name;
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  Fd fd(::openat(dir_fd, name, flags));
  if (!fd.ok() && errno == ENOENT) {
    if (::mkdirat(dir_fd, name, mode) == 0) {
      Created(path + "/");
      created_.insert(path);
    } else if (errno != EEXIST) {
      Fail(path + "/: cannot be created: " + std::strerror(errno));
      left_alone_ = true;
      return Fd();
    }
    fd = Fd(::openat(dir_fd, name, flags));
  }
  if (!fd.ok()) {
    const int error = errno;
    struct stat st;
    if ((error == ELOOP || error == ENOTDIR) &&
        ::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      LeftAlone(path,
                KindOf(st.st_mode) + " (" + RightsText(st.st_uid, st.st_gid, st.st_mode) +
                    ") where the folder should be",
                "remove it (as root: rm " + ShellWord(Utf8(path)) +
                    "), then run zulinst root again to make the folder");
    } else {
      Fail(path + "/: cannot be opened: " + std::strerror(error));
      left_alone_ = true;
    }
  }
  return fd;
}

void Installer::LeftAlone(const std::string& path, const std::string& what,
                          const std::string& fix) {
  left_alone_ = true;
  if (!told_.insert(path).second) return;
  std::fprintf(stderr, "zulinst: %s: left alone: %s; %s\n", Utf8(path).c_str(), what.c_str(),
               fix.c_str());
}

bool Installer::ExpectedOwner(uid_t uid) const {
  return uid == 0 || uid == admin_ ||
         (members_ != static_cast<gid_t>(-1) && InGroup(uid, members_));
}

bool Installer::FolderRights(Keeper keeper, const struct stat& st, uid_t* uid, gid_t* gid,
                             mode_t* mode) {
  *uid = admin_;
  *gid = group_;
  if (keeper == Keeper::kAdministrator) {
    *mode = 0755;
    return true;
  }
  // Without a group named, the group's folders keep what they have: an
  // installation shared before stays shared.
  *mode = 02775;
  (void)st;
  return group_ != static_cast<gid_t>(-1);
}

bool Installer::FileRights(Keeper keeper, const struct stat& st, uid_t* uid, gid_t* gid,
                           mode_t* mode) {
  const mode_t now = st.st_mode & 07777;
  *gid = group_;
  if (keeper == Keeper::kAdministrator) {
    *uid = admin_;
    *mode = 0644 | ((now & S_IXUSR) != 0 ? 0111 : 0);
    return true;
  }
  // A member's data file stays the member's; the group may read and write
  // it where its owner may.
  *uid = static_cast<uid_t>(-1);
  *mode = now | S_IRGRP | ((now & S_IWUSR) != 0 ? S_IWGRP : 0);
  return group_ != static_cast<gid_t>(-1);
}

bool Installer::Settle(int fd, const std::string& path, const struct stat& st, uid_t uid, gid_t gid,
                       mode_t mode) {
  const bool owner = uid != static_cast<uid_t>(-1) && st.st_uid != uid;
  const bool group = gid != static_cast<gid_t>(-1) && st.st_gid != gid;
  if (!owner && !group && (st.st_mode & 07777) == mode) return true;
  const std::string shown = Utf8(path);
  // A change of owner or group may take the setgid bit away: the mode is
  // given after it, always.
  if ((owner || group) && ::fchown(fd, owner ? uid : static_cast<uid_t>(-1),
                                   group ? gid : static_cast<gid_t>(-1)) != 0) {
    const int error = errno;
    LeftAlone(path, RightsText(st.st_uid, st.st_gid, st.st_mode) + ", " + std::strerror(error),
              error == EPERM ? "only root can give it: run as root chown " +
                                   UserName(owner ? uid : st.st_uid) +
                                   (group ? ":" + GroupName(gid) : std::string()) + " " +
                                   ShellWord(shown) + ", or zulinst root again as root"
                             : "mend it by hand");
    return false;
  }
  if (::fchmod(fd, mode) != 0) {
    const int error = errno;
    LeftAlone(path, RightsText(st.st_uid, st.st_gid, st.st_mode) + ", " + std::strerror(error),
              "run as root chmod " + ModeText(mode) + " " + ShellWord(shown));
    return false;
  }
  if (told_changes_ && created_.count(path) == 0) {
    const uid_t new_uid = owner ? uid : st.st_uid;
    std::printf("mended %s: %s (was %s)%s\n", shown.c_str(),
                RightsText(new_uid, group ? gid : st.st_gid, mode).c_str(),
                RightsText(st.st_uid, st.st_gid, st.st_mode).c_str(),
                owner && S_ISREG(st.st_mode)
                    ? "; it was another user's: check what it holds before the programs use it"
                    : "");
  }
  return true;
}

void Installer::MendEntries(int dir_fd, const std::string& dir, Keeper keeper, bool is_root,
                            bool in_bin) {
  // A descriptor of its own for the listing: reading moves its offset.
  const int list_fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = list_fd < 0 ? nullptr : ::fdopendir(list_fd);
  if (listing == nullptr) {
    if (list_fd >= 0) ::close(list_fd);
    Fail(dir + "/: cannot be read: " + std::strerror(errno));
    left_alone_ = true;
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(listing);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string suite_name;
    if (!Utf8ToCp850(name, &suite_name)) suite_name = ShowControls(name);
    const std::string path = dir + "/" + suite_name;
    struct stat st;
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const std::string rights = " (" + RightsText(st.st_uid, st.st_gid, st.st_mode) + ")";
    const std::string remove = "remove it (as root: rm " + ShellWord(Utf8(path)) + ")";
    if (S_ISDIR(st.st_mode)) {
      // The installation's own folders are mended on their own; another
      // folder in the root is a terminal's, or none of zulinst's business.
      if (is_root && sound_.count(name) == 0 && name != "AJUDA") {
        CloseTerminalFolder(dir_fd, path, name.c_str());
      }
      continue;
    }
    if (is_root && IsInsertLogName(name)) continue;
    if (S_ISLNK(st.st_mode)) {
      // zulinst's own links (the print program's) are the administrator's.
      if (st.st_uid != 0 && st.st_uid != admin_)
        LeftAlone(path, "a symbolic link" + rights, remove + ", then run zulinst root again");
      continue;
    }
    if (!S_ISREG(st.st_mode)) {
      LeftAlone(path, KindOf(st.st_mode) + rights, remove);
      continue;
    }
    // Another name of the same file elsewhere could be a file of the
    // system's: its rights are not the installation's to change.
    if (st.st_nlink > 1) {
      LeftAlone(path, "a file with other names elsewhere (hard links)" + rights,
                remove + ", and put a copy of it in its place");
      continue;
    }
    if (!ExpectedOwner(st.st_uid)) {
      LeftAlone(path, "a file of a user outside the installation" + rights, remove);
      continue;
    }
    // zulinst puts no program of its own in BIN but a link: a member's file
    // there is no one's to run.
    if (in_bin && st.st_uid != 0 && st.st_uid != admin_) {
      LeftAlone(path, "a program another user put there" + rights,
                remove + ", then run zulinst root again to link the print program");
      continue;
    }
    uid_t uid;
    gid_t gid;
    mode_t mode;
    if (!FileRights(keeper, st, &uid, &gid, &mode)) continue;
    if ((uid == static_cast<uid_t>(-1) || st.st_uid == uid) &&
        (gid == static_cast<gid_t>(-1) || st.st_gid == gid) && (st.st_mode & 07777) == mode)
      continue;
    // Opened without following a link or waiting on a FIFO, and changed
    // only when it is still the file examined.
    Fd fd(
        ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened;
    if (!fd.ok() || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        opened.st_ino != st.st_ino || opened.st_dev != st.st_dev || opened.st_nlink > 1) {
      LeftAlone(path,
                "cannot be opened as the file it was" + rights +
                    (fd.ok() ? std::string() : std::string(", ") + std::strerror(errno)),
                "mend it as root, then run zulinst root again");
      continue;
    }
    Settle(fd.get(), path, opened, uid, gid, mode);
  }
}

void Installer::MoveInsertLogs(int root_fd, const std::string& root, int log_fd) {
  const int list_fd = ::openat(root_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = list_fd < 0 ? nullptr : ::fdopendir(list_fd);
  if (listing == nullptr) {
    if (list_fd >= 0) ::close(list_fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    if (IsInsertLogName(entry->d_name)) names.push_back(entry->d_name);
  }
  ::closedir(listing);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = root + "/" + name;
    struct stat st;
    if (::fstatat(root_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode)) {
      LeftAlone(path,
                KindOf(st.st_mode) + " (" + RightsText(st.st_uid, st.st_gid, st.st_mode) + ")",
                "remove it (as root: rm " + ShellWord(Utf8(path)) + ")");
      continue;
    }
    // Never over a log of the same name: the group may have written one.
    if (::renameat2(root_fd, name.c_str(), log_fd, name.c_str(), RENAME_NOREPLACE) != 0) {
      LeftAlone(path, std::string("cannot be moved into REGISTRE: ") + std::strerror(errno),
                "move it by hand");
      continue;
    }
    std::printf("moved %s to %s/REGISTRE/%s\n", Utf8(path).c_str(), Utf8(root).c_str(),
                name.c_str());
  }
}

void Installer::CloseTerminalFolder(int dir_fd, const std::string& path, const char* name) {
  Fd fd(::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!fd.ok() || ::fstat(fd.get(), &st) != 0) return;
  struct stat file;
  if (::fstatat(fd.get(), "Sessio.ini", &file, AT_SYMLINK_NOFOLLOW) != 0 &&
      ::fstatat(fd.get(), "NuriTerm.ini", &file, AT_SYMLINK_NOFOLLOW) != 0)
    return;
  if ((st.st_mode & 07777) == S_IRWXU) return;
  if (::fchmod(fd.get(), S_IRWXU) != 0) {
    LeftAlone(path,
              "a terminal's work folder others may enter (" +
                  RightsText(st.st_uid, st.st_gid, st.st_mode) + ")",
              "run as root chmod 700 " + ShellWord(Utf8(path)));
    return;
  }
  if (told_changes_)
    std::printf("%s/: its user's own now (mode 700), as a terminal's work folder must be\n",
                Utf8(path).c_str());
}

void Installer::MendInstallation(int root_fd, const std::string& root, bool told) {
  told_changes_ = told;
  struct stat st;
  uid_t uid;
  gid_t gid;
  mode_t mode;
  if (::fstat(root_fd, &st) == 0 && FolderRights(Keeper::kAdministrator, st, &uid, &gid, &mode))
    Settle(root_fd, root, st, uid, gid, mode);
  // The root first: once no member may write it, none can put a link in
  // the place of a folder below it, and the paths the files are written by
  // lead where they did.
  struct Part {
    const char* name;
    Keeper keeper;
  };
  constexpr Part kParts[] = {
      {"BIN", Keeper::kAdministrator},    {"FORMS", Keeper::kAdministrator},
      {"LOCALE", Keeper::kAdministrator}, {"AJUDA", Keeper::kAdministrator},
      {"ddf", Keeper::kAdministrator},    {"DADES", Keeper::kGroup},
      {"REGISTRE", Keeper::kGroup},
  };
  sound_.clear();
  gid_t data_group = static_cast<gid_t>(-1);
  for (const Part& part : kParts) {
    const std::string path = root + "/" + part.name;
    Fd fd = ChildFolder(root_fd, root, part.name, 0755);
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0) continue;
    sound_.insert(part.name);
    if (FolderRights(part.keeper, st, &uid, &gid, &mode)) {
      Settle(fd.get(), path, st, uid, gid, mode);
    } else if (std::string(part.name) == "DADES" &&
               (st.st_mode & (S_ISGID | S_IWGRP)) == static_cast<mode_t>(S_ISGID | S_IWGRP)) {
      data_group = st.st_gid;
    } else if (std::string(part.name) == "REGISTRE" && data_group != static_cast<gid_t>(-1) &&
               created_.count(path) != 0) {
      // No group named, on an installation shared before: the insert log
      // is the data files' group's, as the data files are.
      Settle(fd.get(), path, st, static_cast<uid_t>(-1), data_group, 02775);
    }
    if (std::string(part.name) == "REGISTRE") MoveInsertLogs(root_fd, root, fd.get());
    MendEntries(fd.get(), path, part.keeper, false, std::string(part.name) == "BIN");
    if (std::string(part.name) != "AJUDA") continue;
    for (const char* language : kLanguages) {
      const std::string sub = path + "/" + language;
      Fd language_fd = ChildFolder(fd.get(), path, language, 0755);
      if (!language_fd.ok() || ::fstat(language_fd.get(), &st) != 0) continue;
      sound_.insert(std::string("AJUDA/") + language);
      Settle(language_fd.get(), sub, st, admin_, group_, 0755);
      MendEntries(language_fd.get(), sub, Keeper::kAdministrator, false, false);
    }
  }
  MendEntries(root_fd, root, Keeper::kAdministrator, true, false);
}

bool Installer::MakeOwnFolder(int fd, const std::string& folder) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    return Fail(folder + "/: cannot be examined: " + std::strerror(errno));
  }
  if (st.st_uid != ::geteuid() && ::geteuid() != 0) {
    return Fail(folder + "/: belongs to another user; a terminal's work folder must be its " +
                "user's own: choose another folder");
  }
  if ((st.st_mode & 07777) == S_IRWXU) return true;
  if (::fchmod(fd, S_IRWXU) != 0) {
    return Fail(folder + "/: cannot be made its user's own: " + std::strerror(errno));
  }
  std::printf("%s/: its user's own now (mode 700), as a terminal's work folder must be\n",
              Utf8(folder).c_str());
  return true;
}

bool Installer::Kept(const std::string& path, const std::string& shown) {
  struct stat st;
  // lstat: a link counts as there even when it leads nowhere.
  if (::lstat(env_.HostPath(path).c_str(), &st) != 0) return false;
  std::printf("kept %s (already there)\n", Utf8(shown).c_str());
  return true;
}

bool Installer::WriteNew(const std::string& path, const std::string& bytes) {
  // Through a fresh temporary file of an unpredictable name, never one
  // another member of the group could have put in the shared folder.
  std::string reason;
  if (!ReplaceFile(env_, path, bytes, &reason)) {
    return Fail(path + ": cannot be written: " + reason);
  }
  Created(path);
  return true;
}

// A settings file made whole through the suite's settings writer in a
// fresh temporary file, then put in place as every whole file is
// (replace_file.h).
bool Installer::WriteSettings(const std::string& path, const std::string& shown,
                              const std::vector<std::array<std::string, 3>>& settings) {
  FileReplacement replacement(env_, path);
  std::string reason;
  if (!replacement.Start(&reason)) return Fail(shown + ": cannot be written: " + reason);
  for (const auto& [section, key, value] : settings) {
    const SettingsStatus status = WriteSetting(env_, replacement.temporary(), section, key, value);
    if (!SettingsWritten(status)) {
      return Fail(shown + ": cannot be written: " + SettingsStatusText(status));
    }
  }
  const Replaced replaced = replacement.Commit(&reason);
  if (replaced == Replaced::kNotFlushed) {
    return Fail(shown + ": written, but its folder could not be flushed to disk (" + reason +
                "): a power cut may yet undo it");
  }
  if (!InPlace(replaced)) return Fail(shown + ": cannot be written: " + reason);
  Created(shown);
  return true;
}

bool Installer::LinkPrintProgram(const std::string& target, const std::string& link) {
  // A link rather than a copy: an update of the programs reaches every
  // installation.
  if (::symlink(target.c_str(), env_.HostPath(link).c_str()) != 0) {
    return Fail(link + ": cannot be made: " + env_.LastError());
  }
  std::printf("created %s -> %s\n", Utf8(link).c_str(), target.c_str());
  return true;
}

// The three variables every program of the suite needs, as shell lines; one
// not known yet is a comment telling where it comes from.
void PrintEnvironment(const std::string& root, const std::string& terminal) {
  if (root.empty()) {
    std::printf("  # ZULROOT and ZULEXE: as zulinst root printed them\n");
  } else {
    std::printf("  export ZULROOT=%s\n", ShellWord(Utf8(root) + "/").c_str());
    std::printf("  export ZULEXE=%s\n", ShellWord(Utf8(root) + "/BIN/").c_str());
  }
  if (terminal.empty()) {
    std::printf("  # ZULTMP: the terminal's work folder, made by zulinst terminal DIR\n");
  } else {
    std::printf("  export ZULTMP=%s\n", ShellWord(Utf8(terminal) + "/").c_str());
  }
}

int Installer::Root(const Options& options) {
  const std::string& root = options.dir;
  const std::string print_program = root + "/BIN/ZULPRINT";
  struct stat st;
  const bool has_print_program = ::lstat(env_.HostPath(print_program).c_str(), &st) == 0;
  Shipped shipped;
  if (!LoadShipped(options, !has_print_program, &shipped)) return kFailed;

  const Fd root_fd = OpenFolder(root, nullptr);
  if (!root_fd.ok()) return kFailed;
  if (::fstat(root_fd.get(), &st) != 0) {
    Fail(root + "/: cannot be examined: " + std::strerror(errno));
    return kFailed;
  }
  group_ = options.group.empty() ? static_cast<gid_t>(-1) : options.gid;
  // The members whose files an installation made before may hold: the
  // group named, else the group the root was shared through.
  members_ = group_ != static_cast<gid_t>(-1)                            ? group_
             : (st.st_mode & (S_ISGID | S_IWGRP)) == (S_ISGID | S_IWGRP) ? st.st_gid
                                                                         : static_cast<gid_t>(-1);
  // Mended before anything is written, so that no member can change a
  // folder the files are written into; again after, for the files made.
  MendInstallation(root_fd.get(), root, true);
  const auto sound = [&](const std::string& target) {
    const size_t slash = target.rfind('/');
    return sound_.count(target.substr(0, slash)) != 0;
  };

  const std::string settings = root + "/Nuri.ini";
  if (!Kept(settings)) {
    std::vector<std::array<std::string, 3>> keys = {
        {"Usuari", "Idioma", options.language}, {"Usuari", "DatCaracter", "/"},
        {"Usuari", "DatOrdre", "DMA"},          {"Usuari", "DecCaracter", ","},
        {"Usuari", "MilCaracter", "."},
    };
    if (!options.company.empty()) keys.push_back({kCompanySection, kCompanyKey, options.company});
    if (!WriteSettings(settings, settings, keys)) return kFailed;
    if (options.company.empty()) {
      std::printf("note: no company name; set it with: zulini set %s Empresa Nom NAME\n",
                  ShellWord(Utf8(settings)).c_str());
    }
  }

  for (const ShippedDescription& d : shipped.descriptions) {
    const std::string entry = root + "/ddf/" + d.name + ".xdf";
    std::string error;
    if (sound("ddf/x") && !Kept(entry)) {
      if (!WriteDictionaryEntry(env_, entry, d.description.layout, &error)) {
        Fail(entry + ": " + error);
        return kFailed;
      }
      Created(entry);
    }
    // A work file belongs to a terminal and is made there when it is used.
    if (d.description.layout.file_flags & rm::kFileWork) continue;
    const std::string data_file = root + "/DADES/" + d.name + ".dat";
    if (!sound("DADES/x") || Kept(data_file)) continue;
    const int16_t status =
        CreateDataFile(env_, data_file, rm::EncodeFileDefinition(d.description.layout));
    if (status != 0) {
      Fail(data_file + ": cannot be created: " + rm::StatusText(status) + " (status " +
           std::to_string(status) + ")");
      return kFailed;
    }
    Created(data_file);
  }

  for (const ShippedFile& file : shipped.files) {
    if (!sound(file.target)) continue;
    const std::string path = root + "/" + file.target;
    // An empty help file is what the help viewer used to leave for a topic
    // it found no help for: the shipped help takes its place.
    const bool left_empty = file.target.starts_with("AJUDA/") &&
                            env_.TypeOf(path, false) == FileType::kRegular &&
                            env_.FileSize(path) == 0;
    if (left_empty ? !WriteNew(path, file.bytes) : !Kept(path) && !WriteNew(path, file.bytes))
      return kFailed;
  }

  if (sound("BIN/ZULPRINT") && !Kept(print_program) &&
      !LinkPrintProgram(shipped.print_program, print_program))
    return kFailed;
  MendInstallation(root_fd.get(), root, false);
  if (!options.group.empty()) {
    std::printf(
        "group %s: %s/DADES and %s/REGISTRE are the group's, writable by it and setgid; the "
        "rest of %s/ is %s's, and no member may change it\n",
        options.group.c_str(), Utf8(root).c_str(), Utf8(root).c_str(), Utf8(root).c_str(),
        UserName(admin_).c_str());
  }
  if (left_alone_) {
    std::fprintf(stderr,
                 "zulinst: %s/: what is told above was left alone; mend it, then run zulinst "
                 "root again\n",
                 Utf8(root).c_str());
    return kFailed;
  }

  std::printf(
      "\nThe installation root is ready. Make a work folder for each terminal\n"
      "(zulinst terminal DIR --root %s), and set in its session:\n",
      ShellWord(Utf8(root)).c_str());
  PrintEnvironment(root, "");
  return kDone;
}

bool Installer::FillTerminal(const Options& options, int fd, const Owner* owner) {
  const std::string& dir = options.dir;
  // Every file through the folder held open: its user may put a link in
  // its place meanwhile, and root would then write where it leads.
  const std::string at = Through(fd);
  // The session's texts speak the terminal's language: the one given, else
  // the user's in the installation named, else Catalan, as the session
  // itself falls back.
  std::string language = options.language;
  if (language.empty() && !options.root.empty()) {
    language = FitText(ReadSetting(env_, options.root + "/Nuri.ini", "Usuari", "Idioma"), 3);
  }
  const std::string session = dir + "/Sessio.ini";
  if (!Kept(at + "/Sessio.ini", session) &&
      !WriteSettings(at + "/Sessio.ini", session,
                     {{"Menu", "Titol", std::string(ChooseText(kMenuTitle, language))},
                      {"Menu", "NomMenu", kMenuName},
                      {"Menu", "ChnMenu", kChainMenu},
                      {"Terminal", "Dir", dir + "/"}})) {
    return false;
  }
  const std::string terminal = dir + "/NuriTerm.ini";
  if (!Kept(at + "/NuriTerm.ini", terminal)) {
    std::vector<std::array<std::string, 3>> keys = {{"Pantalla", "Seleccio", "0"},
                                                    {"Pantalla", "Col0", kColours}};
    // An empty device is the preview; no key says the same.
    if (!options.device.empty()) keys.push_back({"Sistema", "Sortida", options.device});
    if (!options.language.empty()) keys.push_back({"Sistema", "Idioma", options.language});
    if (!WriteSettings(at + "/NuriTerm.ini", terminal, keys)) return false;
  }
  if (owner == nullptr) return true;
  // The user rewrites both (the session at every start): root's files, made
  // now or by an earlier run as root, become the user's.
  for (const char* name : {"Sessio.ini", "NuriTerm.ini"}) {
    struct stat st;
    if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_uid == 0 &&
        !GiveFile(at + "/" + name, dir + "/" + name, *owner, 0))
      return false;
  }
  return true;
}

bool Installer::GiveFolder(int fd, const std::string& folder, const Owner& owner, bool own_only) {
  struct stat st;
  const bool ok = ::fstat(fd, &st) == 0 &&
                  (st.st_uid == owner.uid || ::fchown(fd, owner.uid, owner.gid) == 0) &&
                  (!own_only || (st.st_mode & 07777) == S_IRWXU || ::fchmod(fd, S_IRWXU) == 0);
  if (!ok)
    return Fail(folder + "/: cannot be given to " + owner.name + ": " + std::strerror(errno));
  return true;
}

bool Installer::GiveFile(const std::string& path, const std::string& shown, const Owner& owner,
                         mode_t mode) {
  const Fd fd(::open(env_.HostPath(path).c_str(),
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st;
  const bool ok = fd.ok() && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
                  (owner.uid == static_cast<uid_t>(-1) || st.st_uid == owner.uid ||
                   ::fchown(fd.get(), owner.uid, owner.gid) == 0) &&
                  (mode == 0 || ::fchmod(fd.get(), mode) == 0);
  const int error = fd.ok() && !S_ISREG(st.st_mode) ? EINVAL : errno;
  if (!ok) return Fail(shown + ": cannot be given to " + owner.name + ": " + std::strerror(error));
  return true;
}

bool Installer::HomeOwner(const std::string& dir, Owner* owner) {
  const size_t slash = dir.rfind('/');
  if (slash == std::string::npos) return false;
  // The folders above the terminal's are the administrator's naming, and
  // may be reached through a link; the terminal's own never is.
  struct stat st;
  if (::stat(env_.HostPath(slash == 0 ? "/" : dir.substr(0, slash)).c_str(), &st) != 0 ||
      st.st_uid == 0)
    return false;
  owner->uid = st.st_uid;
  owner->gid = st.st_gid;
  owner->name = std::to_string(st.st_uid);
  if (const passwd* pw = ::getpwuid(st.st_uid)) {
    owner->gid = pw->pw_gid;
    owner->name = pw->pw_name;
  }
  return true;
}

int Installer::Terminal(const Options& options) {
  const std::string& dir = options.dir;
  std::string reason;
  if (!CheckDevice(env_, options, &reason)) {
    std::fprintf(stderr, "zulinst: %s\n", reason.c_str());
    return kFailed;
  }
  const Fd fd = OpenFolder(dir, nullptr);
  struct stat st;
  if (!fd.ok() || ::fstat(fd.get(), &st) != 0) return kFailed;
  // Root making a terminal in a user's folder (a home) makes it for that
  // user: a folder of root's there would be one its user cannot work in.
  // One that is already another user's stays theirs.
  Owner owner;
  const bool for_user =
      ::geteuid() == 0 && HomeOwner(dir, &owner) && (st.st_uid == 0 || st.st_uid == owner.uid);
  if (for_user) {
    const bool given = st.st_uid != owner.uid;
    if (!GiveFolder(fd.get(), dir, owner, true)) return kFailed;
    if (given || (st.st_mode & 07777) != S_IRWXU) {
      std::printf("%s/: given to %s, whose folder holds it (mode 700: %s's alone)\n",
                  Utf8(dir).c_str(), owner.name.c_str(), owner.name.c_str());
    }
  } else if (!MakeOwnFolder(fd.get(), dir)) {
    return kFailed;
  }
  if (!FillTerminal(options, fd.get(), for_user ? &owner : nullptr)) return kFailed;

  if (!options.root.empty() && !env_.Exists(options.root + "/Nuri.ini")) {
    std::printf(
        "note: %s is not an installation root yet (no Nuri.ini); make it with "
        "zulinst root\n",
        Utf8(options.root).c_str());
  }
  std::printf("\nThe terminal's work folder is ready. Set in its session:\n");
  PrintEnvironment(options.root, dir);
  return kDone;
}

// The line ~/.profile reads the session's file with; the file's absence
// (removed by hand) leaves a login as it was.
constexpr char kProfileLine[] =
    "if [ -r \"$HOME/.qorventa-profile\" ]; then . \"$HOME/.qorventa-profile\"; fi";

// The group an installation root is shared through: the group of its data
// files' folder, setgid and writable by it, as zulinst root --group leaves
// it (or of the root itself, as zulinst left it before); false when it is
// not shared.
bool SharedGroup(const std::string& host_root, gid_t* gid, std::string* name) {
  const Fd root(::open(host_root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root.ok()) return false;
  const auto shared = [&](int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || (st.st_mode & S_ISGID) == 0 || (st.st_mode & S_IWGRP) == 0)
      return false;
    *gid = st.st_gid;
    *name = GroupName(st.st_gid);
    return true;
  };
  const Fd data(::openat(root.get(), "DADES", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return (data.ok() && shared(data.get())) || shared(root.get());
}

// No umask is set: the programs give every file they make in the group's
// folders the group's rights whatever the umask (shared_folder.h), and a
// login's umask 002 would open to a group every file the user makes
// anywhere else as well.
std::string ProfileSnippet(const std::string& root, const std::string& terminal) {
  return "# The suite's session, written by zulinst user and read by ~/.profile at\n"
         "# each login.\n"
         "export ZULROOT=" +
         ShellWord(root + "/") + "\nexport ZULEXE=" + ShellWord(root + "/BIN/") +
         "\nexport ZULTMP=" + ShellWord(terminal + "/") + "\n";
}

bool Installer::ReadNoFollow(const std::string& path, std::string* bytes, struct stat* st) {
  const Fd fd(::open(env_.HostPath(path).c_str(),
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.ok()) return false;
  if (::fstat(fd.get(), st) != 0) return false;
  if (!S_ISREG(st->st_mode) || st->st_size > kMaxShippedFileBytes) {
    errno = S_ISREG(st->st_mode) ? EFBIG : EINVAL;
    return false;
  }
  bytes->clear();
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    bytes->append(buffer, static_cast<size_t>(got));
    if (bytes->size() > static_cast<size_t>(kMaxShippedFileBytes)) {
      errno = EFBIG;
      return false;
    }
  }
}

bool Installer::AddProfileLine(const std::string& home, const Owner* owner) {
  const std::string profile = home + "/.profile";
  const std::string shown = Utf8(profile);
  std::string old;
  struct stat st = {};
  // Read without following a link at its name: the user may put one there
  // to a file only root may read, which would then land in the new copy.
  const bool existed = ReadNoFollow(profile, &old, &st);
  if (!existed && errno != ENOENT) {
    if (errno == ELOOP || errno == EINVAL) {
      return Fail(profile + ": not a plain file (a link?); zulinst writes no file through a " +
                  "link: add this line to it yourself: " + kProfileLine);
    }
    return Fail(profile + ": cannot be read: " + std::strerror(errno));
  }
  if (existed) {
    size_t start = 0;
    while (start < old.size()) {
      size_t end = old.find('\n', start);
      if (end == std::string::npos) end = old.size();
      std::string line = old.substr(start, end - start);
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      if (line.find_first_not_of(' ') != std::string::npos &&
          line.substr(line.find_first_not_of(' ')) == kProfileLine) {
        std::printf("kept %s (reads ~/.qorventa-profile already)\n", shown.c_str());
        return true;
      }
      start = end + 1;
    }
  }
  std::string text = old;
  if (!text.empty() && text.back() != '\n') text += '\n';
  if (!text.empty()) text += '\n';
  text += std::string("# The suite's session (zulinst user)\n") + kProfileLine + "\n";
  std::string reason;
  if (!ReplaceFile(env_, profile, text, &reason))
    return Fail(profile + ": cannot be written: " + reason);
  // The new copy gets the old one's owner and mode, a new file the user's.
  Owner keep = owner != nullptr ? *owner : Owner{static_cast<uid_t>(-1), 0, "its user"};
  if (existed && owner != nullptr) {
    keep.uid = st.st_uid;
    keep.gid = st.st_gid;
  }
  if (!GiveFile(profile, profile, keep, existed ? (st.st_mode & 07777) : 0644)) return false;
  std::printf("%s %s: it reads ~/.qorventa-profile at each login\n",
              existed ? "updated" : "created", shown.c_str());
  return true;
}

int Installer::User(const Options& options) {
  const passwd* pw = ::getpwnam(options.user.c_str());
  if (pw == nullptr) {
    Fail("\"" + options.user + "\": no such user");
    return kFailed;
  }
  // Each look-up answers in the same static storage: kept at once.
  Owner owner{pw->pw_uid, pw->pw_gid, pw->pw_name};
  const std::string host_home = pw->pw_dir;
  const bool as_root = ::geteuid() == 0;
  if (!as_root && owner.uid != ::geteuid()) {
    Fail("zulinst user " + owner.name +
         ": only root sets up a user other than the one running it; run it as root");
    return kFailed;
  }
  std::string home;
  if (!Utf8ToCp850(host_home, &home) || host_home.empty() || host_home[0] != '/') {
    Fail(owner.name + "'s home folder \"" + host_home + "\" cannot be used");
    return kFailed;
  }
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  if (!env_.IsDirectory(home)) {
    Fail(home + "/: " + owner.name + "'s home folder does not exist; make it " + owner.name +
         "'s first (mkdir, chown), or give " + owner.name + " another (usermod -d)");
    return kFailed;
  }
  const std::string& dir = options.dir;
  std::string reason;
  if (!CheckDevice(env_, options, &reason)) {
    std::fprintf(stderr, "zulinst: %s\n", reason.c_str());
    return kFailed;
  }
  struct stat st;
  if (::lstat(env_.HostPath(dir).c_str(), &st) == 0 && st.st_uid != owner.uid) {
    const passwd* other = ::getpwuid(st.st_uid);
    Fail(dir + "/: belongs to " + (other != nullptr ? other->pw_name : "another user") + ", not " +
         owner.name + "; a terminal's work folder must be its user's own: choose another folder");
    return kFailed;
  }
  // The folders made for it in the user's home are the user's, given as
  // each is made; those made elsewhere stay root's, as around any terminal
  // folder.
  const std::string host_prefix = env_.HostPath(home) + "/";
  const Fd fd = OpenFolder(dir, [&](int made, const std::string& host) {
    if (!as_root || !host.starts_with(host_prefix)) return true;
    if (::fchown(made, owner.uid, owner.gid) == 0) return true;
    return FailHost(host + "/: cannot be given to " + owner.name + ": " + std::strerror(errno));
  });
  if (!fd.ok() || !GiveFolder(fd.get(), dir, owner, true)) return kFailed;
  if (!FillTerminal(options, fd.get(), as_root ? &owner : nullptr)) return kFailed;

  gid_t gid = 0;
  std::string group_name;
  const bool shared = SharedGroup(env_.HostPath(options.root), &gid, &group_name);
  const std::string snippet = home + "/.qorventa-profile";
  const std::string text = ProfileSnippet(Utf8(options.root), Utf8(dir));
  if (Kept(snippet)) {
    std::string old;
    struct stat kept;
    if (!ReadNoFollow(snippet, &old, &kept) || old != text) {
      std::printf(
          "note: %s is not what zulinst would write now; remove it and run zulinst user again "
          "to write it anew\n",
          Utf8(snippet).c_str());
    }
  } else {
    if (!WriteNew(snippet, text) ||
        !GiveFile(snippet, snippet, as_root ? owner : Owner{static_cast<uid_t>(-1), 0, owner.name},
                  0644))
      return kFailed;
  }
  if (!AddProfileLine(home, as_root ? &owner : nullptr)) return kFailed;
  // bash at login reads the first of these it finds instead of ~/.profile.
  for (const char* name : {"/.bash_profile", "/.bash_login"}) {
    std::string first;
    struct stat found;
    const std::string path = home + name;
    if (::lstat(env_.HostPath(path).c_str(), &found) != 0) continue;
    if (S_ISLNK(found.st_mode)) {
      std::printf(
          "note: bash reads %s at login instead of ~/.profile; it is a link, which zulinst does "
          "not follow: make sure what it leads to reads ~/.profile\n",
          Utf8(path).c_str());
    } else if (ReadNoFollow(path, &first, &found) && first.find(".profile") == std::string::npos) {
      std::printf("note: bash reads %s at login instead of ~/.profile: add to it . ~/.profile\n",
                  Utf8(path).c_str());
    }
    break;
  }

  if (!env_.Exists(options.root + "/Nuri.ini")) {
    std::printf(
        "note: %s is not an installation root yet (no Nuri.ini); make it with "
        "zulinst root\n",
        Utf8(options.root).c_str());
  }
  if (shared) {
    const std::vector<gid_t> groups = GroupsOf(owner.name, owner.gid);
    if (std::find(groups.begin(), groups.end(), gid) == groups.end()) {
      std::printf(
          "note: %s is not in the group %s, which shares the installation; as root: usermod -aG "
          "%s %s\n",
          owner.name.c_str(), group_name.c_str(), group_name.c_str(), owner.name.c_str());
    }
  }
  std::printf("\n%s is set up: the next login reads the session from %s\n", owner.name.c_str(),
              Utf8(snippet).c_str());
  return kDone;
}

int Run(const std::vector<std::string>& args) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kSynopsis, stdout);
    std::fputs(kUsage, stdout);
    return kDone;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("zulinst %s\n", kVersion);
    return kDone;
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
}  // namespace zul

int main(int argc, char** argv) {
  return zul::Run(std::vector<std::string>(argv + 1, argv + argc));
}
