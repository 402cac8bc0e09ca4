// The whole program on a real terminal when the files are not as the happy
// path has them: a data file that another program keeps to itself, the
// system's clock set back while the program waits for it, and a data
// server that refuses the login or cannot be reached.

#include <gtest/gtest.h>

#include <glob.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "tests/app/demo_installation.h"
#include "tests/support/record_child.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"
#include "tests/support/tmux.h"

namespace zul {
namespace {

using testing::BoxText;
using testing::ReadFileBytes;
using testing::RecordChild;
using testing::Shell;
using testing::StartInTmux;
using testing::TempDir;
using testing::Tmux;
using testing::WaitFor;
using testing::WaitForLine;

// Another program keeps the community file to itself: the program says so
// at once, naming the file and the holder's process; when the file is freed
// the form comes; and Esc gives up, ending the program in order with 0:
// the user chose not to wait.
TEST(QorventaFaultsTmuxTest, AFileHeldElsewhereIsToldAndEscGivesUp) {
  for (const bool give_up : {true, false}) {
    SCOPED_TRACE(give_up ? "Esc" : "freed");
    TempDir dir;
    const std::string environment = testing::MakeDemoInstallation(dir);
    ASSERT_FALSE(environment.empty());
    // Held exclusively, as an import does.
    RecordChild holder(ZUL_RECORD_CHILD, {"hold", dir.Path("demo/NURI/DADES/FinquesH.dat")});
    ASSERT_EQ(holder.answer(), "held");
    std::string said;
    const std::unique_ptr<Tmux> started =
        StartInTmux(dir, environment, "'" ZUL_QORVENTA "'", &said);
    ASSERT_TRUE(started) << said;
    Tmux& tmux = *started;
    // The message is boxed in lines of 76 columns: look for its parts.
    ASSERT_TRUE(WaitFor([&] {
      const std::string screen = tmux.Capture();
      return screen.find("FinquesH") != std::string::npos &&
             screen.find("ESC: PLEGAR") != std::string::npos;
    })) << tmux.Capture();
    std::string screen = tmux.Capture();
    std::string joined;
    for (char c : screen) joined += c == '\n' ? ' ' : c;
    EXPECT_NE(joined.find("PROC\xC3\x89S " + std::to_string(holder.pid())), std::string::npos)
        << screen;
    if (give_up) {
      tmux.SendKeys("Escape");
      ASSERT_TRUE(WaitForLine(dir.Path("exit"))) << tmux.Capture();
      EXPECT_EQ(ReadFileBytes(dir.Path("exit")), "exit=0\n");
      EXPECT_EQ(tmux.Format("#{alternate_on}"), "0");
    } else {
      holder.End();
      ASSERT_TRUE(tmux.WaitForText("NOMBRE DE C")) << tmux.Capture();
      EXPECT_EQ(tmux.Capture().find("ESC: PLEGAR"), std::string::npos) << tmux.Capture();
      tmux.SendKeys("Escape");
    }
  }
}

// The wall-clock library that lets a test move a program's clock, or "".
std::string FakeTimeLibrary() {
  glob_t found;
  std::string path;
  if (::glob("/usr/lib/*/faketime/libfaketime.so.1", 0, nullptr, &found) == 0) {
    path = found.gl_pathv[0];
  }
  ::globfree(&found);
  return path;
}

// The administrator sets the system's clock back an hour while the program
// waits for a file an import keeps to itself: the form still comes within
// seconds of the import's end, not an hour later. Only the wall clock
// moves, as setting the time moves it; the monotonic clock runs on.
TEST(QorventaFaultsTmuxTest, AClockSetBackDoesNotProlongTheWaitForAHeldFile) {
  const std::string library = FakeTimeLibrary();
  ASSERT_FALSE(library.empty()) << "libfaketime is not installed (scripts/deps installs it)";
  TempDir dir;
  const std::string environment = testing::MakeDemoInstallation(dir);
  ASSERT_FALSE(environment.empty());
  const std::string clock = dir.Path("clock");
  testing::WriteFileBytes(clock, "+0\n");
  const std::string command =
      "env LD_PRELOAD='" + library + "' FAKETIME_TIMESTAMP_FILE='" + clock +
      "' FAKETIME_NO_CACHE=1 DONT_FAKE_MONOTONIC=1 ASAN_OPTIONS=verify_asan_link_order=0 '" +
      ZUL_QORVENTA + "'";
  RecordChild holder(ZUL_RECORD_CHILD, {"hold", dir.Path("demo/NURI/DADES/FinquesH.dat")});
  ASSERT_EQ(holder.answer(), "held");
  std::string said;
  const std::unique_ptr<Tmux> started = StartInTmux(dir, environment, command, &said);
  ASSERT_TRUE(started) << said;
  Tmux& tmux = *started;
  ASSERT_TRUE(tmux.WaitForText("ESC: PLEGAR")) << tmux.Capture();
  testing::WriteFileBytes(clock, "-1h\n");
  // Into the next pause, begun before the clock moved or after it.
  ::usleep(3500 * 1000);
  holder.End();
  EXPECT_TRUE(tmux.WaitForText("NOMBRE DE C", std::chrono::seconds(15))) << tmux.Capture();
}

// The installation's files on the data server, for a user without the
// role's password (no password file) and for a server that nothing
// answers for: the message names the file as the server keeps it and
// tells the two apart, and once the terminal is back, standard error holds
// the reason for each, in the server's or its client's words, and what to
// do.
TEST(QorventaFaultsTmuxTest, ALoginTheServerRefusesIsToldApartFromAServerOutOfReach) {
  ASSERT_FALSE(Shell("command -v tmux").empty()) << "tmux is not installed";
  testing::TestServer server;
  ZUL_REQUIRE_SERVER(server);
  const struct {
    const char* what;
    std::string servidor;
    const char* shown;  // the message box's words, in the terminal's UTF-8
    const char* told;   // on standard error after the end; "" for nothing
    const char* exit;   // the refusal's own exit status (man qorventa)
  } cases[] = {
      {"no password", std::getenv("ZUL_TEST_PG"),
       "server:DADES\\FinquesH (92) EL SERVIDOR DE DADES HA REBUTJAT L'INICI DE SESSI\xC3\x93",
       "qorventa: server: connection to server at \"127.0.0.1\"", "exit=20\n"},
      {"nothing listening", "host=127.0.0.1 port=1 dbname=zul",
       "server:DADES\\FinquesH (91) NO HI HA CONNEXI\xC3\x93 AMB EL SERVIDOR DE DADES", "",
       "exit=10\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string environment = testing::MakeDemoInstallation(dir);
    ASSERT_FALSE(environment.empty());
    ASSERT_EQ(Shell("'" ZUL_BINARY_DIR "/tools/zulini' set '" + dir.Path("demo/NURI/Nuri.ini") +
                    "' Dades Servidor '" + c.servidor + "' >/dev/null && echo set"),
              "set\n");
    // A server out of reach is waited for a second, then told.
    ASSERT_EQ(Shell("'" ZUL_BINARY_DIR "/tools/zulini' set '" + dir.Path("demo/NURI/Nuri.ini") +
                    "' Dades EsperaServidor 1 >/dev/null && echo set"),
              "set\n");
    // No password file, as for a user who was never given one.
    std::string said;
    const std::unique_ptr<Tmux> started =
        StartInTmux(dir, environment + "export PGPASSFILE='" + dir.Path("no.pgpass") + "'\n",
                    "'" ZUL_QORVENTA "' 2>'" + dir.Path("err") + "'", &said);
    ASSERT_NE(started, nullptr) << said;
    Tmux& tmux = *started;
    ASSERT_TRUE(tmux.WaitForText("FinquesH")) << tmux.Capture();
    EXPECT_NE(BoxText(tmux.Capture()).find(c.shown), std::string::npos) << tmux.Capture();
    EXPECT_EQ(ReadFileBytes(dir.Path("err")), "") << "nothing written over the screen";
    tmux.SendKeys("Enter");
    ASSERT_TRUE(WaitForLine(dir.Path("exit"))) << tmux.Capture();
    // The listing was not made, and why: a script can tell.
    EXPECT_EQ(ReadFileBytes(dir.Path("exit")), c.exit);
    const std::string err = ReadFileBytes(dir.Path("err"));
    if (*c.told == '\0') {
      EXPECT_EQ(err.find("refused the login"), std::string::npos) << err;
      // The reason in the server's client's words, and what to do.
      EXPECT_NE(err.find("qorventa: server: connection to server at \"127.0.0.1\", port 1 failed"),
                std::string::npos)
          << err;
      EXPECT_NE(err.find("names cannot be reached, or the connection to it was lost: run the "
                         "program again once the server runs"),
                std::string::npos)
          << err;
      continue;
    }
    EXPECT_NE(err.find(c.told), std::string::npos) << err;
    EXPECT_NE(err.find("qorventa: server: "), std::string::npos) << err;
    EXPECT_NE(err.find("fe_sendauth: no password supplied\n"), std::string::npos) << err;
    EXPECT_NE(err.find("~/.pgpass (mode 600"), std::string::npos) << err;
    EXPECT_NE(err.find(dir.Path("demo/NURI/Nuri.ini")), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace zul
