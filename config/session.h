// The session: the environment a program of the suite runs in, read once at
// start-up from the environment variables and the session, terminal and
// user settings files, and read-only for the rest of the run.
//
//   RootDir      ZULROOT normalised (a prefix of the installation's paths)
//   ExeDir       ZULEXE normalised
//   WorkDir      ZULTMP normalised; when empty, TerminalDir
//   TerminalDir  "Sessio.ini" [Terminal] Dir, else TERM; normalised
//   MenuTitle    " " + "Sessio.ini" [Menu] Titol + " "
//   MenuName     "Sessio.ini" [Menu] NomMenu
//   ChainMenu    "Sessio.ini" [Menu] ChnMenu
//   ScreenColours five colour slots (foreground, background) from "NuriTerm.ini" [Pantalla]
//   ScreenReader "NuriTerm.ini" [Pantalla] Lector=1: the cursor is shown on the focus
//   WorkingDate  "NuriTerm.ini" [Sistema] Data, packed (4 bytes) or empty
//   OutputDevice "NuriTerm.ini" [Sistema] Sortida
//   LanguageCode "NuriTerm.ini" [Sistema] Idioma, else "Nuri.ini" [Usuari] Idioma; 3 characters
//   HostMode     "CGI", "WIN" or "DOS" from the web and Windows variables
//
// "Sessio.ini" is read from the ZULTMP directory before its fallback is
// known; "NuriTerm.ini" from the final WorkDir.
#ifndef ZUL_CONFIG_SESSION_H_
#define ZUL_CONFIG_SESSION_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/env.h"

namespace zul {

// Slot i (0..4) holds {foreground, background}: 0 highlight, 1 normal,
// 2 reverse, 3 reverse normal, 4 underline.
using ColourTable = std::array<std::array<int16_t, 2>, 5>;

inline constexpr std::string_view kDefaultColourSet = "15000700000700070007";

struct SessionValues {
  std::string root_dir;
  std::string exe_dir;
  std::string work_dir;
  std::string terminal_dir;
  std::string menu_title;
  std::string menu_name;
  std::string chain_menu;
  ColourTable screen_colours{};
  bool screen_reader = false;
  std::string working_date;
  std::string output_device;
  std::string language_code = "   ";
  std::string host_mode = "DOS";
  std::string module_name;
};

class Session {
 public:
  Session() = default;
  explicit Session(SessionValues values) : values_(std::move(values)) {}

  const std::string& RootDir() const { return values_.root_dir; }
  const std::string& ExeDir() const { return values_.exe_dir; }
  const std::string& WorkDir() const { return values_.work_dir; }
  const std::string& TerminalDir() const { return values_.terminal_dir; }
  const std::string& MenuTitle() const { return values_.menu_title; }
  const std::string& MenuName() const { return values_.menu_name; }
  const std::string& ChainMenu() const { return values_.chain_menu; }
  const ColourTable& ScreenColours() const { return values_.screen_colours; }
  bool ScreenReader() const { return values_.screen_reader; }
  const std::string& WorkingDate() const { return values_.working_date; }
  const std::string& OutputDevice() const { return values_.output_device; }
  const std::string& LanguageCode() const { return values_.language_code; }
  const std::string& HostMode() const { return values_.host_mode; }

  // The module's name, base of its form and language files. Set once by the
  // main sequence, before the form definition is loaded.
  const std::string& ModuleName() const { return values_.module_name; }
  void SetModuleName(std::string name) { values_.module_name = std::move(name); }

 private:
  SessionValues values_;
};

// One text of the program in the suite's four languages (code page 850).
struct FourTexts {
  std::string_view cat, spa, glg, oci;
};

// The text for `language_code`: "SPA", "GLG" and "OCI" choose theirs, any
// other code (blank and unknown ones included) the Catalan text.
std::string_view ChooseText(const FourTexts& texts, std::string_view language_code);

// Appends a separator to a directory that does not already end in ":", "\"
// or "/": "/" when the directory is written with "/" only, else "\". The
// empty text stays empty.
std::string NormaliseDirectory(std::string_view dir);

// Reads the session from the environment and the settings files.
Session StartSession(Env& env);

// Why the session's work folder is no place for this user's work files, as
// one line in English for standard error; "" when it is the user's own.
// Every program writes there by fixed names (the print work file, the
// window stack file, the settings files it rewrites), so a folder another
// user can write, or whose settings files another user can write, would let
// that user choose where this user's writes go and what the print program
// is told to do. So would a folder above it that another user can change
// (trust.h): that user could rename the work folder away and put a folder
// of that user's own at its name. A folder that does not exist is judged
// by the folders above it only.
std::string WorkDirProblem(Env& env, const Session& session);

// The print program a module starts: ExeDir + "ZULPRINT" where there is one
// (a file or a link), else the one installed beside the running program,
// else ExeDir + "ZULPRINT" all the same, to be told of as missing.
std::string PrintProgramPath(Env& env, const Session& session);

// Why a file that steers this program cannot be trusted, as one line in
// UTF-8 for standard error; "" when every one can. What steers a program is
// the installation's administrator's alone (platform/os/trust.h): the
// settings "Nuri.ini" of the root, which name the server, the company and
// the language; `own_files`, the program's own forms and language file;
// the help (AJUDA, its language folders and what they hold) and the data
// dictionary (ddf) of the root; and the print program. A member of the
// office's group who could change one of them could make another member's
// program run, show, connect to or print what they chose. Where the root
// holds an installation (its Nuri.ini), the line ends with how its
// administrator mends one made by an earlier version (zulinst root); never
// for a folder that is no installation.
std::string SteeringProblem(Env& env, const Session& session,
                            const std::vector<std::string>& own_files);
// Holds the work folder `work_dir` (Env::HoldFolder), then judges it as
// WorkDirProblem does, on the folder held: every work file is then opened
// in the folder judged, whatever is put at its name afterwards. "" when
// `work_dir` is empty, or held and the user's own, or missing where no
// other user could make it; otherwise the line that tells why it is
// refused (a symbolic link at its name included). `root_dir` names the
// installation, whose owner is trusted as root is (trust.h).
std::string HoldWorkDir(Env& env, std::string_view work_dir, std::string_view root_dir);

}  // namespace zul

#endif  // ZUL_CONFIG_SESSION_H_
