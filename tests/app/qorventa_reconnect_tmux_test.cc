// The whole program on a real 80 x 24 terminal, its shared files on a data
// server of the test's own, while that server restarts, or fails over to
// its standby, under a running listing: the listing waits for it, saying
// so, and its print work file is byte for byte the one of a listing nobody
// disturbed; Esc during the wait stops it quietly, as at any time of the
// listing.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "tests/app/demo_installation.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"
#include "tests/support/tmux.h"

namespace zul {
namespace {

using testing::FileExists;
using testing::PrivateCluster;
using testing::ReadFileBytes;
using testing::Shell;
using testing::StartInTmux;
using testing::TempDir;
using testing::Tmux;
using testing::WaitForLine;

// Copies enough that the pages are still being written when the server
// goes: each copy reads every community and president from the server.
constexpr const char* kCopies = "4 0";

class QorventaReconnectTmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (cluster_.conninfo().empty()) {
      if (std::getenv("ZUL_TEST_PG_REQUIRED") != nullptr)
        FAIL() << "the private server is required: " << cluster_.missing();
      GTEST_SKIP() << cluster_.missing();
    }
    ASSERT_FALSE(Shell("command -v tmux").empty()) << "tmux is not installed";
    std::string said;
    environment_ = testing::MakeDemoInstallation(dir_, &said);
    ASSERT_FALSE(environment_.empty()) << said;
    ASSERT_TRUE(testing::ImportMoreCommunities(dir_, 6001, 9000, 10000, &said)) << said;
    // The shared files moved onto the server, as the guide moves them.
    for (const char* file : {"FinquesH", "PropietH"}) {
      const std::string local = dir_.Path(std::string("demo/NURI/DADES/") + file + ".dat");
      int status = 0;
      said = Shell("'" ZUL_BINARY_DIR "/tools/zuldb' --server '" + cluster_.conninfo() +
                       "' copy '" + local + "' 'server:DADES\\" + file + "' 2>&1",
                   &status);
      ASSERT_EQ(status, 0) << said;
      ASSERT_EQ(std::rename(local.c_str(), (local + ".moved").c_str()), 0);
    }
    const std::string ini =
        "'" ZUL_BINARY_DIR "/tools/zulini' set '" + dir_.Path("demo/NURI/Nuri.ini") + "' Dades ";
    ASSERT_EQ(Shell(ini + "Servidor '" + cluster_.conninfo() + "' >/dev/null; echo $?"), "0\n");
    ASSERT_EQ(Shell(ini + "EsperaServidor 120 >/dev/null; echo $?"), "0\n");
    ASSERT_EQ(Shell("'" ZUL_BINARY_DIR "/tools/zulini' set '" + dir_.Path("demo/T3/NuriTerm.ini") +
                    "' Sistema Sortida LLISTAT.TXT >/dev/null; echo $?"),
              "0\n");
  }

  // Starts the program on an 80 x 24 terminal.
  std::unique_ptr<Tmux> StartProgram() {
    std::remove(PrintWorkFile().c_str());
    std::remove(dir_.Path("demo/T3/LLISTAT.TXT").c_str());
    std::string said;
    std::unique_ptr<Tmux> tmux =
        StartInTmux(dir_, environment_ + "export PGPASSFILE='" + std::getenv("PGPASSFILE") + "'\n",
                    "'" ZUL_QORVENTA "' 2>'" + dir_.Path("err") + "'", &said);
    EXPECT_TRUE(tmux) << said;
    if (tmux) tmux->Resize(80, 24);
    return tmux;
  }
  // Confirms a listing on the program's form; true once its pages are
  // being written.
  bool ConfirmListing(Tmux& tmux) {
    EXPECT_TRUE(tmux.WaitForText("NOMBRE DE C")) << tmux.Capture();
    tmux.SendKeys(std::string(kCopies) + " Enter");
    EXPECT_TRUE(tmux.WaitForText("CONFIRMEU")) << tmux.Capture();
    tmux.SendKeys("S");
    const bool writing = tmux.WaitForText("ESCRIVINT LES P");
    EXPECT_TRUE(writing) << tmux.Capture();
    return writing;
  }
  // Starts the program and confirms a listing; true once its pages are
  // being written.
  std::unique_ptr<Tmux> StartListing() {
    std::unique_ptr<Tmux> tmux = StartProgram();
    if (!tmux || !ConfirmListing(*tmux)) return nullptr;
    return tmux;
  }
  // Waits for the print program's word on the listing, then ends the
  // program; its exit line.
  std::string Finish(Tmux& tmux) {
    EXPECT_TRUE(tmux.WaitForText("DESADES A", testing::kLongListingPatience)) << tmux.Capture();
    tmux.SendKeys("Enter");
    EXPECT_TRUE(WaitForLine(dir_.Path("exit"))) << tmux.Capture();
    return ReadFileBytes(dir_.Path("exit"));
  }
  std::string PrintWorkFile() const { return dir_.Path("demo/T3/zulprint.tmp"); }
  // A listing nobody disturbs: its print work file and its text output.
  void Undisturbed(std::string* expected, std::string* expected_text) {
    std::unique_ptr<Tmux> tmux = StartListing();
    ASSERT_TRUE(tmux);
    EXPECT_EQ(Finish(*tmux), "exit=0\n");
    tmux.reset();
    *expected = ReadFileBytes(PrintWorkFile());
    ASSERT_NE(expected->find("Carrer 1000"), std::string::npos) << "the communities imported";
    *expected_text = ReadFileBytes(dir_.Path("demo/T3/LLISTAT.TXT"));
  }

  TempDir dir_;
  PrivateCluster cluster_;
  std::string environment_;
};

TEST_F(QorventaReconnectTmuxTest, AListingRidesOutARestartAndPrintsWhatAnUndisturbedOneDoes) {
  std::string expected, expected_text;
  ASSERT_NO_FATAL_FAILURE(Undisturbed(&expected, &expected_text));

  const struct {
    const char* what;
    // Done while the pages are being written.
    std::function<void(Tmux&)> fault;
  } cases[] = {
      {"a fast restart", [&](Tmux&) { ASSERT_TRUE(cluster_.Restart()); }},
      {"a stop, the server started again once the listing says it waits",
       [&](Tmux& tmux) {
         ASSERT_TRUE(cluster_.StopFast());
         ASSERT_TRUE(tmux.WaitForText("ESPERANT EL SERVIDOR DE DADES")) << tmux.Capture();
         ASSERT_TRUE(cluster_.Restart());
         // The stage comes back with the server.
         EXPECT_TRUE(tmux.WaitForText("ESCRIVINT LES P")) << tmux.Capture();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<Tmux> tmux = StartListing();
    ASSERT_TRUE(tmux);
    c.fault(*tmux);
    EXPECT_EQ(Finish(*tmux), "exit=0\n");
    EXPECT_EQ(ReadFileBytes(PrintWorkFile()), expected) << "byte for byte";
    EXPECT_EQ(ReadFileBytes(dir_.Path("demo/T3/LLISTAT.TXT")), expected_text);
    EXPECT_EQ(ReadFileBytes(dir_.Path("err")).find("(91)"), std::string::npos);
  }
}

// A primary lost for good: its standby (pg_basebackup -R) promoted while the
// listing waits, found through the office's setting that names both hosts.
TEST_F(QorventaReconnectTmuxTest, AListingRidesOutAFailoverToThePromotedStandby) {
  std::string why;
  const int standby = cluster_.StartStandby(&why);
  ASSERT_GT(standby, 0) << why;
  const std::string both = "host=127.0.0.1,127.0.0.1 port=" + std::to_string(cluster_.Port()) +
                           "," + std::to_string(standby) +
                           " dbname=zul user=zul target_session_attrs=read-write";
  ASSERT_EQ(Shell("'" ZUL_BINARY_DIR "/tools/zulini' set '" + dir_.Path("demo/NURI/Nuri.ini") +
                  "' Dades Servidor '" + both + "' >/dev/null; echo $?"),
            "0\n");
  std::string expected, expected_text;
  ASSERT_NO_FATAL_FAILURE(Undisturbed(&expected, &expected_text));

  std::unique_ptr<Tmux> tmux = StartListing();
  ASSERT_TRUE(tmux);
  ASSERT_TRUE(cluster_.StopFast());
  ASSERT_TRUE(tmux->WaitForText("ESPERANT EL SERVIDOR DE DADES")) << tmux->Capture();
  ASSERT_TRUE(cluster_.PromoteStandby());
  EXPECT_EQ(Finish(*tmux), "exit=0\n");
  EXPECT_EQ(ReadFileBytes(PrintWorkFile()), expected) << "byte for byte";
  EXPECT_EQ(ReadFileBytes(dir_.Path("demo/T3/LLISTAT.TXT")), expected_text);
  EXPECT_EQ(ReadFileBytes(dir_.Path("err")).find("(91)"), std::string::npos);
}

TEST_F(QorventaReconnectTmuxTest, EscWhileTheListingWaitsForTheServerStopsItQuietly) {
  std::unique_ptr<Tmux> tmux = StartListing();
  ASSERT_TRUE(tmux);
  ASSERT_TRUE(cluster_.StopFast());
  ASSERT_TRUE(tmux->WaitForText("ESPERANT EL SERVIDOR DE DADES")) << tmux->Capture();
  tmux->SendKeys("Escape");
  ASSERT_TRUE(tmux->WaitForText("ATURO EL LLISTAT?")) << tmux->Capture();
  tmux->SendKeys("S");
  ASSERT_TRUE(WaitForLine(dir_.Path("exit"))) << tmux->Capture();
  EXPECT_EQ(ReadFileBytes(dir_.Path("exit")), "exit=0\n");
  EXPECT_EQ(tmux->Capture().find("NO ES POT ACCEDIR"), std::string::npos) << tmux->Capture();
  EXPECT_FALSE(FileExists(PrintWorkFile())) << "nothing handed on to print";
  EXPECT_FALSE(FileExists(dir_.Path("demo/T3/LLISTAT.TXT")));
  EXPECT_EQ(tmux->Bells(), 0);
}

// The server away while the program opens its data files, before the form:
// the opening waits for it, saying so, and goes on once it is back; Esc
// then stops the program as the user chose, without the access message.
TEST_F(QorventaReconnectTmuxTest, AServerAwayWhileTheFilesOpenIsWaitedFor) {
  std::string expected, expected_text;
  ASSERT_NO_FATAL_FAILURE(Undisturbed(&expected, &expected_text));
  const struct {
    const char* what;
    bool stop;  // the user stops the wait
  } cases[] = {{"the server started again", false}, {"the user stops the wait", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(cluster_.StopFast());
    std::unique_ptr<Tmux> tmux = StartProgram();
    ASSERT_TRUE(tmux);
    ASSERT_TRUE(tmux->WaitForText("ESPERANT EL SERVIDOR DE DADES")) << tmux->Capture();
    if (c.stop) {
      tmux->SendKeys("Escape");
      ASSERT_TRUE(tmux->WaitForText("ATURO EL LLISTAT?")) << tmux->Capture();
      tmux->SendKeys("S");
      ASSERT_TRUE(WaitForLine(dir_.Path("exit"))) << tmux->Capture();
      EXPECT_EQ(ReadFileBytes(dir_.Path("exit")), "exit=0\n");
      EXPECT_EQ(tmux->Capture().find("NO ES POT ACCEDIR"), std::string::npos) << tmux->Capture();
      EXPECT_EQ(tmux->Bells(), 0);
      ASSERT_TRUE(cluster_.Restart());
      continue;
    }
    ASSERT_TRUE(cluster_.Restart());
    ASSERT_TRUE(ConfirmListing(*tmux));
    EXPECT_EQ(Finish(*tmux), "exit=0\n");
    EXPECT_EQ(ReadFileBytes(PrintWorkFile()), expected) << "byte for byte";
    EXPECT_EQ(ReadFileBytes(dir_.Path("demo/T3/LLISTAT.TXT")), expected_text);
    EXPECT_EQ(ReadFileBytes(dir_.Path("err")).find("(91)"), std::string::npos);
  }
}

}  // namespace
}  // namespace zul
