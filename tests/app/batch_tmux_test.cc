// The listing for scripts (qorventa --batch) and the exit status of the
// whole program: the real programs on the demo installation, a batch run
// with no terminal at all (a session of its own, input from /dev/null, no
// TERM) as cron starts it, and interactive runs on a real terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "tests/app/demo_installation.h"
#include "tests/support/record_child.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"
#include "tests/support/tmux.h"

namespace zul {
namespace {

using testing::FileExists;
using testing::ReadFileBytes;
using testing::Shell;
using testing::StartInTmux;
using testing::TempDir;
using testing::Tmux;
using testing::WaitForLine;

// Sets the terminal's output device (Sortida) of the demo installation.
bool SetDevice(const TempDir& dir, const std::string& device) {
  return Shell("'" ZUL_BINARY_DIR "/tools/zulini' set '" + dir.Path("demo/T3/NuriTerm.ini") +
               "' Sistema Sortida '" + device + "' >/dev/null; echo $?") == "0\n";
}

// A batch run as cron makes it: a session of its own without a controlling
// terminal, input from /dev/null, no TERM, output and error to files.
// Gives its exit status; its standard error is in dir/err.
int RunWithoutTerminal(const TempDir& dir, const std::string& environment,
                       const std::string& arguments) {
  int status = 0;
  const std::string said =
      Shell(environment + "setsid -w env -u TERM '" ZUL_QORVENTA "' " + arguments +
                " </dev/null >'" + dir.Path("out") + "' 2>'" + dir.Path("err") + "'; echo $?",
            &status);
  return said.empty() ? -1 : std::stoi(said);
}

// An interactive run of `copies` copies confirmed, to the device set, up
// to the print program's message, which Enter answers. Gives the screen
// that message was on.
std::string RunInteractively(const TempDir& dir, const std::string& environment,
                             const std::string& copies) {
  std::string said;
  const std::unique_ptr<Tmux> started = StartInTmux(dir, environment, "'" ZUL_QORVENTA "'", &said);
  if (!started) return "tmux: " + said;
  Tmux& tmux = *started;
  if (!tmux.WaitForText("NOMBRE DE C")) return tmux.Capture();
  tmux.SendKeys(copies + " Enter");
  if (!tmux.WaitForText("CONFIRMEU")) return tmux.Capture();
  tmux.SendKeys("S");
  if (!tmux.WaitForText("DESADES A")) return tmux.Capture();
  const std::string screen = tmux.Capture();
  tmux.SendKeys("Enter");
  WaitForLine(dir.Path("exit"));
  return screen + ReadFileBytes(dir.Path("exit"));
}

// --batch writes the print work file and the output the interactive run of
// the same copies writes, byte for byte, without a terminal at all and
// from within a terminal alike, where it neither takes the screen nor
// waits for a key (the print program's message, which the interactive run
// shows until a key, is not awaited); it prints nothing on success.
TEST(BatchTmuxTest, TheBatchListingIsTheInteractiveOneByteForByte) {
  TempDir dir;
  std::string said;
  const std::string environment = testing::MakeDemoInstallation(dir, &said);
  ASSERT_FALSE(environment.empty()) << said;
  ASSERT_TRUE(testing::ImportMoreCommunities(dir, 6001, 6060, 10000, &said)) << said;
  ASSERT_TRUE(SetDevice(dir, "LLISTAT.TXT"));
  const std::string screen = RunInteractively(dir, environment, "2");
  ASSERT_NE(screen.find("exit=0\n"), std::string::npos) << screen;
  const std::string work_file = ReadFileBytes(dir.Path("demo/T3/zulprint.tmp"));
  const std::string output = ReadFileBytes(dir.Path("demo/T3/LLISTAT.TXT"));
  ASSERT_NE(work_file.find("PAGE 66 "), std::string::npos);
  ASSERT_FALSE(output.empty());

  for (const bool in_terminal : {false, true}) {
    SCOPED_TRACE(in_terminal ? "in a terminal" : "without a terminal");
    std::remove(dir.Path("demo/T3/zulprint.tmp").c_str());
    std::remove(dir.Path("demo/T3/LLISTAT.TXT").c_str());
    if (in_terminal) {
      const std::unique_ptr<Tmux> started = StartInTmux(
          dir, environment, "'" ZUL_QORVENTA "' --batch 2 2>'" + dir.Path("err") + "'", &said);
      ASSERT_TRUE(started) << said;
      ASSERT_TRUE(WaitForLine(dir.Path("exit"))) << started->Capture();
      EXPECT_EQ(ReadFileBytes(dir.Path("exit")), "exit=0\n");
      EXPECT_EQ(started->Format("#{alternate_on}"), "0");
      EXPECT_EQ(started->Capture().find("DESADES"), std::string::npos) << started->Capture();
    } else {
      EXPECT_EQ(RunWithoutTerminal(dir, environment, "--batch 2"), 0);
      EXPECT_EQ(ReadFileBytes(dir.Path("out")), "");
    }
    EXPECT_EQ(ReadFileBytes(dir.Path("err")), "");
    EXPECT_TRUE(ReadFileBytes(dir.Path("demo/T3/zulprint.tmp")) == work_file);
    EXPECT_TRUE(ReadFileBytes(dir.Path("demo/T3/LLISTAT.TXT")) == output);
  }
}

// A batch run that cannot give the listing ends with a status other than
// 0 and one line on standard error that says why, and nothing is printed:
// neither the output nor a print work file is left. A command line it
// cannot take, or a preview it cannot show, is refused before anything is
// opened; no community is no failure, but is said.
TEST(BatchTmuxTest, ABatchListingThatFailsSaysWhyAndPrintsNothing) {
  const struct {
    const char* what;
    const char* arguments;
    const char* device;
    const char* servidor;  // "": the local files
    const char* exports;   // shell lines after the installation's
    const char* junk;      // a data file written over with junk, or ""
    const char* gone;      // a data file removed, or ""
    bool emptied;          // the one removed made again, empty
    int status;
    const char* told;  // in the line on standard error
    bool handed_over;  // the print work file reached the print program
  } cases[] = {
      {"a lost server", "--batch 1", "LLISTAT.TXT", "host=127.0.0.1 port=1 dbname=zul", "", "", "",
       false, 10,
       "qorventa: NO ES POT ACCEDIR AL FITXER server:DADES\\FinquesH (91): NO HI HA "
       "CONNEXI\xC3\x93 AMB EL SERVIDOR DE DADES",
       false},
      {"a damaged owner file", "--batch 1", "LLISTAT.TXT", "", "", "PropietH", "", false, 3,
       "DADES\\PropietH (30): NO \xC3\x89S UN FITXER DE DADES\n", false},
      {"a folder that is not there", "--batch 1", "NOHIES/LLISTAT.TXT", "", "", "", "", false, 3,
       "qorventa: the print program ", true},
      {"the preview", "--batch 1", "PANTALLA", "", "", "", "", false, 2,
       "is the preview, which needs a terminal; for a run without one, set it to a printer", false},
      {"the preview by default", "--batch 1", "", "", "", "", "", false, 2, "is the preview",
       false},
      {"no copies", "--batch 0", "LLISTAT.TXT", "", "", "", "", false, 2,
       "qorventa: --batch takes the number of copies, 1 to 99, not \"0\"\n", false},
      {"too many copies", "--batch 100", "LLISTAT.TXT", "", "", "", "", false, 2, "not \"100\"",
       false},
      {"no number", "--batch", "LLISTAT.TXT", "", "", "", "", false, 2,
       "--batch needs the number of copies", false},
      {"no terminal folder", "--batch 1", "LLISTAT.TXT", "", "unset ZULTMP\n", "", "", false, 2,
       "qorventa: ZULTMP is not set: set it to this terminal's work folder, ending with /", false},
      {"no communities", "--batch 1", "LLISTAT.TXT", "", "", "", "FinquesH", true, 0,
       "qorventa: NO HI HA CAP COMUNITAT: EL LLISTAT NO S'IMPRIMEIX", false},
      {"a missing community file", "--batch 1", "LLISTAT.TXT", "", "", "", "FinquesH", false, 3,
       "DADES\\FinquesH (12): EL FITXER NO EXISTEIX: RECUPEREU-LO O COMPROVEU LA SEVA CARPETA\n",
       false},
      {"a missing owner file", "--batch 1", "LLISTAT.TXT", "", "", "", "PropietH", false, 3,
       "DADES\\PropietH (12): EL FITXER NO EXISTEIX: RECUPEREU-LO O COMPROVEU LA SEVA CARPETA\n",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string said;
    const std::string environment = testing::MakeDemoInstallation(dir, &said);
    ASSERT_FALSE(environment.empty()) << said;
    ASSERT_TRUE(SetDevice(dir, c.device));
    if (*c.servidor != '\0') {
      ASSERT_EQ(Shell("'" ZUL_BINARY_DIR "/tools/zulini' set '" + dir.Path("demo/NURI/Nuri.ini") +
                      "' Dades Servidor '" + c.servidor + "' >/dev/null && echo set"),
                "set\n");
      // A server out of reach is waited for a second, then told.
      ASSERT_EQ(Shell("'" ZUL_BINARY_DIR "/tools/zulini' set '" + dir.Path("demo/NURI/Nuri.ini") +
                      "' Dades EsperaServidor 1 >/dev/null && echo set"),
                "set\n");
    }
    const std::string gone = dir.Path("demo/NURI/DADES/") + c.gone + ".dat";
    if (*c.gone != '\0') {
      ASSERT_EQ(std::remove(gone.c_str()), 0);
    }
    if (c.emptied) {
      ASSERT_EQ(Shell("'" ZUL_BINARY_DIR "/tools/zuldb' create '" + dir.Path("demo/NURI/ddf/") +
                      c.gone + ".xdf' '" + gone + "' >/dev/null && echo made"),
                "made\n");
    }
    if (*c.junk != '\0') {
      testing::WriteFileBytes(dir.Path("demo/NURI/DADES/") + c.junk + ".dat",
                              std::string(4096, 'x'));
    }
    EXPECT_EQ(RunWithoutTerminal(dir, environment + c.exports, c.arguments), c.status);
    const std::string err = ReadFileBytes(dir.Path("err"));
    EXPECT_NE(err.find(c.told), std::string::npos) << err;
    EXPECT_EQ(err.rfind("qorventa: ", 0), 0u) << err;
    EXPECT_FALSE(FileExists(dir.Path("demo/T3/LLISTAT.TXT")));
    EXPECT_FALSE(FileExists(dir.Path("demo/T3/NOHIES")));
    EXPECT_EQ(FileExists(dir.Path("demo/T3/zulprint.tmp")), c.handed_over);
    if (c.status == 2) {
      EXPECT_FALSE(FileExists(dir.Path("demo/T3/Mivel.dat"))) << "nothing was opened";
    }
    if (*c.gone != '\0') {
      EXPECT_EQ(FileExists(gone), c.emptied) << "nothing made in its place";
    }
  }
}

// A server that refuses the login: the batch run's line names the file
// and the refusal, and the server's own words and what to do follow, as
// the interactive program writes them once the terminal is back.
TEST(BatchTmuxTest, ALoginTheServerRefusesIsToldWithTheServersWords) {
  testing::TestServer server;
  ZUL_REQUIRE_SERVER(server);
  TempDir dir;
  std::string said;
  const std::string environment = testing::MakeDemoInstallation(dir, &said);
  ASSERT_FALSE(environment.empty()) << said;
  ASSERT_TRUE(SetDevice(dir, "LLISTAT.TXT"));
  ASSERT_EQ(Shell("'" ZUL_BINARY_DIR "/tools/zulini' set '" + dir.Path("demo/NURI/Nuri.ini") +
                  "' Dades Servidor '" + server.conninfo() + "' >/dev/null && echo set"),
            "set\n");
  // No password file, as for a user who was never given one.
  EXPECT_EQ(
      RunWithoutTerminal(dir, environment + "export PGPASSFILE='" + dir.Path("no.pgpass") + "'\n",
                         "--batch 1"),
      20);
  const std::string err = ReadFileBytes(dir.Path("err"));
  EXPECT_EQ(err.rfind("qorventa: NO ES POT ACCEDIR AL FITXER server:DADES\\FinquesH (92): ", 0), 0u)
      << err;
  EXPECT_NE(err.find("\nqorventa: server: "), std::string::npos) << err;
  EXPECT_NE(err.find("fe_sendauth: no password supplied\n"), std::string::npos) << err;
  EXPECT_NE(err.find("~/.pgpass (mode 600"), std::string::npos) << err;
  EXPECT_FALSE(FileExists(dir.Path("demo/T3/LLISTAT.TXT")));
  EXPECT_FALSE(FileExists(dir.Path("demo/T3/zulprint.tmp")));
}

// A data file another program keeps to itself (an import): a batch run
// waits for it, but a minute at most, and then says who holds it and ends
// with 3; a file let go within the minute is listed.
TEST(BatchTmuxTest, AFileHeldElsewhereIsWaitedForAMinuteAtMost) {
  for (const bool let_go : {false, true}) {
    SCOPED_TRACE(let_go ? "let go after 5 s" : "held on");
    TempDir dir;
    std::string said;
    const std::string environment = testing::MakeDemoInstallation(dir, &said);
    ASSERT_FALSE(environment.empty()) << said;
    ASSERT_TRUE(SetDevice(dir, "LLISTAT.TXT"));
    testing::RecordChild holder(ZUL_RECORD_CHILD,
                                {"hold", dir.Path("demo/NURI/DADES/FinquesH.dat")});
    ASSERT_EQ(holder.answer(), "held");
    std::thread letting_go;
    if (let_go) {
      letting_go = std::thread([&holder] {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        holder.End();
      });
    }
    const auto start = std::chrono::steady_clock::now();
    const int status = RunWithoutTerminal(dir, environment, "--batch 1");
    const auto waited = std::chrono::steady_clock::now() - start;
    if (letting_go.joinable()) letting_go.join();
    const std::string err = ReadFileBytes(dir.Path("err"));
    if (let_go) {
      EXPECT_EQ(status, 0) << err;
      EXPECT_EQ(err, "");
      EXPECT_TRUE(FileExists(dir.Path("demo/T3/LLISTAT.TXT")));
      EXPECT_LT(waited, std::chrono::seconds(30));
      continue;
    }
    EXPECT_EQ(status, 3);
    EXPECT_EQ(err, "qorventa: EL FITXER " + dir.Path("demo/NURI/DADES") +
                       "\\FinquesH EL T\xC3\x89 OBERT UN ALTRE PROGRAMA (PROC\xC3\x89S " +
                       std::to_string(holder.pid()) + ") (waited 60 s, gave up)\n");
    EXPECT_GE(waited, std::chrono::seconds(60));
    EXPECT_LT(waited, std::chrono::seconds(90));
    EXPECT_FALSE(FileExists(dir.Path("demo/T3/LLISTAT.TXT")));
    EXPECT_FALSE(FileExists(dir.Path("demo/T3/zulprint.tmp")));
  }
}

// The interactive program tells a listing that failed by its exit status,
// 3, after the user has read why (a data file that is missing among the
// reasons, never made in its place); what the user chose ends with 0.
TEST(BatchTmuxTest, TheInteractiveProgramExitsWith3OnlyWhenItsListingFailed) {
  const struct {
    const char* what;
    const char* device;
    const char* damage;  // a data file written over with junk, or ""
    const char* gone;    // a data file removed, or ""
    const char* keys;    // as tmux names them, each sent after the last screen came
    const char* screens;
    const char* exit;
  } cases[] = {
      {"a damaged community file", "LLISTAT.TXT", "FinquesH", "", "Enter", "FinquesH", "exit=3\n"},
      {"a missing owner file", "LLISTAT.TXT", "", "PropietH", "Enter",
       "EL FITXER NO EXISTEIX: RECUPEREU-LO", "exit=3\n"},
      {"a print program that fails", "NOHIES/LLISTAT.TXT", "", "", "Enter S Enter",
       "NOMBRE DE C|CONFIRMEU|NO ES DESA", "exit=3\n"},
      {"the form left with Esc", "LLISTAT.TXT", "", "", "Escape Enter",
       "NOMBRE DE C|NO HI HA RES PER IMPRIMIR", "exit=0\n"},
      {"a listing printed", "LLISTAT.TXT", "", "", "Enter S Enter",
       "NOMBRE DE C|CONFIRMEU|DESADES A", "exit=0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string said;
    const std::string environment = testing::MakeDemoInstallation(dir, &said);
    ASSERT_FALSE(environment.empty()) << said;
    ASSERT_TRUE(SetDevice(dir, c.device));
    if (*c.damage != '\0') {
      testing::WriteFileBytes(dir.Path("demo/NURI/DADES/") + c.damage + ".dat",
                              std::string(4096, 'x'));
    }
    const std::string gone = dir.Path("demo/NURI/DADES/") + c.gone + ".dat";
    if (*c.gone != '\0') {
      ASSERT_EQ(std::remove(gone.c_str()), 0);
    }
    const std::unique_ptr<Tmux> started =
        StartInTmux(dir, environment, "'" ZUL_QORVENTA "'", &said);
    ASSERT_TRUE(started) << said;
    Tmux& tmux = *started;
    std::string keys = c.keys, screens = c.screens;
    while (!keys.empty()) {
      const size_t key_end = std::min(keys.find(' '), keys.size());
      const size_t screen_end = std::min(screens.find('|'), screens.size());
      ASSERT_TRUE(tmux.WaitForText(screens.substr(0, screen_end))) << tmux.Capture();
      tmux.SendKeys(keys.substr(0, key_end));
      keys.erase(0, std::min(key_end + 1, keys.size()));
      screens.erase(0, std::min(screen_end + 1, screens.size()));
    }
    ASSERT_TRUE(WaitForLine(dir.Path("exit"))) << tmux.Capture();
    EXPECT_EQ(ReadFileBytes(dir.Path("exit")), c.exit);
    if (*c.gone != '\0') {
      EXPECT_FALSE(FileExists(gone)) << "nothing made in its place";
    }
  }
}

}  // namespace
}  // namespace zul
