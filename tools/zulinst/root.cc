// The `root` command: the installation root (ZULROOT). It reads and checks
// everything shipped first, then opens the root and mends it, then writes
// what is missing of it: the user settings (Nuri.ini), the dictionary
// entries and empty data files, the forms, language files and help, and the
// link to the print program in BIN (ZULEXE); it mends again what it made
// and closes with the environment to set. Nothing that exists is
// overwritten but an empty help file the help viewer once left, and nothing
// is written into a folder the mending did not find a folder.
#include <sys/stat.h>
#include <unistd.h>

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

bool Installer::LinkPrintProgram(const std::string& target, const std::string& link) {
  // A link rather than a copy: an update of the programs reaches every
  // installation.
  if (::symlink(target.c_str(), env_.HostPath(link).c_str()) != 0) {
    return Fail(link + ": cannot be made: " + env_.LastError());
  }
  std::printf("created %s -> %s\n", Utf8(link).c_str(), target.c_str());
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
    std::printf(
        "note: %s keeps its %s \"%s\": zulinst root changes no setting of an installation made "
        "before; to have \"%s\": zulini set %s %s %s %s\n",
        ShowControls(Utf8(settings)).c_str(), asked.what, ShowControls(Utf8(now)).c_str(),
        ShowControls(Utf8(asked.value)).c_str(), ShellWord(Utf8(settings)).c_str(), asked.section,
        asked.key, ShellWord(Utf8(asked.value)).c_str());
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
      std::printf("note: no company name; set it with: zulini set %s Empresa Nom NAME\n",
                  ShellWord(Utf8(settings)).c_str());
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
    std::printf(
        "group %s: %s/DADES and %s/REGISTRE are the group's, writable by it and setgid; the "
        "rest of %s/ is %s's, and no member may change it\n",
        options.group.c_str(), Utf8(root).c_str(), Utf8(root).c_str(), Utf8(root).c_str(),
        UserNameOf(admin_).c_str());
  }
  if (left_alone_) {
    std::fprintf(stderr,
                 "zulinst: %s/: what is told above was left alone; mend it, then run zulinst "
                 "root again\n",
                 Utf8(root).c_str());
    return kFailed;
  }

  if (!GroupReaches(options)) return kFailed;
  std::printf(
      "\nThe installation root is ready. Set up each of its users, as root:\n"
      "  zulinst user NAME --root %s --terminal ~NAME/T1\n"
      "which makes the user's terminal folder and the session every login reads;\n"
      "or make a terminal's work folder (zulinst terminal DIR --root %s) and set\n"
      "in its session:\n",
      ShellWord(Utf8(root)).c_str(), ShellWord(Utf8(root)).c_str());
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
