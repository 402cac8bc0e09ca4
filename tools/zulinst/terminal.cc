// The `terminal` command: a terminal's work folder (ZULTMP) with its
// session (Sessio.ini) and its terminal settings (NuriTerm.ini). The folder
// is its user's alone (mode 700), so no other user may put a file or a link
// in it; made by root in a user's folder, it and its files are that user's.
// Its files are written through the folder held open, never through a path
// its user could have changed meanwhile. `user` makes its terminal so too.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/session.h"
#include "config/settings.h"
#include "core/text.h"
#include "tools/zulinst/host.h"
#include "tools/zulinst/installer.h"
#include "tools/zulprint/device.h"

namespace zul::zulinst {
namespace {

// The suite's screen title above the session's menu (kMenuName), in the
// terminal's language.
constexpr FourTexts kMenuTitle = {
    "GESTI\xE0 DE FINQUES",
    "GESTI\xE0N DE FINCAS",
    "XESTI\xE0N DE FINCAS",
    "GESTION DE FINQUES",
};
// The colour set of a new terminal: white and grey on blue, black on grey.
constexpr char kColours[] = "15010701000701070107";

// A path through the folder open at `fd`, for the Env's calls: the kernel
// takes the folder the descriptor holds, whatever has since been put at its
// name, so a file written so lands in that folder or nowhere.
std::string Through(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The queues CUPS has, as `lpstat -e` lists them (the program the print
// program asks, ZULLPSTAT's when set); false with the reason when it
// cannot tell.
bool PrinterQueues(Env& env, const print::PrinterPrograms& programs,
                   std::vector<std::string>* queues, std::string* reason) {
  if (programs.lpstat.empty()) {
    *reason =
        "lpstat, CUPS's client, is not installed here, so no printer queue can be "
        "checked (apt install cups-client)";
    return false;
  }
  std::string output;
  const int code = env.RunProcessOutput({programs.lpstat, "-e"}, &output);
  if (code != 0) {
    output = output.substr(0, output.find('\n'));
    *reason = "the printer queues cannot be listed (" +
              (code < 0 ? programs.lpstat + ": " + env.LastError() : ShowControls(output)) + ")";
    return false;
  }
  for (size_t at = 0; at < output.size();) {
    const size_t end = std::min(output.find('\n', at), output.size());
    const std::string name(Trim(std::string_view(output).substr(at, end - at)));
    if (!name.empty()) queues->push_back(name);
    at = end + 1;
  }
  return true;
}

// CUPS takes a queue's name whatever its case.
bool SameQueue(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The queues, to choose from, in a message.
std::string QueueList(const std::vector<std::string>& queues) {
  if (queues.empty()) {
    return "no printer queue is set up on this machine (lpstat -e lists none): add the printer "
           "to CUPS first (lpadmin), or choose a file";
  }
  std::string list;
  for (const std::string& queue : queues) list += (list.empty() ? "" : ", ") + ShowControls(queue);
  return "the printer queues are: " + list;
}

// A printer device checked against the queues CUPS has: the one named, or
// for PRN and LPT1..9 the default one.
bool CheckQueue(Env& env, const print::Device& device, const std::string& named,
                std::string* reason) {
  const print::PrinterPrograms programs = print::FindPrinterPrograms(env);
  std::vector<std::string> queues;
  if (!PrinterQueues(env, programs, &queues, reason)) {
    *reason = named + *reason;
    return false;
  }
  if (queues.empty()) {
    *reason = named + QueueList(queues);
    return false;
  }
  if (device.queue.empty()) {
    if (!print::DefaultQueue(env, programs).empty()) return true;
    *reason = named +
              "the system's default printer, but this machine has none (lpstat -d names "
              "none): set one (lpoptions -d QUEUE) or name a queue; " +
              QueueList(queues);
    return false;
  }
  if (std::any_of(queues.begin(), queues.end(),
                  [&](const std::string& queue) { return SameQueue(queue, device.queue); }))
    return true;
  *reason = named + "no printer queue of that name, nor a file name (which holds a \".\" or a " +
            "folder); " + QueueList(queues);
  return false;
}

}  // namespace

// The terminal's device, as the print program will take it: a printer
// queue CUPS has, or a file whose folder exists. A relative file is in the
// terminal's work folder, which is made now. A missing folder or queue is
// refused rather than let through with a note: every listing of the
// terminal would be refused until somebody mended it, and now is when the
// installer is looking.
bool CheckDevice(Env& env, const Options& options, std::string* reason) {
  const print::Device device = print::MapDevice(options.device);
  const std::string named = "--device \"" + Utf8(options.device) + "\": ";
  switch (device.kind) {
    case print::Device::Kind::kScreen:
      return true;
    case print::Device::Kind::kPrinter:
      if (device.queue.empty() || print::ValidQueueName(device.queue))
        return CheckQueue(env, device, named, reason);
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

bool Installer::MakeOwnFolder(int fd, const std::string& folder) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    return Fail(folder + "/: cannot be examined: " + std::strerror(errno));
  }
  if (st.st_uid != ::geteuid() && ::geteuid() != 0) {
    return Fail(folder + "/: belongs to " + NamedUser(st.st_uid) +
                "; a terminal's work folder must be its user's own: choose another folder");
  }
  if ((st.st_mode & 07777) == S_IRWXU) return true;
  if (::fchmod(fd, S_IRWXU) != 0) {
    return Fail(folder + "/: cannot be made its user's own: " + std::strerror(errno));
  }
  Say(Utf8(folder) + "/: its user's own now (mode 700), as a terminal's work folder must be");
  return true;
}

std::string Installer::SettingThrough(int dir_fd, const char* name, const char* section,
                                      const char* key) {
  // Opened without following a link at its name; read again through the
  // descriptor, so that nothing put at the name meanwhile is read.
  const Fd fd(::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st;
  if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  return SettingsText(env_, Through(fd.get())).Get(section, key);
}

bool Installer::ChangeSetting(const std::string& at, const std::string& shown, const char* section,
                              const char* key, const std::string& value, const std::string& was) {
  const SettingsStatus status = WriteSetting(env_, at, section, key, value);
  if (!SettingsWritten(status)) {
    return Fail(shown + ": " + key + " cannot be changed: " + SettingsStatusText(status));
  }
  const auto quoted = [](const std::string& text) { return "\"" + Utf8(text) + "\""; };
  Say("changed " + Utf8(shown) + ": " + key + " " + (value.empty() ? "removed" : quoted(value)) +
      " (was " + (was.empty() ? "not set" : quoted(was)) + ")" +
      (std::string(key) == "Sortida" && value.empty() ? ": the preview on the screen" : ""));
  return true;
}

bool Installer::RefillTerminal(const Options& options, int fd, bool* changed) {
  const std::string& dir = options.dir;
  const std::string at = Through(fd);
  const std::string terminal = dir + "/NuriTerm.ini";
  // What the options ask that the file does not hold yet.
  struct Change {
    const char* key;
    std::string value;
  };
  std::vector<Change> changes;
  if (options.device_given) changes.push_back({"Sortida", options.device});
  if (!options.language.empty()) changes.push_back({"Idioma", options.language});
  for (const Change& change : changes) {
    const std::string was = SettingThrough(fd, "NuriTerm.ini", "Sistema", change.key);
    if (was == change.value) continue;
    if (!ChangeSetting(at + "/NuriTerm.ini", terminal, "Sistema", change.key, change.value, was))
      return false;
    *changed = true;
  }
  if (changes.empty()) {
    Say("kept " + Utf8(terminal) + " (already there; --device and --language change it)");
  } else if (!*changed) {
    Say("kept " + Utf8(terminal) + " (already there, as asked)");
  }
  if (options.language.empty()) return true;
  // The screen's title follows the language when it is one zulinst wrote;
  // a title of the office's own stays.
  const std::string session = dir + "/Sessio.ini";
  const std::string title = SettingThrough(fd, "Sessio.ini", "Menu", "Titol");
  const std::string wanted(ChooseText(kMenuTitle, options.language));
  if (title == wanted) return true;
  const bool ours = title == kMenuTitle.cat || title == kMenuTitle.spa || title == kMenuTitle.glg ||
                    title == kMenuTitle.oci;
  if (!ours) {
    Say("note: " + Utf8(session) + " keeps its screen's title \"" + Utf8(title) +
        "\", which zulinst did not write; put it in the terminal's language with: zulini set " +
        ShellWord(Utf8(session)) + " Menu Titol " + ShellWord(Utf8(wanted)));
    return true;
  }
  if (!ChangeSetting(at + "/Sessio.ini", session, "Menu", "Titol", wanted, title)) return false;
  *changed = true;
  return true;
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
  struct stat found;
  const bool had_session = ::fstatat(fd, "Sessio.ini", &found, AT_SYMLINK_NOFOLLOW) == 0;
  const bool had_terminal = ::fstatat(fd, "NuriTerm.ini", &found, AT_SYMLINK_NOFOLLOW) == 0;
  if (had_session) {
    Say("kept " + Utf8(session) + " (already there)");
  } else if (!WriteSettings(at + "/Sessio.ini", session,
                            {{"Menu", "Titol", std::string(ChooseText(kMenuTitle, language))},
                             {"Menu", "NomMenu", kMenuName},
                             {"Menu", "ChnMenu", kChainMenu},
                             {"Terminal", "Dir", dir + "/"}})) {
    return false;
  }
  const std::string terminal = dir + "/NuriTerm.ini";
  if (had_terminal) {
    // Run again with a device or a language, it is these that change; the
    // rest of the file is the terminal's own by now.
    bool changed = false;
    if (!RefillTerminal(options, fd, &changed)) return false;
  } else {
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
    FailHost(reason);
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
      Say(Utf8(dir) + "/: given to " + owner.name +
          ", whose folder holds it (mode 700: " + owner.name + "'s alone)");
    }
  } else if (!MakeOwnFolder(fd.get(), dir)) {
    return kFailed;
  }
  if (!FillTerminal(options, fd.get(), for_user ? &owner : nullptr)) return kFailed;

  // A root this user may not look into (one closed to all but its group)
  // may well be one: only a Nuri.ini known missing is told.
  struct stat settings;
  if (!options.root.empty() &&
      ::stat(env_.HostPath(options.root + "/Nuri.ini").c_str(), &settings) != 0 &&
      (errno == ENOENT || errno == ENOTDIR)) {
    Say("note: " + Utf8(options.root) +
        " is not an installation root yet (no Nuri.ini); make it with zulinst root");
  }
  Say("");
  Say("The terminal's work folder is ready. Set in its session:");
  PrintEnvironment(options.root, dir);
  return kDone;
}

}  // namespace zul::zulinst
