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
// the user's own, and the session (the variables, the umask of a shared
// installation) in a file the user's login shell reads through ~/.profile.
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
#include <memory>
#include <string>
#include <string_view>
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
#include "tools/data_description.h"
#include "tools/data_dictionary.h"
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
    "                            its folders become the group's, writable by it\n"
    "                            and setgid (new files inherit the group), and\n"
    "                            its files the group's, with the owner's rights\n"
    "                            (the users need umask 002)\n"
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
    "    ~NAME/.qorventa-profile, which sets ZULROOT, ZULEXE and ZULTMP (and\n"
    "    umask 002 when the root is shared through a group), read at each\n"
    "    login through one line added to ~NAME/.profile.\n"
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

  // With `print_program` false the print program is not looked for: the
  // installation has its own already.
  bool LoadShipped(const Options& options, bool print_program, Shipped* shipped);
  bool ReadShippedFile(const std::string& path, std::string* bytes);
  // The names in a shipped folder that end with `extension`, sorted.
  bool ShippedNames(const std::string& folder, std::string_view extension,
                    std::vector<std::string>* names);

  bool MakeFolder(const std::string& path);
  // Gives `folder` and the files in it to `gid`: the folder writable by the
  // group and setgid, each file readable by the group and writable by it
  // where its owner may write.
  bool ShareFolder(const std::string& folder, gid_t gid);
  // Makes a terminal's work folder its user's own: no other user may enter
  // it, so none may put a file or a link in it, or change one of its files.
  // A folder of another user's is refused.
  bool MakeOwnFolder(const std::string& folder);
  // The Sessio.ini and NuriTerm.ini of options.dir, made when missing;
  // given to `owner` where they are root's, when there is one.
  bool FillTerminal(const Options& options, const Owner* owner);
  // Gives a folder (mode 700 too with `own_only`) or a file (`mode` unless
  // 0) to `owner`, never through a link.
  bool GiveFolder(const std::string& folder, const Owner& owner, bool own_only);
  bool GiveFile(const std::string& path, const Owner& owner, mode_t mode);
  // The user (not root) whose folder holds `dir`; false when there is none.
  bool HomeOwner(const std::string& dir, Owner* owner);
  // One line added to `home`/.profile that reads ~/.qorventa-profile,
  // unless it is there already.
  bool AddProfileLine(const std::string& home, const Owner* owner);
  // The terminal folders inside the root (those holding a Sessio.ini or a
  // NuriTerm.ini) made their users' own, as a shared root needs.
  bool CloseTerminalFolders(const std::string& root);
  // True when `path` exists and is then reported as kept.
  bool Kept(const std::string& path);
  bool WriteNew(const std::string& path, const std::string& bytes);
  bool WriteSettings(const std::string& path,
                     const std::vector<std::array<std::string, 3>>& settings);
  bool LinkPrintProgram(const std::string& target, const std::string& link);

  void Created(const std::string& what) { std::printf("created %s\n", Utf8(what).c_str()); }
  bool Fail(const std::string& message) {
    std::fprintf(stderr, "zulinst: %s\n", Utf8(message).c_str());
    return false;
  }

  Env& env_;
  std::vector<std::string> made_folders_;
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

bool Installer::MakeFolder(const std::string& path) {
  if (env_.IsDirectory(path)) return true;
  // Its parents first, as "mkdir -p" would.
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolder(path.substr(0, slash))) return false;
  if (!env_.CreateDirectory(path)) {
    return Fail(path + "/: cannot be created: " + env_.LastError());
  }
  Created(path + "/");
  made_folders_.push_back(path);
  return true;
}

bool Installer::ShareFolder(const std::string& folder, gid_t gid) {
  const std::string host = env_.HostPath(folder);
  struct stat st;
  if (::stat(host.c_str(), &st) != 0 || ::chown(host.c_str(), static_cast<uid_t>(-1), gid) != 0 ||
      ::chmod(host.c_str(), (st.st_mode & 07777) | S_ISGID | S_IRWXG) != 0) {
    return Fail(folder + "/: cannot be given to the group: " + std::strerror(errno));
  }
  DIR* dir = ::opendir(host.c_str());
  if (dir == nullptr) return Fail(folder + "/: cannot be read: " + std::strerror(errno));
  bool ok = true;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string path = host + "/" + entry->d_name;
    // lstat: the print program's link is left as it is, and so is what it
    // leads to.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const mode_t mode =
        (st.st_mode & 07777) | S_IRGRP | ((st.st_mode & S_IWUSR) != 0 ? S_IWGRP : 0);
    if (st.st_gid == gid && (st.st_mode & 07777) == mode) continue;
    if (::chown(path.c_str(), static_cast<uid_t>(-1), gid) != 0 ||
        ::chmod(path.c_str(), mode) != 0) {
      std::string name;
      if (!Utf8ToCp850(entry->d_name, &name)) name = "?";
      ok = Fail(folder + "/" + name + ": cannot be given to the group: " + std::strerror(errno));
    }
  }
  ::closedir(dir);
  return ok;
}

bool Installer::MakeOwnFolder(const std::string& folder) {
  const std::string host = env_.HostPath(folder);
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) {
    return Fail(folder + "/: cannot be examined: " + std::strerror(errno));
  }
  if (st.st_uid != ::geteuid() && ::geteuid() != 0) {
    return Fail(folder + "/: belongs to another user; a terminal's work folder must be its " +
                "user's own: choose another folder");
  }
  if ((st.st_mode & 07777) == S_IRWXU) return true;
  if (::chmod(host.c_str(), S_IRWXU) != 0) {
    return Fail(folder + "/: cannot be made its user's own: " + std::strerror(errno));
  }
  std::printf("%s/: its user's own now (mode 700), as a terminal's work folder must be\n",
              Utf8(folder).c_str());
  return true;
}

bool Installer::CloseTerminalFolders(const std::string& root) {
  std::vector<std::string> names;
  if (!env_.ListDirectory(root, &names)) return true;
  std::sort(names.begin(), names.end());
  bool ok = true;
  for (const std::string& name : names) {
    const std::string folder = root + "/" + name;
    if (env_.TypeOf(folder, false) != FileType::kDirectory) continue;
    if (!env_.Exists(folder + "/Sessio.ini") && !env_.Exists(folder + "/NuriTerm.ini")) continue;
    ok = MakeOwnFolder(folder) && ok;
  }
  return ok;
}

bool Installer::Kept(const std::string& path) {
  struct stat st;
  // lstat: a link counts as there even when it leads nowhere.
  if (::lstat(env_.HostPath(path).c_str(), &st) != 0) return false;
  std::printf("kept %s (already there)\n", Utf8(path).c_str());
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
bool Installer::WriteSettings(const std::string& path,
                              const std::vector<std::array<std::string, 3>>& settings) {
  FileReplacement replacement(env_, path);
  std::string reason;
  if (!replacement.Start(&reason)) return Fail(path + ": cannot be written: " + reason);
  for (const auto& [section, key, value] : settings) {
    const SettingsStatus status = WriteSetting(env_, replacement.temporary(), section, key, value);
    if (!SettingsWritten(status)) {
      return Fail(path + ": cannot be written: " + SettingsStatusText(status));
    }
  }
  const Replaced replaced = replacement.Commit(&reason);
  if (replaced == Replaced::kNotFlushed) {
    return Fail(path + ": written, but its folder could not be flushed to disk (" + reason +
                "): a power cut may yet undo it");
  }
  if (!InPlace(replaced)) return Fail(path + ": cannot be written: " + reason);
  Created(path);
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

  for (const char* folder : {"", "/BIN", "/DADES", "/ddf", "/FORMS", "/LOCALE", "/AJUDA"}) {
    if (!MakeFolder(root + folder)) return kFailed;
  }
  for (const char* language : kLanguages) {
    if (!MakeFolder(root + "/AJUDA/" + language)) return kFailed;
  }
  // The group is given before anything is written, so that every new file
  // inherits it from its setgid folder.
  const auto share = [&]() {
    if (options.group.empty()) return true;
    bool ok = true;
    for (const char* folder : {"", "/BIN", "/DADES", "/ddf", "/FORMS", "/LOCALE", "/AJUDA"}) {
      ok = ShareFolder(root + folder, options.gid) && ok;
    }
    for (const char* language : kLanguages) {
      ok = ShareFolder(root + "/AJUDA/" + language, options.gid) && ok;
    }
    return ok;
  };
  if (!share()) return kFailed;

  const std::string settings = root + "/Nuri.ini";
  if (!Kept(settings)) {
    std::vector<std::array<std::string, 3>> keys = {
        {"Usuari", "Idioma", options.language}, {"Usuari", "DatCaracter", "/"},
        {"Usuari", "DatOrdre", "DMA"},          {"Usuari", "DecCaracter", ","},
        {"Usuari", "MilCaracter", "."},
    };
    if (!options.company.empty()) keys.push_back({kCompanySection, kCompanyKey, options.company});
    if (!WriteSettings(settings, keys)) return kFailed;
    if (options.company.empty()) {
      std::printf("note: no company name; set it with: zulini set %s Empresa Nom NAME\n",
                  ShellWord(Utf8(settings)).c_str());
    }
  }

  for (const ShippedDescription& d : shipped.descriptions) {
    const std::string entry = root + "/ddf/" + d.name + ".xdf";
    std::string error;
    if (!Kept(entry)) {
      if (!WriteDictionaryEntry(env_, entry, d.description.layout, &error)) {
        Fail(entry + ": " + error);
        return kFailed;
      }
      Created(entry);
    }
    // A work file belongs to a terminal and is made there when it is used.
    if (d.description.layout.file_flags & rm::kFileWork) continue;
    const std::string data_file = root + "/DADES/" + d.name + ".dat";
    if (Kept(data_file)) continue;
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
    const std::string path = root + "/" + file.target;
    // An empty help file is what the help viewer used to leave for a topic
    // it found no help for: the shipped help takes its place.
    const bool left_empty = file.target.starts_with("AJUDA/") &&
                            env_.TypeOf(path, false) == FileType::kRegular &&
                            env_.FileSize(path) == 0;
    if (left_empty ? !WriteNew(path, file.bytes) : !Kept(path) && !WriteNew(path, file.bytes))
      return kFailed;
  }

  if (!Kept(print_program) && !LinkPrintProgram(shipped.print_program, print_program))
    return kFailed;
  if (!options.group.empty()) {
    // Again for the files made above: a umask may have kept the group's
    // rights from them.
    if (!share() || !CloseTerminalFolders(root)) return kFailed;
    std::printf(
        "group %s: %s/ and its folders are the group's, writable by it and setgid, and so are "
        "their files; each user of the group needs umask 002\n",
        options.group.c_str(), Utf8(root).c_str());
  }

  std::printf(
      "\nThe installation root is ready. Make a work folder for each terminal\n"
      "(zulinst terminal DIR --root %s), and set in its session:\n",
      ShellWord(Utf8(root)).c_str());
  PrintEnvironment(root, "");
  return kDone;
}

bool Installer::FillTerminal(const Options& options, const Owner* owner) {
  const std::string& dir = options.dir;
  // The session's texts speak the terminal's language: the one given, else
  // the user's in the installation named, else Catalan, as the session
  // itself falls back.
  std::string language = options.language;
  if (language.empty() && !options.root.empty()) {
    language = FitText(ReadSetting(env_, options.root + "/Nuri.ini", "Usuari", "Idioma"), 3);
  }
  const std::string session = dir + "/Sessio.ini";
  if (!Kept(session) &&
      !WriteSettings(session, {{"Menu", "Titol", std::string(ChooseText(kMenuTitle, language))},
                               {"Menu", "NomMenu", kMenuName},
                               {"Menu", "ChnMenu", kChainMenu},
                               {"Terminal", "Dir", dir + "/"}})) {
    return false;
  }
  const std::string terminal = dir + "/NuriTerm.ini";
  if (!Kept(terminal)) {
    std::vector<std::array<std::string, 3>> keys = {{"Pantalla", "Seleccio", "0"},
                                                    {"Pantalla", "Col0", kColours}};
    // An empty device is the preview; no key says the same.
    if (!options.device.empty()) keys.push_back({"Sistema", "Sortida", options.device});
    if (!options.language.empty()) keys.push_back({"Sistema", "Idioma", options.language});
    if (!WriteSettings(terminal, keys)) return false;
  }
  if (owner == nullptr) return true;
  // The user rewrites both (the session at every start): root's files, made
  // now or by an earlier run as root, become the user's.
  for (const std::string& path : {session, terminal}) {
    struct stat st;
    if (::lstat(env_.HostPath(path).c_str(), &st) == 0 && st.st_uid == 0 &&
        !GiveFile(path, *owner, 0))
      return false;
  }
  return true;
}

bool Installer::GiveFolder(const std::string& folder, const Owner& owner, bool own_only) {
  // Through the folder opened, never followed as a link: the folder lies in
  // a folder of the user's, who could put a link in its place meanwhile.
  const int fd = ::open(env_.HostPath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  struct stat st;
  const bool ok = fd >= 0 && ::fstat(fd, &st) == 0 &&
                  (st.st_uid == owner.uid || ::fchown(fd, owner.uid, owner.gid) == 0) &&
                  (!own_only || (st.st_mode & 07777) == S_IRWXU || ::fchmod(fd, S_IRWXU) == 0);
  const int error = errno;
  if (fd >= 0) ::close(fd);
  if (!ok)
    return Fail(folder + "/: cannot be given to " + owner.name + ": " + std::strerror(error));
  return true;
}

bool Installer::GiveFile(const std::string& path, const Owner& owner, mode_t mode) {
  const int fd = ::open(env_.HostPath(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  struct stat st;
  const bool ok = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                  (owner.uid == static_cast<uid_t>(-1) || st.st_uid == owner.uid ||
                   ::fchown(fd, owner.uid, owner.gid) == 0) &&
                  (mode == 0 || ::fchmod(fd, mode) == 0);
  const int error = fd >= 0 && !S_ISREG(st.st_mode) ? EINVAL : errno;
  if (fd >= 0) ::close(fd);
  if (!ok) return Fail(path + ": cannot be given to " + owner.name + ": " + std::strerror(error));
  return true;
}

bool Installer::HomeOwner(const std::string& dir, Owner* owner) {
  const size_t slash = dir.rfind('/');
  if (slash == std::string::npos) return false;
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
  if (!MakeFolder(dir)) return kFailed;
  // Root making a terminal in a user's folder (a home) makes it for that
  // user: a folder of root's there would be one its user cannot work in.
  // One that is already another user's stays theirs.
  Owner owner;
  struct stat st;
  const bool for_user = ::geteuid() == 0 && HomeOwner(dir, &owner) &&
                        ::lstat(env_.HostPath(dir).c_str(), &st) == 0 &&
                        (st.st_uid == 0 || st.st_uid == owner.uid);
  if (for_user) {
    const bool given = st.st_uid != owner.uid;
    if (!GiveFolder(dir, owner, true)) return kFailed;
    if (given || (st.st_mode & 07777) != S_IRWXU) {
      std::printf("%s/: given to %s, whose folder holds it (mode 700: %s's alone)\n",
                  Utf8(dir).c_str(), owner.name.c_str(), owner.name.c_str());
    }
  } else if (!MakeOwnFolder(dir)) {
    return kFailed;
  }
  if (!FillTerminal(options, for_user ? &owner : nullptr)) return kFailed;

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

// The group an installation root is shared through (its folder setgid and
// writable by the group, as zulinst root --group leaves it); false when it
// is not shared.
bool SharedGroup(const std::string& host_root, gid_t* gid, std::string* name) {
  struct stat st;
  if (::stat(host_root.c_str(), &st) != 0 || (st.st_mode & S_ISGID) == 0 ||
      (st.st_mode & S_IWGRP) == 0)
    return false;
  *gid = st.st_gid;
  const group* found = ::getgrgid(st.st_gid);
  *name = found != nullptr ? found->gr_name : std::to_string(st.st_gid);
  return true;
}

std::string ProfileSnippet(const std::string& root, const std::string& terminal,
                           const std::string& group) {
  std::string text =
      "# The suite's session, written by zulinst user and read by ~/.profile at\n"
      "# each login.\n"
      "export ZULROOT=" +
      ShellWord(root + "/") + "\nexport ZULEXE=" + ShellWord(root + "/BIN/") +
      "\nexport ZULTMP=" + ShellWord(terminal + "/") + "\n";
  if (!group.empty()) {
    text += "# The installation is shared through the group " + group +
            ":\n# what this user makes, the group may write too.\numask 002\n";
  }
  return text;
}

bool Installer::AddProfileLine(const std::string& home, const Owner* owner) {
  const std::string profile = home + "/.profile";
  const std::string shown = Utf8(profile);
  const FileType type = env_.TypeOf(profile, false);
  if (type != FileType::kRegular && env_.Exists(profile)) {
    return Fail(profile + ": not a plain file (a link?); zulinst writes no file through a " +
                "link: add this line to it yourself: " + kProfileLine);
  }
  std::string old;
  struct stat st = {};
  const bool existed = type == FileType::kRegular;
  if (existed) {
    if (::lstat(env_.HostPath(profile).c_str(), &st) != 0 || !ReadShippedFile(profile, &old))
      return Fail(profile + ": cannot be read: " + std::strerror(errno));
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
  if (!GiveFile(profile, keep, existed ? (st.st_mode & 07777) : 0644)) return false;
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
  if (!MakeFolder(dir)) return kFailed;
  // The folders made for it in the user's home are the user's; those made
  // elsewhere stay root's, as around any terminal folder.
  for (const std::string& made : made_folders_) {
    if (made != dir && made.starts_with(home + "/") && as_root && !GiveFolder(made, owner, false))
      return kFailed;
  }
  if (!GiveFolder(dir, owner, true)) return kFailed;
  if (!FillTerminal(options, as_root ? &owner : nullptr)) return kFailed;

  gid_t gid = 0;
  std::string group_name;
  const bool shared = SharedGroup(env_.HostPath(options.root), &gid, &group_name);
  const std::string snippet = home + "/.qorventa-profile";
  const std::string text =
      ProfileSnippet(Utf8(options.root), Utf8(dir), shared ? group_name : std::string());
  if (Kept(snippet)) {
    std::string old;
    if (env_.TypeOf(snippet, false) != FileType::kRegular || !ReadShippedFile(snippet, &old) ||
        old != text) {
      std::printf(
          "note: %s is not what zulinst would write now; remove it and run zulinst user again "
          "to write it anew\n",
          Utf8(snippet).c_str());
    }
  } else {
    if (!WriteNew(snippet, text) ||
        !GiveFile(snippet, as_root ? owner : Owner{static_cast<uid_t>(-1), 0, owner.name}, 0644))
      return kFailed;
  }
  if (!AddProfileLine(home, as_root ? &owner : nullptr)) return kFailed;
  // bash at login reads the first of these it finds instead of ~/.profile.
  for (const char* name : {"/.bash_profile", "/.bash_login"}) {
    std::string first;
    const std::string path = home + name;
    if (env_.TypeOf(path, true) != FileType::kRegular) continue;
    if (ReadShippedFile(path, &first) && first.find(".profile") == std::string::npos) {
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
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (::getgrouplist(owner.name.c_str(), owner.gid, groups.data(), &count) < 0) {
      groups.resize(static_cast<size_t>(count));
      ::getgrouplist(owner.name.c_str(), owner.gid, groups.data(), &count);
    }
    groups.resize(static_cast<size_t>(std::max(count, 0)));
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
