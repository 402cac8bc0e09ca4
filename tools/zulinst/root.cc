// The `root` command: the installation root (ZULROOT). It refuses first a
// folder that is no installation and holds other users' files, unless told
// to take it over; it reads and checks everything shipped, then opens the
// root and mends it, then writes what is missing of it: the user settings
// (Nuri.ini), the dictionary entries and empty data files, the forms,
// language files and help, and the link to the print program in BIN
// (ZULEXE); it mends again what it made and closes with the environment to
// set. Nothing that exists is
// overwritten but an empty help file the help viewer once left, and nothing
// is written into a folder the mending did not find a folder.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/company_name.h"
#include "core/text.h"
#include "platform/record_manager/record_manager.h"
#include "tools/zuldb/data_dictionary.h"
#include "tools/zulinst/host.h"
#include "tools/zulinst/installer.h"

namespace zul::zulinst {
namespace {

// The folders of an installation's layout whose files the mending changes.
constexpr const char* kLayoutFolders[] = {"BIN",       "FORMS",     "LOCALE",    "AJUDA",
                                          "AJUDA/CAT", "AJUDA/SPA", "AJUDA/GLG", "AJUDA/OCI",
                                          "ddf",       "DADES",     "REGISTRE"};

// The names in the folder open at `fd`, "." and ".." left out, in order.
std::vector<std::string> NamesIn(int fd) {
  std::vector<std::string> names;
  const int list_fd = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = list_fd < 0 ? nullptr : ::fdopendir(list_fd);
  if (listing == nullptr) {
    if (list_fd >= 0) ::close(list_fd);
    return names;
  }
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(listing);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

bool Installer::MadeByZulinst(int root_fd, const struct stat& root) const {
  // Its settings, written by an administrator (or by the folder's owner,
  // who made it as its administrator), beside the data and the
  // dictionary: what every installation zulinst root made holds.
  struct stat st;
  if (::fstatat(root_fd, "Nuri.ini", &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
      (st.st_uid != 0 && st.st_uid != admin_ && st.st_uid != root.st_uid))
    return false;
  for (const char* folder : {"DADES", "ddf"}) {
    if (::fstatat(root_fd, folder, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
      return false;
  }
  return true;
}

bool Installer::MayTakeOver(const Options& options) {
  if (options.adopt) return true;
  // A new path, or what is no folder there, is OpenFolder's to make or tell.
  const std::string host = env_.HostPath(options.dir);
  const Fd root_fd(::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat root;
  if (!root_fd.ok() || ::fstat(root_fd.get(), &root) != 0 || MadeByZulinst(root_fd.get(), root))
    return true;
  // What the mending would give the administrator or change the rights
  // of: the folder's entries, and those of the layout's folders in it.
  std::vector<std::string> theirs;
  const auto look = [&](int fd, const std::string& prefix) {
    for (const std::string& name : NamesIn(fd)) {
      struct stat st;
      if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid == 0 ||
          st.st_uid == admin_)
        continue;
      theirs.push_back(prefix + name + " (" + UserNameOf(st.st_uid) + ")");
    }
  };
  look(root_fd.get(), "");
  for (const char* folder : kLayoutFolders) {
    const Fd fd(::openat(root_fd.get(), folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.ok()) look(fd.get(), std::string(folder) + "/");
  }
  if (theirs.empty()) return true;
  constexpr size_t kNamed = 10;
  std::string named;
  for (size_t i = 0; i < theirs.size() && i < kNamed; ++i) {
    named += (i == 0 ? "" : ", ") + theirs[i];
  }
  if (theirs.size() > kNamed) named += " and " + std::to_string(theirs.size() - kNamed) + " more";
  return FailHost(
      host +
      ": no installation made by zulinst root (no Nuri.ini of its administrator's beside "
      "DADES and ddf), and it holds what other users own: " +
      named +
      "; zulinst root would make it its administrator's and change those users' rights: make "
      "the installation in a new or empty folder (such as /srv/nuri), or, to make this folder the "
      "installation all the same, run zulinst root again with --adopt; nothing was changed");
}

bool Installer::LinkPrintProgram(const std::string& target, const std::string& link) {
  // A link rather than a copy: an update of the programs reaches every
  // installation.
  if (::symlink(target.c_str(), env_.HostPath(link).c_str()) != 0) {
    return Fail(link + ": cannot be made: " + env_.LastError());
  }
  Say("created " + Utf8(link) + " -> " + target);
  return true;
}

Fd Installer::OpenRoot(const Options& options) {
  const std::string& root = options.dir;
  Fd root_fd = OpenFolder(root, nullptr);
  if (!root_fd.ok()) return Fd();
  struct stat st;
  if (::fstat(root_fd.get(), &st) != 0) {
    Fail(root + "/: cannot be examined: " + std::strerror(errno));
    return Fd();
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
  return root_fd;
}

bool Installer::FolderSound(const std::string& target) const {
  const size_t slash = target.rfind('/');
  return sound_.count(target.substr(0, slash)) != 0;
}

void Installer::NoteKeptRootSettings(const Options& options, int root_fd) {
  // An installation's settings are the office's once made: what the
  // command line asks otherwise is told, with the way to change it.
  const std::string settings = options.dir + "/Nuri.ini";
  const struct {
    bool asked;
    const char* section;
    const char* key;
    const std::string& value;
    const char* what;
  } kAsked[] = {
      {!options.company.empty(), kCompanySection, kCompanyKey, options.company, "company name"},
      {options.language_given, "Usuari", "Idioma", options.language, "language"},
  };
  for (const auto& asked : kAsked) {
    if (!asked.asked) continue;
    const std::string now = SettingThrough(root_fd, "Nuri.ini", asked.section, asked.key);
    if (now == asked.value) continue;
    Say("note: " + Utf8(settings) + " keeps its " + asked.what + " \"" + Utf8(now) +
        "\": zulinst root changes no setting of an installation made before; to have \"" +
        Utf8(asked.value) + "\": zulini set " + ShellWord(Utf8(settings)) + " " + asked.section +
        " " + asked.key + " " + ShellWord(Utf8(asked.value)));
  }
}

bool Installer::WriteRootSettings(const Options& options, int root_fd) {
  const std::string settings = options.dir + "/Nuri.ini";
  if (Kept(settings)) {
    NoteKeptRootSettings(options, root_fd);
  } else {
    std::vector<std::array<std::string, 3>> keys = {
        {"Usuari", "Idioma", options.language}, {"Usuari", "DatCaracter", "/"},
        {"Usuari", "DatOrdre", "DMA"},          {"Usuari", "DecCaracter", ","},
        {"Usuari", "MilCaracter", "."},
    };
    if (!options.company.empty()) keys.push_back({kCompanySection, kCompanyKey, options.company});
    if (!WriteSettings(settings, settings, keys)) return false;
    if (options.company.empty()) {
      Say("note: no company name; set it with: zulini set " + ShellWord(Utf8(settings)) +
          " Empresa Nom NAME");
    }
  }
  return true;
}

bool Installer::WriteDataFiles(const std::string& root,
                               const std::vector<ShippedDescription>& descriptions) {
  for (const ShippedDescription& d : descriptions) {
    const std::string entry = root + "/ddf/" + d.name + ".xdf";
    std::string error;
    if (FolderSound("ddf/x") && !Kept(entry)) {
      if (!WriteDictionaryEntry(env_, entry, d.description.layout, &error)) {
        Fail(entry + ": " + error);
        return false;
      }
      Created(entry);
    }
    // A work file belongs to a terminal and is made there when it is used.
    if (d.description.layout.file_flags & rm::kFileWork) continue;
    const std::string data_file = root + "/DADES/" + d.name + ".dat";
    if (!FolderSound("DADES/x") || Kept(data_file)) continue;
    const int16_t status =
        CreateDataFile(env_, data_file, rm::EncodeFileDefinition(d.description.layout));
    if (status != 0) {
      Fail(data_file + ": cannot be created: " + rm::StatusText(status) + " (status " +
           std::to_string(status) + ")");
      return false;
    }
    Created(data_file);
  }
  return true;
}

bool Installer::WriteShippedFiles(const std::string& root, const std::vector<ShippedFile>& files) {
  for (const ShippedFile& file : files) {
    if (!FolderSound(file.target)) continue;
    const std::string path = root + "/" + file.target;
    // An empty help file is what the help viewer used to leave for a topic
    // it found no help for: the shipped help takes its place.
    const bool left_empty = file.target.starts_with("AJUDA/") &&
                            env_.TypeOf(path, false) == FileType::kRegular &&
                            env_.FileSize(path) == 0;
    if (left_empty ? !WriteNew(path, file.bytes) : !Kept(path) && !WriteNew(path, file.bytes))
      return false;
  }
  return true;
}

int Installer::EndRoot(const Options& options) {
  const std::string& root = options.dir;
  if (!options.group.empty()) {
    Say("group " + options.group + ": " + Utf8(root) + "/DADES and " + Utf8(root) +
        "/REGISTRE are the group's, writable by it and setgid; the rest of " + Utf8(root) +
        "/ is " + UserNameOf(admin_) + "'s, and no member may change it; no user outside the " +
        "group may enter " + Utf8(root) + "/");
  }
  if (left_alone_) {
    FailHost(Utf8(root) +
             "/: what is told above was left alone; mend it, then run zulinst root again");
    return kFailed;
  }

  if (!GroupReaches(options)) return kFailed;
  Say("");
  Say("The installation root is ready. Set up each of its users, as root:");
  Say("  zulinst user NAME --root " + ShellWord(Utf8(root)) + " --terminal ~NAME/T1");
  Say("which makes the user's terminal folder and the session every login reads;");
  Say("or make a terminal's work folder (zulinst terminal DIR --root " + ShellWord(Utf8(root)) +
      ") and set");
  Say("in its session:");
  PrintEnvironment(root, "");
  return kDone;
}

bool Installer::GroupReaches(const Options& options) {
  if (options.group.empty()) return true;
  const Passer group{"the group " + options.group, true, 0, {options.gid}};
  std::string folder, why;
  if (!ClosedFolder(env_.HostPath(options.dir), group, &folder, &why)) return true;
  return FailHost("the group " + options.group + " cannot reach the installation: " + why +
                  "; let the group through (chgrp " + options.group + " " + ShellWord(folder) +
                  " && chmod g+x " + ShellWord(folder) + ", or chmod o+x " + ShellWord(folder) +
                  "), or choose a folder every member can reach, such as /srv/nuri");
}

// Everything shipped is read and checked before the root is touched; the
// root is mended before anything is written into it, and again after, for
// what this run made.
int Installer::Root(const Options& options) {
  const std::string& root = options.dir;
  // A root the group cannot reach is refused before anything is made;
  // what is made now is checked again at the end.
  if (!GroupReaches(options)) return kFailed;
  // A folder of other users' that is no installation is theirs: taken
  // over only when the administrator says so.
  if (!MayTakeOver(options)) return kFailed;
  const std::string print_program = root + "/BIN/ZULPRINT";
  struct stat st;
  const bool has_print_program = ::lstat(env_.HostPath(print_program).c_str(), &st) == 0;
  Shipped shipped;
  if (!LoadShipped(env_, options, !has_print_program, &shipped)) return kFailed;

  const Fd root_fd = OpenRoot(options);
  if (!root_fd.ok()) return kFailed;
  if (!WriteRootSettings(options, root_fd.get())) return kFailed;
  if (!WriteDataFiles(root, shipped.descriptions)) return kFailed;
  if (!WriteShippedFiles(root, shipped.files)) return kFailed;
  if (FolderSound("BIN/ZULPRINT") && !Kept(print_program) &&
      !LinkPrintProgram(shipped.print_program, print_program))
    return kFailed;
  MendInstallation(root_fd.get(), root, false);
  return EndRoot(options);
}

}  // namespace zul::zulinst
