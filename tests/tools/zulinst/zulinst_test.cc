// zulinst run as an office would: the tree it makes, checked against what
// the other tools make of the same shipped sources; existing files kept byte
// for byte; bad command lines and bad shipped data refused before anything
// is written.
#include <gtest/gtest.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"
#include "tests/support/tool_run.h"
#include "tests/support/user_database.h"

namespace zul {
namespace {

using testing::AdministerUsers;
using testing::FileExists;
using testing::ListNames;
using testing::ReadFileBytes;
using testing::RunTool;
using testing::Shell;
using testing::TempDir;
using testing::ToolRun;
using testing::WriteFileBytes;

const std::string kSource = ZUL_SOURCE_DIR;
const std::string kPrintProgram = std::string(" --print-program '") + ZUL_ZULPRINT + "'";

ToolRun Zulinst(const std::string& args, const TempDir& dir) {
  return RunTool(ZUL_ZULINST, args, dir);
}

// CUPS's lpstat as a machine with `queues` (and the default queue
// `default_queue`, "" for none) answers it, named to zulinst by ZULLPSTAT
// as to the print program, for the object's life. `fails` makes it answer
// as lpstat does when it cannot reach the scheduler.
class StandInLpstat {
 public:
  StandInLpstat(const TempDir& dir, const std::string& queues, const std::string& default_queue,
                bool fails = false) {
    const std::string path = dir.Path("lpstat");
    WriteFileBytes(path,
                   std::string("#!/bin/sh\n") +
                       (fails ? "echo 'lpstat: Unable to connect to server' >&2; exit 1\n" : "") +
                       "case \"$1\" in\n  -e) for q in " + queues +
                       "; do echo \"$q\"; done ;;\n  -d) echo '" +
                       (default_queue.empty() ? "no system default destination"
                                              : "system default destination: " + default_queue) +
                       "' ;;\nesac\n");
    ::chmod(path.c_str(), 0755);
    ::setenv("ZULLPSTAT", path.c_str(), 1);
  }
  ~StandInLpstat() { ::unsetenv("ZULLPSTAT"); }
  StandInLpstat(const StandInLpstat&) = delete;
  StandInLpstat& operator=(const StandInLpstat&) = delete;
};

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) == nullptr ? "<none>" : resolved;
}

// Every file under `dir` with its bytes, to tell that nothing changed.
std::string Snapshot(const std::string& dir) {
  std::string out;
  for (const char* sub : {"", "/AJUDA", "/AJUDA/CAT", "/AJUDA/SPA", "/AJUDA/GLG", "/AJUDA/OCI",
                          "/BIN", "/DADES", "/FORMS", "/LOCALE", "/ddf"}) {
    const std::string names = ListNames(dir + sub);
    out += std::string(sub) + ": " + names + "\n";
    size_t start = 0;
    while (start < names.size()) {
      const size_t end = std::min(names.find(' ', start), names.size());
      const std::string path = dir + sub + "/" + names.substr(start, end - start);
      struct stat st;
      if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) out += ReadFileBytes(path);
      start = end + 1;
    }
  }
  return out;
}

TEST(ZulinstTest, RootHoldsWhatTheModuleNeedsMadeAsTheToolsMakeIt) {
  TempDir dir;
  // No --data: zulinst finds the data staged beside the programs of the build.
  ToolRun run = Zulinst("root srv/nuri --company 'Administració Nuri'" + kPrintProgram, dir);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string root = dir.Path("srv/nuri");

  EXPECT_EQ(ListNames(root), "AJUDA BIN DADES FORMS LOCALE Nuri.ini REGISTRE ddf");
  EXPECT_EQ(ListNames(root + "/ddf"), "FinquesH.xdf Mivel.xdf PropietH.xdf");
  // The sort work file belongs to a terminal: no data file of it here. (The
  // record manager keeps its record locks beside each data file.)
  EXPECT_EQ(ListNames(root + "/DADES"),
            "FinquesH.dat FinquesH.dat-lck PropietH.dat PropietH.dat-lck");
  EXPECT_EQ(ListNames(root + "/FORMS"), "QORVENTA.QFM");
  EXPECT_EQ(ListNames(root + "/LOCALE"), "QORVENTA.LNG ZULPRINT.LNG");
  EXPECT_EQ(ListNames(root + "/AJUDA"), "BORELANE.HLP CAT GLG HORITZ.HLP OCI SPA");

  // The company's name in code page 850 (ó is 0xA2), with the user's
  // settings of a Catalan office.
  EXPECT_EQ(ReadFileBytes(root + "/Nuri.ini"),
            "[Usuari]\r\nIdioma=CAT\r\nDatCaracter=/\r\nDatOrdre=DMA\r\nDecCaracter=,\r\n"
            "MilCaracter=.\r\n[Empresa]\r\nNom=Administraci\xA2 Nuri\r\n");
  const std::string template_root = kSource + "/demo/template/NURI/";
  EXPECT_EQ(ReadFileBytes(root + "/FORMS/QORVENTA.QFM"),
            ReadFileBytes(template_root + "FORMS/QORVENTA.QFM"));
  EXPECT_EQ(ReadFileBytes(root + "/LOCALE/ZULPRINT.LNG"),
            ReadFileBytes(template_root + "LOCALE/ZULPRINT.LNG"));

  // The dictionary entries and the help are those zuldb and zulhelp make.
  for (const std::string name : {"FinquesH", "PropietH", "Mivel"}) {
    ASSERT_EQ(RunTool(ZUL_ZULDB,
                      "describe '" + kSource + "/demo/data/" + name + ".ini' " + name + ".xdf", dir)
                  .code,
              0);
    EXPECT_EQ(ReadFileBytes(root + "/ddf/" + name + ".xdf"), ReadFileBytes(dir.Path(name + ".xdf")))
        << name;
  }
  ASSERT_EQ(RunTool(ZUL_ZULHELP, "'" + kSource + "/demo/help/BORELANE.txt' B.HLP", dir).code, 0);
  EXPECT_EQ(ReadFileBytes(root + "/AJUDA/BORELANE.HLP"), ReadFileBytes(dir.Path("B.HLP")));
  ASSERT_EQ(RunTool(ZUL_ZULHELP, "'" + kSource + "/demo/help/HORITZ.txt' H.HLP", dir).code, 0);
  EXPECT_EQ(ReadFileBytes(root + "/AJUDA/HORITZ.HLP"), ReadFileBytes(dir.Path("H.HLP")));
  // The data files are sound and empty.
  for (const std::string name : {"FinquesH", "PropietH"}) {
    const ToolRun show = RunTool(ZUL_ZULDB, "show '" + root + "/DADES/" + name + ".dat'", dir);
    EXPECT_EQ(show.code, 0) << show.err;
    EXPECT_NE(show.out.find("\n0 records\n"), std::string::npos) << show.out;
  }

  // ZULEXE + "ZULPRINT" leads to the print program.
  struct stat st;
  ASSERT_EQ(::lstat((root + "/BIN/ZULPRINT").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(RealPath(root + "/BIN/ZULPRINT"), RealPath(ZUL_ZULPRINT));

  EXPECT_NE(run.out.find("created " + root + "/Nuri.ini\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("created " + root + "/DADES/FinquesH.dat\n"), std::string::npos);
  EXPECT_NE(run.out.find("  export ZULROOT='" + root + "/'\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  export ZULEXE='" + root + "/BIN/'\n"), std::string::npos);
  EXPECT_EQ(run.out.find("kept"), std::string::npos) << run.out;
  // Its closing advice sets up the users as the README does.
  EXPECT_NE(run.out.find("The installation root is ready. Set up each of its users, as root:\n"
                         "  zulinst user NAME --root '" +
                         root + "' --terminal ~NAME/T1\n"),
            std::string::npos)
      << run.out;
}

// Without a group the installation is one user's: every folder 0755, the
// files 0644, REGISTRE made for the insert log. Run again, what it must
// not change it leaves alone and names, and ends with 1: a FIFO at a
// form's name, and a file that is another name of one outside the
// installation (whose rights are not the installation's to give).
TEST(ZulinstTest, RootLeavesAloneWhatItMustNotMendAndSaysSo) {
  TempDir dir;
  ASSERT_EQ(Zulinst("root nuri" + kPrintProgram, dir).code, 0);
  const std::string root = dir.Path("nuri");
  for (const char* folder : {"", "/BIN", "/DADES", "/REGISTRE", "/FORMS", "/AJUDA/OCI"}) {
    struct stat st;
    ASSERT_EQ(::lstat((root + folder).c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 07777, 0755u) << folder;
  }
  const std::string outside = dir.Path("private");
  WriteFileBytes(outside, "not the installation's");
  ASSERT_EQ(::chmod(outside.c_str(), 0600), 0);
  const struct {
    std::string path;
    std::function<int()> plant;
    std::string told;
  } kCases[] = {
      {root + "/FORMS/QORVENTA.QFM",
       [&] {
         return ::unlink((root + "/FORMS/QORVENTA.QFM").c_str()) ||
                ::mkfifo((root + "/FORMS/QORVENTA.QFM").c_str(), 0666);
       },
       "left alone: a FIFO"},
      {root + "/LOCALE/EXTRA.LNG",
       [&] { return ::link(outside.c_str(), (root + "/LOCALE/EXTRA.LNG").c_str()); },
       "left alone: a file with other names elsewhere (hard links)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    ASSERT_EQ(c.plant(), 0);
    const ToolRun run = Zulinst("root nuri" + kPrintProgram, dir);
    EXPECT_EQ(run.code, 1) << run.out;
    EXPECT_NE(run.err.find("zulinst: " + c.path + ": " + c.told), std::string::npos) << run.err;
    // Nothing written into the FIFO (which would hang), nothing given away.
    struct stat st;
    ASSERT_EQ(::stat(outside.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(ReadFileBytes(outside), "not the installation's");
    ::unlink(c.path.c_str());
  }
}

// A member names what he plants as he likes: the name that mending tells
// the administrator about reaches the terminal with its control characters
// shown, never obeyed (a title, a screen cleared, a line of its own).
TEST(ZulinstTest, ANamePlantedWithControlCharactersIsToldWithThemShown) {
  TempDir dir;
  ASSERT_EQ(Zulinst("root nuri" + kPrintProgram, dir).code, 0);
  const std::string planted = dir.Path("nuri/DADES/\x1b]0;owned\x07\x1b[2J\nzulinst: ok");
  ASSERT_EQ(::mkfifo(planted.c_str(), 0666), 0);
  const ToolRun run = Zulinst("root nuri" + kPrintProgram, dir);
  EXPECT_EQ(run.code, 1) << run.out;
  const std::string said = run.out + run.err;
  for (const char control : {'\x1b', '\x07'}) {
    EXPECT_EQ(said.find(control), std::string::npos) << said;
  }
  EXPECT_NE(run.err.find("DADES/^[]0;owned^G^[[2J^Jzulinst: ok: left alone: a FIFO"),
            std::string::npos)
      << run.err;
}

// Every line zulinst says, on standard output as on standard error, shows
// the control characters of the names it tells: a terminal folder in the
// root, made its user's own by the mending, and a root whose own name
// holds them (every "created" line names it). A title, a clipboard write
// (OSC 52), a screen cleared, a line overwritten: none reaches the
// administrator's terminal.
TEST(ZulinstTest, EveryLineShowsTheControlCharactersOfTheNamesItTells) {
  const std::string controls = "\x1b]52;c;cm0gLXJmIH4K\x07\x1b[2J\r\b";
  const std::string shown = "^[]52;c;cm0gLXJmIH4K^G^[[2J^M^H";
  const struct {
    const char* what;
    std::string root, terminal, told;
  } kCases[] = {
      {"a terminal folder in the root", "nuri", "T" + controls,
       "nuri/T" + shown + "/: its user's own now (mode 700)"},
      {"the root's own name", "nuri" + controls, "", "created "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string root = "'" + c.root + "'";
    const ToolRun made = Zulinst("root " + root + kPrintProgram, dir);
    ASSERT_EQ(made.code, 0) << made.err;
    if (!c.terminal.empty()) {
      const std::string terminal = dir.Path(c.root + "/" + c.terminal);
      ASSERT_EQ(::mkdir(terminal.c_str(), 0755), 0);
      WriteFileBytes(terminal + "/Sessio.ini", "");
    }
    const ToolRun run = Zulinst("root " + root + kPrintProgram, dir);
    EXPECT_EQ(run.code, 0) << run.err;
    const std::string said = made.out + made.err + run.out + run.err;
    const auto control = std::find_if(said.begin(), said.end(), [](char ch) {
      const unsigned char byte = static_cast<unsigned char>(ch);
      return (byte < 0x20 && byte != '\n') || byte == 0x7f;
    });
    EXPECT_EQ(control, said.end()) << said;
    const std::string told = c.terminal.empty() ? c.told + dir.Path("nuri") + shown : c.told;
    EXPECT_NE(said.find(told), std::string::npos) << said;
  }
}

TEST(ZulinstTest, TerminalHoldsTheSessionAndTheDevice) {
  TempDir dir;
  ::mkdir(dir.Path("t3").c_str(), 0777);
  ::mkdir(dir.Path("t3/llistats").c_str(), 0777);
  ToolRun run = Zulinst("terminal t3 --device 'Llistats/Còpia.pdf' --language spa --root srv", dir);
  ASSERT_EQ(run.code, 0) << run.err;
  const std::string t3 = dir.Path("t3");
  EXPECT_EQ(ListNames(t3), "NuriTerm.ini Sessio.ini llistats");
  EXPECT_EQ(ReadFileBytes(t3 + "/Sessio.ini"),
            "[Menu]\r\nTitol=GESTI\xE0N DE FINCAS\r\nNomMenu=BORELANE\r\nChnMenu=HORITZ\r\n"
            "[Terminal]\r\nDir=" +
                t3 + "/\r\n");
  EXPECT_EQ(ReadFileBytes(t3 + "/NuriTerm.ini"),
            "[Pantalla]\r\nSeleccio=0\r\nCol0=15010701000701070107\r\n"
            "[Sistema]\r\nSortida=Llistats/C\x95pia.pdf\r\nIdioma=SPA\r\n");
  EXPECT_NE(run.out.find("  export ZULROOT='" + dir.Path("srv") + "/'\n  export ZULEXE='" +
                         dir.Path("srv") + "/BIN/'\n  export ZULTMP='" + t3 + "/'\n"),
            std::string::npos)
      << run.out;
  // The root named is not made yet: said, not done.
  EXPECT_NE(run.out.find("not an installation root yet"), std::string::npos) << run.out;
  EXPECT_FALSE(FileExists(dir.Path("srv")));

  // The folder is its user's alone, whoever could enter or write it before.
  struct stat st;
  ASSERT_EQ(::stat(t3.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_NE(run.out.find("its user's own now"), std::string::npos) << run.out;

  // Without a device the preview is the terminal's: no Sortida key at all.
  ASSERT_EQ(Zulinst("terminal t4", dir).code, 0);
  ASSERT_EQ(::stat(dir.Path("t4").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(ReadFileBytes(dir.Path("t4/NuriTerm.ini")),
            "[Pantalla]\r\nSeleccio=0\r\nCol0=15010701000701070107\r\n");
}

// The device is taken as the print program will take it, a relative file in
// the terminal's work folder: one it would refuse is refused now, before
// anything is written.
// The screen's title stands above everything the module shows: it speaks
// the language given, else the installation's, else Catalan.
TEST(ZulinstTest, TheSessionsTitleSpeaksTheTerminalsLanguage) {
  const struct {
    const char* root_language;  // "": no --root
    const char* language;       // "": no --language
    const char* title;
  } kCases[] = {
      {"", "", "GESTI\xE0 DE FINQUES"},       {"", "CAT", "GESTI\xE0 DE FINQUES"},
      {"", "SPA", "GESTI\xE0N DE FINCAS"},    {"", "glg", "XESTI\xE0N DE FINCAS"},
      {"", "OCI", "GESTION DE FINQUES"},      {"SPA", "", "GESTI\xE0N DE FINCAS"},
      {"OCI", "", "GESTION DE FINQUES"},      {"SPA", "CAT", "GESTI\xE0 DE FINQUES"},
      {"CAT", "GLG", "XESTI\xE0N DE FINCAS"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("root ") + c.root_language + ", terminal " + c.language);
    TempDir dir;
    std::string args = "terminal t";
    if (*c.root_language != '\0') {
      WriteFileBytes(dir.Path("nuri/Nuri.ini"),
                     std::string("[Usuari]\r\nIdioma=") + c.root_language + "\r\n");
      args += " --root nuri";
    }
    if (*c.language != '\0') args += std::string(" --language ") + c.language;
    const ToolRun run = Zulinst(args, dir);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(ReadFileBytes(dir.Path("t/Sessio.ini"))
                  .rfind(std::string("[Menu]\r\nTitol=") + c.title + "\r\n", 0),
              0u)
        << ReadFileBytes(dir.Path("t/Sessio.ini"));
  }
}

TEST(ZulinstTest, TerminalChecksItsDevice) {
  const struct {
    std::string device;
    std::string folder;   // made first, under the test's folder
    std::string refusal;  // "@" stands for the test's folder; empty: accepted
  } kCases[] = {
      {"sortida/llistat.txt", "",
       "the folder @t3/sortida does not exist, and the print program does not make folders; "
       "make it first (mkdir -p '@t3/sortida')"},
      {"sortida\\LLISTAT.PDF", "t3/SORTIDA", ""},
      {"sortida/llistat.txt", "t3/sortida", ""},
      {"llistat.pdf", "", ""},
      {"./llistat.pdf", "", ""},
      {"@fora/llistat.pdf", "", "the folder @fora does not exist"},
      {"@fora/llistat.pdf", "fora", ""},
      {"PRN", "", ""},
      {"LPT1:", "", ""},
      {"OFICINA", "", ""},
      {"sala_2", "", ""},
      {"SALA_3", "",
       "no printer queue of that name, nor a file name (which holds a \".\" or "
       "a folder); the printer queues are: OFICINA, SALA_2"},
      {"MY PRINTER", "", "not a printer name CUPS accepts"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.device + (c.folder.empty() ? "" : " with " + c.folder));
    TempDir dir, cups;
    const StandInLpstat lpstat(cups, "OFICINA SALA_2", "OFICINA");
    const auto in_dir = [&](std::string text) {
      for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
        text.replace(at, 1, dir.path() + "/");
      }
      return text;
    };
    if (!c.folder.empty()) {
      ::mkdir(dir.Path("t3").c_str(), 0777);
      ::mkdir(dir.Path(c.folder).c_str(), 0777);
    }
    const std::string before = ListNames(dir.path());
    const ToolRun run = Zulinst("terminal t3 --device '" + in_dir(c.device) + "'", dir);
    if (c.refusal.empty()) {
      EXPECT_EQ(run.code, 0) << run.err;
      EXPECT_EQ(run.err, "");
      EXPECT_TRUE(FileExists(dir.Path("t3/NuriTerm.ini")));
    } else {
      EXPECT_EQ(run.code, 1);
      EXPECT_EQ(run.err.rfind("zulinst: --device \"" + in_dir(c.device) + "\": ", 0), 0u)
          << run.err;
      EXPECT_NE(run.err.find(in_dir(c.refusal)), std::string::npos) << run.err;
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(ListNames(dir.path()), before);
    }
  }
}

// A printer is only as good as the machine's CUPS: without queues, without
// a default one for PRN, or with a scheduler lpstat cannot reach, a printer
// device is refused with the reason, and nothing is written.
TEST(ZulinstTest, APrinterTheMachineCannotPrintOnIsRefused) {
  const struct {
    std::string queues, default_queue;
    bool fails;
    std::string device, refusal;
  } kCases[] = {
      {"", "", false, "OFICINA",
       "no printer queue is set up on this machine (lpstat -e lists none)"},
      {"OFICINA SALA_2", "", false, "PRN",
       "the system's default printer, but this machine has none (lpstat -d names none): set one "
       "(lpoptions -d QUEUE) or name a queue; the printer queues are: OFICINA, SALA_2"},
      {"OFICINA", "OFICINA", true, "OFICINA",
       "the printer queues cannot be listed (lpstat: Unable to connect to server)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.device + " with " + c.queues);
    TempDir dir, cups;
    const StandInLpstat lpstat(cups, c.queues, c.default_queue, c.fails);
    const ToolRun run = Zulinst("terminal t3 --device " + c.device, dir);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err.rfind("zulinst: --device \"" + c.device + "\": " + c.refusal, 0), 0u)
        << run.err;
    EXPECT_EQ(ListNames(dir.path()), "");
  }
}

// A terminal set up before and set up again with a device or a language
// gets them, each change told; the screen's title zulinst wrote follows the
// language, one of the office's own stays with a note; run again as it
// was, it is kept, and says so.
TEST(ZulinstTest, TerminalRunAgainChangesWhatItsOptionsAskAndTellsIt) {
  TempDir dir, cups;
  const StandInLpstat lpstat(cups, "OFICINA", "OFICINA");
  ASSERT_EQ(Zulinst("terminal t3", dir).code, 0);
  const std::string t3 = dir.Path("t3");
  const std::string base = "[Pantalla]\r\nSeleccio=0\r\nCol0=15010701000701070107\r\n";
  const struct {
    std::string args;
    std::string terminal;  // NuriTerm.ini after it
    std::string title;     // Sessio.ini's title after it
    std::string told;      // "@" stands for the folder
  } kSteps[] = {
      {"", base, "GESTI\xE0 DE FINQUES",
       "kept @/NuriTerm.ini (already there; --device and --language change it)\n"},
      {"--device OFICINA --language spa", base + "[Sistema]\r\nSortida=OFICINA\r\nIdioma=SPA\r\n",
       "GESTI\xE0N DE FINCAS",
       "changed @/NuriTerm.ini: Sortida \"OFICINA\" (was not set)\n"
       "changed @/NuriTerm.ini: Idioma \"SPA\" (was not set)\n"
       "changed @/Sessio.ini: Titol \"GESTIÓN DE FINCAS\" (was \"GESTIÓ DE FINQUES\")\n"},
      {"--device OFICINA --language SPA", base + "[Sistema]\r\nSortida=OFICINA\r\nIdioma=SPA\r\n",
       "GESTI\xE0N DE FINCAS", "kept @/NuriTerm.ini (already there, as asked)\n"},
      {"--device '' --language glg", base + "[Sistema]\r\nIdioma=GLG\r\n", "XESTI\xE0N DE FINCAS",
       "changed @/NuriTerm.ini: Sortida removed (was \"OFICINA\"): the preview on the screen\n"
       "changed @/NuriTerm.ini: Idioma \"GLG\" (was \"SPA\")\n"},
  };
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.args);
    const ToolRun run = Zulinst("terminal t3 " + step.args, dir);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(ReadFileBytes(t3 + "/NuriTerm.ini"), step.terminal);
    EXPECT_EQ(ReadFileBytes(t3 + "/Sessio.ini").rfind("[Menu]\r\nTitol=" + step.title + "\r\n", 0),
              0u);
    std::string told = step.told;
    for (size_t at = told.find('@'); at != std::string::npos; at = told.find('@', at)) {
      told.replace(at, 1, t3);
    }
    EXPECT_NE(run.out.find(told), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("created"), std::string::npos) << run.out;
  }
  // A title of the office's own is not zulinst's to change.
  ASSERT_EQ(RunTool(ZUL_ZULINI, "set t3/Sessio.ini Menu Titol 'FINQUES NURI'", dir).code, 0);
  const ToolRun run = Zulinst("terminal t3 --language CAT", dir);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(ReadFileBytes(t3 + "/Sessio.ini").rfind("[Menu]\r\nTitol=FINQUES NURI\r\n", 0), 0u);
  EXPECT_NE(run.out.find("note: " + t3 +
                         "/Sessio.ini keeps its screen's title \"FINQUES NURI\", which zulinst "
                         "did not write"),
            std::string::npos)
      << run.out;
  // A device no queue answers is refused before anything changes.
  const std::string before = ReadFileBytes(t3 + "/NuriTerm.ini");
  EXPECT_EQ(Zulinst("terminal t3 --device SALA", dir).code, 1);
  EXPECT_EQ(ReadFileBytes(t3 + "/NuriTerm.ini"), before);
}

TEST(ZulinstTest, ExistingFilesAreKeptByteForByteAndTheRestIsCompleted) {
  TempDir dir;
  const std::string root = dir.Path("nuri");
  ::mkdir(root.c_str(), 0777);
  ::mkdir((root + "/DADES").c_str(), 0777);
  const std::string settings = "; ours\r\n[Usuari]\r\nIdioma=OCI\r\n";
  WriteFileBytes(root + "/Nuri.ini", settings);
  WriteFileBytes(root + "/DADES/FinquesH.dat", "not rewritten");

  ToolRun run = Zulinst("root nuri --company Other --language SPA" + kPrintProgram, dir);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(ReadFileBytes(root + "/Nuri.ini"), settings);
  EXPECT_EQ(ReadFileBytes(root + "/DADES/FinquesH.dat"), "not rewritten");
  EXPECT_NE(run.out.find("kept " + root + "/Nuri.ini"), std::string::npos) << run.out;
  // What the options asked and the kept settings do not hold is told.
  for (const std::string& told :
       {"note: " + root +
            "/Nuri.ini keeps its company name \"\": zulinst root changes no setting of an "
            "installation made before; to have \"Other\": zulini set '" +
            root + "/Nuri.ini' Empresa Nom 'Other'\n",
        "note: " + root + "/Nuri.ini keeps its language \"OCI\": zulinst root changes no " +
            "setting of an installation made before; to have \"SPA\": zulini set '" + root +
            "/Nuri.ini' Usuari Idioma 'SPA'\n"}) {
    EXPECT_NE(run.out.find(told), std::string::npos) << run.out;
  }
  EXPECT_NE(run.out.find("kept " + root + "/DADES/FinquesH.dat"), std::string::npos);
  EXPECT_NE(run.out.find("created " + root + "/DADES/PropietH.dat"), std::string::npos);
  EXPECT_TRUE(FileExists(root + "/AJUDA/BORELANE.HLP"));

  // Again: everything is kept, nothing changes, no file is left beside them.
  const std::string before = Snapshot(root);
  run = Zulinst("root nuri" + kPrintProgram, dir);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out.find("created"), std::string::npos) << run.out;
  EXPECT_EQ(Snapshot(root), before);

  ::mkdir(dir.Path("t3").c_str(), 0777);
  WriteFileBytes(dir.Path("t3/Sessio.ini"), "[Menu]\r\nTitol=X\r\n");
  TempDir cups;
  const StandInLpstat lpstat(cups, "OFICINA", "OFICINA");
  run = Zulinst("terminal t3 --device PRN", dir);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(ReadFileBytes(dir.Path("t3/Sessio.ini")), "[Menu]\r\nTitol=X\r\n");
  EXPECT_NE(run.out.find("created " + dir.Path("t3/NuriTerm.ini")), std::string::npos);
}

TEST(ZulinstTest, BadCommandLinesAreRefusedBeforeAnythingIsWritten) {
  const struct {
    std::string args;
    int code;
    std::string message;
  } kCases[] = {
      {"", 2, "root, terminal, user or server-office expected"},
      {"install x", 2, "\"install\": root, terminal, user or server-office expected"},
      {"root", 2, "zulinst root needs a folder"},
      {"root a b", 2, "\"b\": one folder only"},
      {"root a --company", 2, "--company needs a value"},
      {"root a --device PRN", 2, "unknown option '--device' for zulinst root"},
      {"terminal a --company X", 2, "unknown option '--company' for zulinst terminal"},
      {"root a --language ENG", 2, "--language \"ENG\": not CAT, SPA, GLG or OCI"},
      {"root a --company 'Finques 5€'", 2, "cannot be held in code page 850"},
      {"root a --company 'A; B'", 2, "a \";\" cannot be stored"},
      {"root a --company \"$(printf 'A\\tB')\"", 2, "control characters"},
      {"root a --company '  '", 2, "--company: an empty value"},
      {"root a --company " + std::string(83, 'F') + "\xC3\x80", 2,
       "--company: 84 characters; the page header has room for 83"},
      {"terminal 'a;b'", 2, "a \";\" cannot be stored"},
      {"root a --data missing", 1, "/missing: no shipped data there"},
      {"root a --print-program missing", 1, "missing: not a print program that can be run"},
  };
  for (const auto& c : kCases) {
    TempDir dir;
    const ToolRun run = Zulinst(c.args, dir);
    EXPECT_EQ(run.code, c.code) << c.args;
    EXPECT_EQ(run.err.rfind("zulinst: ", 0), 0u) << c.args << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << "\n" << run.err;
    EXPECT_EQ(run.out, "") << c.args;
    EXPECT_EQ(ListNames(dir.path()), "") << c.args;
  }
}

// Every topic the session names has its help in each of the four
// languages, in AJUDA/CAT, SPA, GLG and OCI, and in AJUDA itself in the
// installation's language where there is a translation and in Catalan
// otherwise.
TEST(ZulinstTest, EveryTopicOfTheSessionHasItsHelpInEveryLanguage) {
  // The help zulhelp makes of the source of `topic` in `language`.
  auto compiled = [](const TempDir& dir, const std::string& topic, const std::string& language) {
    const std::string source =
        kSource + "/demo/help/" + topic + (language == "CAT" ? "" : "." + language) + ".txt";
    EXPECT_TRUE(FileExists(source)) << source;
    const ToolRun made = RunTool(ZUL_ZULHELP, "'" + source + "' E.HLP", dir);
    EXPECT_EQ(made.code, 0) << made.err;
    return ReadFileBytes(dir.Path("E.HLP"));
  };
  for (const std::string language : {"CAT", "SPA", "GLG", "OCI"}) {
    TempDir dir;
    ToolRun run = Zulinst("root nuri --language " + language + kPrintProgram, dir);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(ListNames(dir.Path("nuri/AJUDA")), "BORELANE.HLP CAT GLG HORITZ.HLP OCI SPA");
    run = Zulinst("terminal t --root nuri", dir);
    ASSERT_EQ(run.code, 0) << run.err;
    const std::string session = ReadFileBytes(dir.Path("t/Sessio.ini"));
    for (const std::string topic : {"BORELANE", "HORITZ"}) {
      EXPECT_NE(session.find("=" + topic + "\r\n"), std::string::npos) << session;
      const std::string help = ReadFileBytes(dir.Path("nuri/AJUDA/" + topic + ".HLP"));
      EXPECT_GT(help.size(), 80u * 10) << language << " " << topic;
      EXPECT_EQ(help, compiled(dir, topic, language)) << language << " " << topic;
      for (const std::string folder : {"CAT", "SPA", "GLG", "OCI"}) {
        EXPECT_EQ(ReadFileBytes(dir.Path("nuri/AJUDA/" + folder + "/" + topic + ".HLP")),
                  compiled(dir, topic, folder))
            << language << " " << folder << " " << topic;
      }
    }
  }

  {
    // An empty help file, as the help viewer used to leave, gives way to
    // the shipped help; one with text is the office's and stays.
    TempDir dir;
    WriteFileBytes(dir.Path("nuri/AJUDA/HORITZ.HLP"), "");
    WriteFileBytes(dir.Path("nuri/AJUDA/BORELANE.HLP"), std::string(80, 'o'));
    const ToolRun run = Zulinst("root nuri" + kPrintProgram, dir);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_GT(ReadFileBytes(dir.Path("nuri/AJUDA/HORITZ.HLP")).size(), 80u * 10);
    EXPECT_EQ(ReadFileBytes(dir.Path("nuri/AJUDA/BORELANE.HLP")), std::string(80, 'o'));
    EXPECT_NE(run.out.find("created " + dir.Path("nuri/AJUDA/HORITZ.HLP")), std::string::npos)
        << run.out;
  }

  // Shipped data without the help of a topic the session names is refused.
  TempDir dir;
  const std::string data = dir.Path("data");
  ASSERT_EQ(::system(("cp -r '" + std::string(ZUL_SHIPPED_DATA) + "' '" + data + "'").c_str()), 0);
  ASSERT_EQ(::system(("rm '" + data + "/help/HORITZ.txt'").c_str()), 0);
  const ToolRun run = Zulinst("root nuri --data data" + kPrintProgram, dir);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("help/HORITZ.txt: missing"), std::string::npos) << run.err;
  EXPECT_FALSE(FileExists(dir.Path("nuri")));
}

TEST(ZulinstTest, FaultyShippedDataIsNamedAndNothingIsWritten) {
  const struct {
    std::string file;
    std::string bytes;
    std::string message;
  } kCases[] = {
      {"data/PropietH.ini", "[Fitxer]\r\nRegistre=lots\r\n", "data/PropietH.ini: "},
      {"help/BORELANE.txt", std::string(90, 'x') + "\n", "help/BORELANE.txt:1: "},
  };
  for (const auto& c : kCases) {
    TempDir dir;
    // A copy of the shipped data with one file spoilt.
    const std::string data = dir.Path("data");
    ASSERT_EQ(::system(("cp -r '" + std::string(ZUL_SHIPPED_DATA) + "' '" + data + "'").c_str()),
              0);
    WriteFileBytes(data + "/" + c.file, c.bytes);
    const ToolRun run = Zulinst("root nuri --data data" + kPrintProgram, dir);
    EXPECT_EQ(run.code, 1) << c.file;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(FileExists(dir.Path("nuri"))) << c.file;
  }
}

// A user of the machine made for a test, whose home is a folder of the
// test's; removed on destruction. Made by root only.
class HomeUser {
 public:
  explicit HomeUser(const TempDir& dir) : name_("zulinst" + std::to_string(::getpid())) {
    home_ = dir.Path("home");
    Remove();
    if (::mkdir(home_.c_str(), 0755) != 0 ||
        !AdministerUsers("useradd -M -U -s /bin/sh -d '" + home_ + "' " + name_))
      return;
    const passwd* pw = ::getpwnam(name_.c_str());
    if (pw == nullptr) return;
    uid_ = pw->pw_uid;
    gid_ = pw->pw_gid;
    made_ = ::chown(home_.c_str(), uid_, gid_) == 0;
  }
  ~HomeUser() { Remove(); }
  HomeUser(const HomeUser&) = delete;
  HomeUser& operator=(const HomeUser&) = delete;

  bool made() const { return made_; }
  const std::string& name() const { return name_; }
  const std::string& home() const { return home_; }
  uid_t uid() const { return uid_; }

  // The shell words that run `command` as the user.
  std::string As(const std::string& command) const {
    return "setpriv --reuid " + name_ + " --regid " + name_ + " --init-groups " + command;
  }

 private:
  void Remove() {
    if (!Shell("getent passwd " + name_).empty()) AdministerUsers("userdel " + name_);
  }

  std::string name_, home_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  bool made_ = false;
};

struct Owned {
  uid_t uid;
  unsigned mode;
};

Owned OwnedBy(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return {static_cast<uid_t>(-1), 0};
  return {st.st_uid, static_cast<unsigned>(st.st_mode & 07777)};
}

class ZulinstUserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "makes a user of the machine: runs as root only";
    if (Shell("for p in useradd userdel setpriv; do command -v $p; done | wc -l") != "3\n")
      GTEST_SKIP() << "useradd, userdel or setpriv is missing";
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    user_ = std::make_unique<HomeUser>(dir_);
    ASSERT_TRUE(user_->made()) << "the user could not be made";
  }

  TempDir dir_;
  std::unique_ptr<HomeUser> user_;
};

// Root sets up a user of an installation its group shares (root's own
// group here, which the user is not in): the terminal folder and the
// session in the user's home are the user's, ~/.profile gains one line
// beside what it held, and a login shell then has the session, its umask
// untouched (the programs share what they make in the group's folders).
// Run again, it keeps everything.
TEST_F(ZulinstUserTest, UserWritesTheSessionTheLoginShellReadsAndKeepsItTheSecondTime) {
  const std::string root = dir_.Path("srv"), home = user_->home(), name = user_->name();
  ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(root.c_str(), 02775), 0);
  WriteFileBytes(root + "/Nuri.ini", "[Usuari]\r\nIdioma=CAT\r\n");
  const std::string profile = home + "/.profile", snippet = home + "/.qorventa-profile";
  WriteFileBytes(profile, "PATH=\"$HOME/bin:$PATH\"");
  ASSERT_EQ(::chown(profile.c_str(), user_->uid(), user_->uid()), 0);
  ASSERT_EQ(::chmod(profile.c_str(), 0600), 0);
  const std::string args = "user " + name + " --root srv --terminal home/T9 --language spa";

  ToolRun run = Zulinst(args, dir_);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFileBytes(snippet),
            "# The suite's session, written by zulinst user, read by ~/.profile at each login\n"
            "# and by ~/.bashrc in other interactive shells, once a shell.\n"
            "[ -z \"${zul_session_read-}\" ] || return 0\n"
            "zul_session_read=1\n"
            "export ZULROOT='" +
                root + "/'\nexport ZULEXE='" + root + "/BIN/'\nexport ZULTMP='" + home + "/T9/'\n");
  const std::string line =
      "if [ -r \"$HOME/.qorventa-profile\" ]; then . \"$HOME/.qorventa-profile\"; fi\n";
  EXPECT_EQ(ReadFileBytes(profile),
            "PATH=\"$HOME/bin:$PATH\"\n\n# The suite's session (zulinst user)\n" + line);
  EXPECT_EQ(ReadFileBytes(home + "/T9/NuriTerm.ini"),
            "[Pantalla]\r\nSeleccio=0\r\nCol0=15010701000701070107\r\n[Sistema]\r\nIdioma=SPA\r\n");
  // Everything the user's, the folder the user's alone, .profile's mode kept.
  const struct {
    std::string path;
    unsigned mode;
  } kMade[] = {{home + "/T9", 0700},
               {home + "/T9/Sessio.ini", 0},
               {home + "/T9/NuriTerm.ini", 0},
               {snippet, 0644},
               {profile, 0600}};
  for (const auto& made : kMade) {
    const Owned owned = OwnedBy(made.path);
    EXPECT_EQ(owned.uid, user_->uid()) << made.path;
    if (made.mode != 0) {
      EXPECT_EQ(owned.mode, made.mode) << made.path;
    }
  }
  EXPECT_NE(run.out.find("note: " + name +
                         " is not in the group root, which shares the "
                         "installation; as root: usermod -aG root " +
                         name + "\n"),
            std::string::npos)
      << run.out;

  // A login shell of the user's has the session.
  const std::string login = Shell(user_->As("env -i HOME='" + home +
                                            "' sh -c 'umask 027 && . ~/.profile && echo $ZULROOT "
                                            "$ZULEXE $ZULTMP && umask'"));
  EXPECT_EQ(login, root + "/ " + root + "/BIN/ " + home + "/T9/\n0027\n");

  // Again: nothing created, nothing changed, .profile kept.
  run = Zulinst(args, dir_);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out.find("created"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("updated"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("kept " + profile + " (reads ~/.qorventa-profile already)"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("kept " + snippet + " (already there)\n"), std::string::npos) << run.out;
  EXPECT_EQ(ReadFileBytes(profile),
            "PATH=\"$HOME/bin:$PATH\"\n\n# The suite's session (zulinst user)\n" + line);
  EXPECT_EQ(ListNames(home), ".profile .qorventa-profile T9");

  // Without a group, no note of it; a missing .profile is made, the user's.
  ::unlink(snippet.c_str());
  ::unlink(profile.c_str());
  ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
  run = Zulinst(args, dir_);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(ReadFileBytes(profile), "# The suite's session (zulinst user)\n" + line);
  EXPECT_EQ(OwnedBy(profile).uid, user_->uid());
  EXPECT_EQ(run.out.find("usermod"), std::string::npos) << run.out;
}

// What zulinst user refuses, before writing anything: a command line short
// of what it needs, a name that is no user, a terminal folder of another
// user's, another user named by one who is not root, and a .profile that
// is a link (it writes through no link).
TEST_F(ZulinstUserTest, UserRefusesWhatItCannotSetUpAndWritesNothing) {
  const std::string name = user_->name(), home = user_->home();
  ASSERT_EQ(::mkdir(dir_.Path("srv").c_str(), 0755), 0);
  WriteFileBytes(dir_.Path("srv/Nuri.ini"), "[Usuari]\r\nIdioma=CAT\r\n");
  ASSERT_EQ(::mkdir(dir_.Path("roots").c_str(), 0755), 0);
  // An installation in a folder only root may pass through.
  ASSERT_EQ(::mkdir(dir_.Path("closed").c_str(), 0700), 0);
  WriteFileBytes(dir_.Path("closed/srv/Nuri.ini"), "[Usuari]\r\nIdioma=CAT\r\n");
  ASSERT_EQ(::chmod(dir_.Path("closed/srv").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("/etc/hostname", dir_.Path("link-profile").c_str()), 0);
  const std::string zulinst = std::string("'") + ZUL_ZULINST + "'";
  const struct {
    std::string command;
    int code;
    std::string message;
  } kCases[] = {
      {"user", 2, "zulinst user needs a user's name"},
      {"user " + name + " --terminal home/T9", 2, "zulinst user needs --root"},
      {"user " + name + " --root srv", 2, "zulinst user needs --terminal"},
      {"user " + name + " other --root srv --terminal home/T9", 2, "\"other\": one user only"},
      {"user " + name + " --root srv --terminal home/T9 --group x", 2,
       "unknown option '--group' for zulinst user"},
      {"user no-such-user-here --root srv --terminal home/T9", 2,
       "\"no-such-user-here\": no such user"},
      {"user " + name + " --root srv --terminal roots", 1,
       dir_.Path("roots") + "/: belongs to root, not " + name},
      {"user " + name + " --root srv --terminal home/T9 --device nowhere/x.pdf", 1,
       "does not exist, and the print program does not make folders"},
      {"user " + name + " --root srvv --terminal home/T9", 1,
       "zulinst: --root " + dir_.Path("srvv") +
           ": not an installation root (no Nuri.ini there); name the folder zulinst root made"},
      {"user " + name + " --root home --terminal home/T9", 1,
       "--root " + home + ": not an installation root (no Nuri.ini there)"},
      {"user " + name + " --root closed/srv --terminal home/T9", 1,
       "zulinst: " + name + " cannot reach the installation " + dir_.Path("closed/srv") + ": " +
           dir_.Path("closed") + " (owner root, group root, mode 0700): no search right (x) for " +
           name + "; let " + name + " through (chmod o+x '" + dir_.Path("closed") + "'"},
      {"user " + name + " --root srv --terminal closed/T9", 1,
       name + " cannot reach the terminal folder " + dir_.Path("closed/T9") + ": " +
           dir_.Path("closed") + " (owner root, group root, mode 0700)"},
      {"user " + name + " --root srv --terminal home/T9 --locale xx_YY.UTF-8", 1,
       "zulinst: --locale xx_YY.UTF-8: the system has no such locale (locale -a lists it not); "
       "its UTF-8 locales are: "},
      {"user " + name + " --root srv --terminal home/T9 --locale 'ca_ES.UTF-8;x'", 2,
       "--locale \"ca_ES.UTF-8;x\": not a locale's name"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.command);
    const ToolRun run = Zulinst(c.command, dir_);
    EXPECT_EQ(run.code, c.code);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ListNames(home), "");
  }
  // Not root: only for oneself.
  int status = 0;
  const std::string other =
      Shell("cd '" + dir_.path() + "' && " +
                user_->As(zulinst + " user root --root srv --terminal " + home + "/T9") + " 2>&1",
            &status);
  EXPECT_EQ(WEXITSTATUS(status), 1) << other;
  EXPECT_EQ(other,
            "zulinst: zulinst user root: only root sets up a user other than the one running "
            "it; run it as root\n");
  EXPECT_EQ(ListNames(home), "");
  // Oneself, as a user: the same as root makes.
  const std::string own = Shell(
      "cd '" + dir_.path() + "' && " +
          user_->As(zulinst + " user " + name + " --root srv --terminal " + home + "/T9") + " 2>&1",
      &status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << own;
  EXPECT_EQ(ListNames(home), ".profile .qorventa-profile T9");
  EXPECT_EQ(OwnedBy(home + "/T9").mode, 0700u);

  // A .profile that is a link is not written through, nor replaced.
  ::unlink((home + "/.profile").c_str());
  ASSERT_EQ(::rename(dir_.Path("link-profile").c_str(), (home + "/.profile").c_str()), 0);
  const std::string hostname = ReadFileBytes("/etc/hostname");
  const ToolRun linked = Zulinst("user " + name + " --root srv --terminal home/T9", dir_);
  EXPECT_EQ(linked.code, 1);
  EXPECT_NE(linked.err.find(home + "/.profile: not a plain file (a link?)"), std::string::npos)
      << linked.err;
  EXPECT_EQ(ReadFileBytes("/etc/hostname"), hostname);
  struct stat st;
  ASSERT_EQ(::lstat((home + "/.profile").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Root making a terminal folder in a user's home makes it that user's, so
// that the user can work in it; one root made there before is given too.
TEST_F(ZulinstUserTest, TerminalMadeByRootInAUsersFolderIsTheUsers) {
  const std::string home = user_->home();
  ASSERT_EQ(::mkdir((home + "/T8").c_str(), 0755), 0);
  WriteFileBytes(home + "/T8/Sessio.ini", "[Menu]\r\nTitol=X\r\n");
  for (const char* folder : {"T9", "T8"}) {
    SCOPED_TRACE(folder);
    const ToolRun run = Zulinst(std::string("terminal home/") + folder, dir_);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find(home + "/" + folder + "/: given to " + user_->name() +
                           ", whose folder holds it"),
              std::string::npos)
        << run.out;
    for (const std::string& path :
         {std::string(""), std::string("/Sessio.ini"), std::string("/NuriTerm.ini")}) {
      EXPECT_EQ(OwnedBy(home + "/" + folder + path).uid, user_->uid()) << path;
    }
    EXPECT_EQ(OwnedBy(home + "/" + folder).mode, 0700u);
  }
  // Root's own folders stay root's.
  ASSERT_EQ(Zulinst("terminal T1", dir_).code, 0);
  EXPECT_EQ(OwnedBy(dir_.Path("T1")).uid, 0u);
}

// A user set up before and set up again with other options gets them: the
// terminal's language, the locale, another terminal folder; each change
// told, and the locale given once stays when it is not given again. The
// login shell then has what the last run wrote.
TEST_F(ZulinstUserTest, UserRunAgainChangesWhatItsOptionsAskAndTellsIt) {
  const std::string root = dir_.Path("srv"), home = user_->home(), name = user_->name();
  WriteFileBytes(root + "/Nuri.ini", "[Usuari]\r\nIdioma=CAT\r\n");
  const std::string snippet = home + "/.qorventa-profile";
  ASSERT_EQ(Zulinst("user " + name + " --root srv --terminal home/T9", dir_).code, 0);
  const struct {
    std::string options;
    std::string told;      // "@" stands for the home
    std::string not_told;  // what it must no longer say
    std::string lang;      // LANG in a login shell
    std::string terminal;  // the terminal folder the session names
  } kSteps[] = {
      {"--terminal home/T9 --language spa --locale C.UTF-8",
       "changed @/T9/NuriTerm.ini: Idioma \"SPA\" (was not set)\n"
       "changed @/T9/Sessio.ini: Titol \"GESTIÓN DE FINCAS\" (was \"GESTIÓ DE FINQUES\")\n"
       "changed @/.qorventa-profile: LANG 'C.UTF-8' (was not set)\n",
       "kept @/T9/NuriTerm.ini (already there)\n", "C.UTF-8", "@/T9/"},
      {"--terminal home/T9 --language SPA",
       "kept @/T9/NuriTerm.ini (already there, as asked)\nkept @/.qorventa-profile (already "
       "there)\n",
       "changed", "C.UTF-8", "@/T9/"},
      {"--terminal home/T8", "changed @/.qorventa-profile: ZULTMP '@/T8/' (was '@/T9/')\n",
       "not set", "C.UTF-8", "@/T8/"},
  };
  const auto in_home = [&](std::string text) {
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
      text.replace(at, 1, home);
    }
    return text;
  };
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.options);
    const ToolRun run = Zulinst("user " + name + " --root srv " + step.options, dir_);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find(in_home(step.told)), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(in_home(step.not_told)), std::string::npos) << run.out;
    EXPECT_EQ(OwnedBy(snippet).uid, user_->uid());
    const std::string login = Shell(
        user_->As("env -i HOME='" + home + "' sh -c '. ~/.profile && echo \"$LANG $ZULTMP\"'"));
    EXPECT_EQ(login, step.lang + " " + in_home(step.terminal) + "\n");
  }
  EXPECT_EQ(ReadFileBytes(home + "/T9/NuriTerm.ini"),
            "[Pantalla]\r\nSeleccio=0\r\nCol0=15010701000701070107\r\n[Sistema]\r\nIdioma=SPA\r\n");
  EXPECT_EQ(OwnedBy(home + "/T9/NuriTerm.ini").uid, user_->uid());
  // A link the user puts at the settings file is not written through: the
  // change is refused, and what it leads to stays as it was.
  const std::string secret = dir_.Path("secret");
  WriteFileBytes(secret, "[Sistema]\r\nIdioma=CAT\r\n");
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  ASSERT_EQ(::unlink((home + "/T8/NuriTerm.ini").c_str()), 0);
  ASSERT_EQ(::symlink(secret.c_str(), (home + "/T8/NuriTerm.ini").c_str()), 0);
  const ToolRun linked =
      Zulinst("user " + name + " --root srv --terminal home/T8 --language OCI", dir_);
  EXPECT_EQ(linked.code, 1);
  EXPECT_NE(linked.err.find(home + "/T8/NuriTerm.ini: Idioma cannot be changed: a symbolic link"),
            std::string::npos)
      << linked.err;
  EXPECT_EQ(ReadFileBytes(secret), "[Sistema]\r\nIdioma=CAT\r\n");
  EXPECT_EQ(OwnedBy(secret).uid, 0u);
  // A session file the user wrote is the user's: kept, and said so.
  ASSERT_EQ(::unlink((home + "/T8/NuriTerm.ini").c_str()), 0);
  WriteFileBytes(snippet, "export ZULROOT=/elsewhere/\n");
  const ToolRun kept = Zulinst("user " + name + " --root srv --terminal home/T8", dir_);
  ASSERT_EQ(kept.code, 0) << kept.err;
  EXPECT_EQ(ReadFileBytes(snippet), "export ZULROOT=/elsewhere/\n");
  EXPECT_NE(kept.out.find("kept " + snippet + " (already there, but not written by zulinst"),
            std::string::npos)
      << kept.out;
}

// Without --locale, a user whose login gets no UTF-8 locale from the
// system (Debian's /etc/default/locale, which su -, login and ssh read) is
// told so, with the option and the UTF-8 locales the system has; one whose
// login gets one, or whose session sets one, is not.
TEST_F(ZulinstUserTest, ALoginWithoutAUtf8LocaleIsToldWithTheOptionAndTheLocales) {
  if (Shell("unshare -m true && echo yes") != "yes\n")
    GTEST_SKIP() << "unshare -m is not allowed here";
  const std::string name = user_->name();
  WriteFileBytes(dir_.Path("srv/Nuri.ini"), "[Usuari]\r\nIdioma=CAT\r\n");
  const struct {
    std::string system;  // /etc/default/locale
    std::string options;
    std::string note;  // "": none
  } kCases[] = {
      {"#  File generated by update-locale\n", "",
       "note: " + name +
           "'s login gets no UTF-8 locale (/etc/default/locale sets none), so the programs draw "
           "plain frames and show no accents; give one with --locale: this system has "},
      {"LANG=C\n", "", "(/etc/default/locale sets C)"},
      {"LANG=\"C.UTF-8\"\n", "", ""},
      {"", "--locale C.UTF-8", ""},
      // The session set a locale before: it stays, and nothing is missing.
      {"", "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.system + c.options);
    TempDir etc_default;
    WriteFileBytes(etc_default.Path("locale"), c.system);
    const ToolRun run =
        RunTool("unshare",
                "-m sh -c 'mount --bind " + etc_default.path() + " /etc/default && " + ZUL_ZULINST +
                    " user " + name + " --root srv --terminal home/T9 " + c.options + "'",
                dir_);
    ASSERT_EQ(run.code, 0) << run.err;
    if (c.note.empty()) {
      EXPECT_EQ(run.out.find("UTF-8 locale"), std::string::npos) << run.out;
    } else {
      EXPECT_NE(run.out.find(c.note), std::string::npos) << run.out;
      // Every locale is a glibc system's C.utf8 at least.
      EXPECT_NE(run.out.find("C.utf8"), std::string::npos) << run.out;
    }
  }
}

// A bash user's interactive shells that are no login (a browser's
// terminal) read ~/.bashrc, not ~/.profile: they have the session too,
// through one line added after what ~/.bashrc held; a non-interactive
// shell prints nothing more than before.
TEST_F(ZulinstUserTest, AnInteractiveShellThatIsNoLoginHasTheSession) {
  const std::string root = dir_.Path("srv"), home = user_->home(), name = user_->name();
  WriteFileBytes(root + "/Nuri.ini", "[Usuari]\r\nIdioma=CAT\r\n");
  ASSERT_TRUE(AdministerUsers("usermod -s /bin/bash " + name));
  const std::string bashrc = home + "/.bashrc";
  const std::string held = "case $- in\n  *i*) ;;\n  *) return;;\nesac\nalias ll='ls -l'\n";
  WriteFileBytes(bashrc, held);
  ASSERT_EQ(::chown(bashrc.c_str(), user_->uid(), user_->uid()), 0);
  const auto shell = [&](const std::string& flags) {
    return Shell(user_->As("env -i HOME='" + home + "' TERM=dumb bash " + flags +
                           " 'echo \"[$ZULROOT][$ZULTMP]\"' 2>/dev/null"));
  };
  const std::string session = "[" + root + "/][" + home + "/T9/]\n";

  ToolRun run = Zulinst("user " + name + " --root srv --terminal home/T9", dir_);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("updated " + bashrc +
                         ": bash's interactive shells that are no login (a browser's terminal) "
                         "read ~/.qorventa-profile too"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(ReadFileBytes(bashrc),
            held +
                "\n# The suite's session (zulinst user)\n"
                "if [ -r \"$HOME/.qorventa-profile\" ]; then . \"$HOME/.qorventa-profile\"; fi\n");
  EXPECT_EQ(OwnedBy(bashrc).uid, user_->uid());
  EXPECT_EQ(shell("-ic"), session);
  EXPECT_EQ(shell("-c"), "[][]\n");
  // An interactive login shell reads ~/.profile, which may read ~/.bashrc
  // first, as Debian's does: the session stands.
  WriteFileBytes(home + "/.profile", "if [ -n \"$BASH_VERSION\" ]; then . \"$HOME/.bashrc\"; fi\n" +
                                         ReadFileBytes(home + "/.profile"));
  EXPECT_EQ(shell("-lic"), session);
  // Again: kept.
  run = Zulinst("user " + name + " --root srv --terminal home/T9", dir_);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("kept " + bashrc + " (reads ~/.qorventa-profile already)"),
            std::string::npos)
      << run.out;
}

}  // namespace
}  // namespace zul
