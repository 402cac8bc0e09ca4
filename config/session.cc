#include "config/session.h"

#include <cmath>
#include <limits>

#include "config/settings.h"
#include "core/packed_digits.h"
#include "core/text.h"
#include "platform/os/trust.h"

namespace zul {
namespace {

// A setting's numeric value rounded to the nearest integer (ties to even)
// and taken as a signed 16-bit number.
int16_t RoundedInt16(std::string_view text) {
  double value = std::nearbyint(LeadingNumber(text));
  if (!std::isfinite(value) || std::fabs(value) > 1e15) return 0;
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int64_t>(value) & 0xFFFF));
}

ColourTable ReadColours(const SettingsText& terminal_file) {
  const int16_t set = RoundedInt16(terminal_file.Get("Pantalla", "Seleccio"));
  std::string colours = terminal_file.Get("Pantalla", "Col" + std::to_string(set));
  if (colours.empty()) colours = kDefaultColourSet;
  ColourTable table{};
  for (size_t i = 0; i < table.size(); ++i) {
    for (size_t j = 0; j < 2; ++j) {
      const size_t at = 4 * i + 2 * j;
      const std::string_view pair =
          at < colours.size() ? std::string_view(colours).substr(at, 2) : "";
      table[i][j] = static_cast<int16_t>(LeadingNumber(pair));
    }
  }
  return table;
}

}  // namespace

std::string NormaliseDirectory(std::string_view dir) {
  std::string out(dir);
  if (out.empty() || out.back() == ':' || out.back() == '\\' || out.back() == '/') return out;
  // A folder written the host's way (/srv/nuri) goes on the same way, so that
  // the names built on it read as the user wrote them.
  const bool host_style = out.find('/') != std::string::npos && out.find('\\') == std::string::npos;
  out += host_style ? '/' : '\\';
  return out;
}

namespace {

// WorkDirProblem's judgement of `dir`: on the folder held, when it is held.
std::string JudgeWorkDir(Env& env, const std::string& dir, std::string_view root_dir) {
  if (dir.empty()) return "";
  const std::string shown = ShowControls(env.HostPath(dir));
  const std::string own = ": a terminal's work folder must be its user's own; ";
  FileOwnership folder;
  if (env.OwnershipOf(dir, true, &folder)) {
    if (folder.user != env.UserId()) {
      // The owner by name where the system knows one, the number beside it.
      const std::string number = std::to_string(folder.user);
      const std::string owner = folder.user_name.empty() || folder.user_name == number
                                    ? "another user"
                                    : ShowControls(folder.user_name);
      return "ZULTMP " + shown + " belongs to " + owner + " (" + number + ")" + own +
             "make one with zulinst terminal DIR and set ZULTMP to it";
    }
    const std::string fix = "run chmod 700 '" + shown + "'";
    if ((folder.mode & 022) != 0) {
      // A folder every user writes in by design (sticky, as /tmp) is
      // shared, never made private: its users need their write right.
      if ((folder.mode & 01000) != 0) {
        return "ZULTMP " + shown + " is a folder others share (sticky)" + own +
               "make one with zulinst terminal DIR and set ZULTMP to it";
      }
      return "ZULTMP " + shown + " can be written by other users" + own + fix;
    }
    // Inside a folder others may enter, a settings file they may write is
    // as open as the folder.
    if ((folder.mode & 011) != 0) {
      for (const char* name : {"Sessio.ini", "NuriTerm.ini"}) {
        FileOwnership file;
        if (!env.OwnershipOf(dir + name, true, &file)) continue;
        const bool others_own = file.user != folder.user && file.user != 0;
        if ((file.mode & 022) != 0 || others_own) {
          return "ZULTMP " + shown + name + " can be written by other users" + own + fix;
        }
      }
    }
  }
  const std::string above = UntrustedProblem(env, dir, TrustedUsersOf(env, root_dir));
  if (!above.empty()) {
    return "ZULTMP " + shown + " lies where another user could put a folder in its place: " + above;
  }
  return "";
}

}  // namespace

std::string WorkDirProblem(Env& env, const Session& session) {
  return JudgeWorkDir(env, session.WorkDir(), session.RootDir());
}

std::string HoldWorkDir(Env& env, std::string_view work_dir, std::string_view root_dir) {
  const std::string dir(work_dir);
  if (dir.empty()) return "";
  if (!env.HoldFolder(dir)) {
    const std::string error = env.LastError();
    // Nothing to hold: what matters is that no one else can make it.
    if (env.TypeOf(dir, false) == FileType::kMissing) return JudgeWorkDir(env, dir, root_dir);
    const std::string shown = ShowControls(env.HostPath(dir));
    if (error == kSymbolicLinkError) {
      return "ZULTMP " + shown +
             " is a symbolic link: a terminal's work folder is taken only as itself; set ZULTMP "
             "to the folder it leads to";
    }
    return "ZULTMP " + shown + " cannot be opened as a folder: " + error;
  }
  return JudgeWorkDir(env, dir, root_dir);
}

namespace {

// The first problem of `folder` and of what it holds, a level of folders
// deep; "" when it is missing.
std::string FolderProblem(Env& env, const std::string& folder, const TrustedUsers& trusted,
                          int depth) {
  if (env.TypeOf(folder, false) == FileType::kMissing) return "";
  if (std::string problem = UntrustedProblem(env, folder, trusted); !problem.empty())
    return problem;
  std::vector<std::string> names;
  if (!env.ListDirectory(folder, &names)) return "";
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    // The folder is judged: each entry needs but a look of its own.
    const std::string problem = depth > 0 && env.TypeOf(path, false) == FileType::kDirectory
                                    ? FolderProblem(env, path, trusted, depth - 1)
                                    : UntrustedEntryProblem(env, path, trusted);
    if (!problem.empty()) return problem;
  }
  return "";
}

}  // namespace

std::string PrintProgramPath(Env& env, const Session& session) {
  const std::string installed = session.ExeDir() + "ZULPRINT";
  if (!session.ExeDir().empty() && env.TypeOf(installed, false) != FileType::kMissing)
    return installed;
  // Where neither is there, the installation's is the one to tell of.
  const std::string beside = env.ProgramFolder() + "zulprint";
  return beside != "zulprint" && env.TypeOf(beside, false) != FileType::kMissing ? beside
                                                                                 : installed;
}

std::string SteeringProblem(Env& env, const Session& session,
                            const std::vector<std::string>& own_files) {
  const TrustedUsers trusted = TrustedUsersOf(env, session.RootDir());
  const std::string& root = session.RootDir();
  std::string problem;
  for (const std::string& file : own_files) {
    problem = UntrustedProblem(env, file, trusted);
    if (!problem.empty()) break;
  }
  if (problem.empty()) problem = UntrustedProblem(env, root + "Nuri.ini", trusted);
  for (const char* folder : {"AJUDA", "ddf"}) {
    if (problem.empty()) problem = FolderProblem(env, root + folder, trusted, 1);
  }
  if (problem.empty()) problem = UntrustedProblem(env, PrintProgramPath(env, session), trusted);
  if (problem.empty()) return "";
  problem += "; it is not used";
  // The installations of earlier versions were the group's to write. Only
  // an installation (its settings there) is mended so: run on any other
  // folder, zulinst root would take that folder and what it holds over.
  FileOwnership owner;
  if (!root.empty() && env.Exists(root + "Nuri.ini") && env.OwnershipOf(root, true, &owner)) {
    std::string host = env.HostPath(root);
    while (host.size() > 1 && host.back() == '/') host.pop_back();
    problem += ". An installation made by an earlier version is mended by its administrator (" +
               ShowControls(owner.user_name) + ") with: zulinst root '" + ShowControls(host) +
               "' --group " + ShowControls(owner.group_name);
  }
  return problem;
}

Session StartSession(Env& env) {
  SessionValues v;
  // The root and the programs' folder are prefixes of every path built on
  // them: a folder written without its final separator still names the
  // folder, never a sibling whose name begins with it.
  v.root_dir = NormaliseDirectory(env.GetEnv("ZULROOT"));
  v.exe_dir = NormaliseDirectory(env.GetEnv("ZULEXE"));
  v.work_dir = NormaliseDirectory(env.GetEnv("ZULTMP"));

  // Each file is read once, however many of its keys the session takes.
  const SettingsText session_file(env, v.work_dir + "Sessio.ini");
  v.menu_title = " " + session_file.Get("Menu", "Titol") + " ";
  v.menu_name = session_file.Get("Menu", "NomMenu");
  v.chain_menu = session_file.Get("Menu", "ChnMenu");

  std::string terminal = session_file.Get("Terminal", "Dir");
  if (terminal.empty()) terminal = env.GetEnv("TERM");
  v.terminal_dir = NormaliseDirectory(terminal);
  if (v.work_dir.empty()) v.work_dir = v.terminal_dir;

  const SettingsText terminal_file(env, v.work_dir + "NuriTerm.ini");
  v.screen_colours = ReadColours(terminal_file);
  v.screen_reader = RoundedInt16(terminal_file.Get("Pantalla", "Lector")) == 1;
  v.working_date = PackDigits(terminal_file.Get("Sistema", "Data"));
  v.output_device = terminal_file.Get("Sistema", "Sortida");
  v.language_code = FitText(terminal_file.Get("Sistema", "Idioma"), 3);
  if (TrimRight(v.language_code).empty()) {
    v.language_code = FitText(ReadSetting(env, v.root_dir + "Nuri.ini", "Usuari", "Idioma"), 3);
  }

  if (!env.GetEnv("HTTP_USER_AGENT").empty() || !env.GetEnv("HTTP_ACCEPT").empty()) {
    v.host_mode = "CGI";
  } else if (!env.GetEnv("WINDIR").empty() || !env.GetEnv("SYSTEMROOT").empty()) {
    v.host_mode = "WIN";
  } else {
    v.host_mode = "DOS";
  }
  return Session(std::move(v));
}

std::string_view ChooseText(const FourTexts& texts, std::string_view language_code) {
  if (language_code == "SPA") return texts.spa;
  if (language_code == "GLG") return texts.glg;
  if (language_code == "OCI") return texts.oci;
  return texts.cat;
}

}  // namespace zul
