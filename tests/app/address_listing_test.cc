// The address listing after the selection form: the print work file byte
// for byte in the four languages, copies, page breaks, the sort work file,
// a torn print work file, and the progress window.
#include "app/address_listing.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <vector>

#include "app/run_context.h"
#include "console/key_codes.h"
#include "core/bytes.h"
#include "core/text.h"
#include "platform/headless_backend.h"
#include "tests/app/installation.h"
#include "tests/platform/record_file.h"
#include "tests/support/console_harness.h"
#include "tests/support/test_server.h"

namespace zul {
namespace {

using testing::ConsoleHarness;
using testing::Installation;
using testing::ReadFileBytes;
using testing::RecordFile;
using testing::WriteFileBytes;

std::string Expected(const std::string& name) {
  return ReadFileBytes(std::string(ZUL_SOURCE_DIR) + "/tests/app/listing/" + name);
}

// Splits a print work file into its records.
std::vector<std::string> Records(const std::string& file) {
  std::vector<std::string> records;
  for (size_t at = 0; at < file.size();) {
    const size_t end = file.find("\r\n", at);
    records.push_back(file.substr(at, end - at));
    at = end + 2;
  }
  return records;
}

// A clock that moves on whenever it is read, as it does during long work.
class BusyEnv : public TestEnv {
 public:
  using TestEnv::TestEnv;
  int64_t NowMillis() override {
    AdvanceClock(step_ms);
    return TestEnv::NowMillis();
  }
  int64_t step_ms = 0;
};

// One terminal of an installation whose root is the test directory's NURI/:
// the company "Finques Nuri, S.L.", the language file of tests/app/listing
// (it has no entry for "PRESIDENT"), and the print program in "BIN\".
class Terminal {
 public:
  // `on_server`: the community and owner files on the tests' server.
  explicit Terminal(const std::string& language = "CAT", bool on_server = false)
      : server(on_server),
        env(dir.path()),
        input(env),
        console(env, input),
        session(Values(language)),
        installation(env, dir.path() + "/NURI/") {
    if (on_server) {
      installation.Storage(server.Settings(testing::Storage::kServer, dir.path() + "/NURI/"));
    }
  }

  SessionValues Values(const std::string& language) {
    SessionValues v = testing::TestSessionValues(dir.path());
    v.root_dir = dir.path() + "/NURI/";
    v.exe_dir = "BIN\\";
    v.output_device = "LPT1";
    v.language_code = language;
    v.module_name = "QORVENTA";
    return v;
  }

  // The three communities of the expected files: one without an owner on
  // the president's flat, codes whose last digits are 05, 12 and 06, and
  // addresses whose Catalan order is not their byte order.
  void StandardRows() {
    installation.Community("0006", "C. de Ponent, 143", "3A")
        .Community("0012", "Avinguda de l'Estació, 7", "4B")
        .Community("0105", "Àngel Guimerà, 12", "1A")
        .Owner("0006", "3A", "Teresa Roca Miró")
        .Owner("0012", "4A", "Joan Fuster Batlle")
        .Owner("0105", "1A", "Pere Quintana Fàbregas");
  }

  // Builds the installation and the run's context, and opens the files.
  void Open(const std::vector<std::string>& leave_out = {}) {
    if (!built) installation.Build(leave_out);
    WriteFileBytes(
        dir.Path("NURI/Nuri.ini"),
        "[Empresa]\r\nNom=Finques Nuri, S.L.\r\n" +
            (server.conninfo().empty() ? std::string()
                                       : "[Dades]\r\nServidor=" + server.conninfo() + "\r\n"));
    ::mkdir(dir.Path("NURI/LOCALE").c_str(), 0777);
    WriteFileBytes(dir.Path("NURI/LOCALE/QORVENTA.LNG"), Expected("QORVENTA.LNG"));
    context = std::make_unique<RunContext>(env, console, session);
    ASSERT_TRUE(context->listing().OpenReportFiles());
  }

  void Produce(int16_t copies) {
    context->listing().SetCopies(copies);
    context->listing().ProduceListing();
  }

  std::string PrintFile() { return ReadFileBytes(dir.Path("zulprint.tmp")); }
  int PrintProgramRuns() {
    int runs = 0;
    for (const auto& argv : env.StartedProcesses()) {
      EXPECT_EQ(argv, std::vector<std::string>{"BIN\\ZULPRINT"});
      ++runs;
    }
    return runs;
  }
  std::string Screen() {
    console.Flush();
    return DumpScreenText(input.LastFrame(), false);
  }

  testing::TempDir dir;
  testing::TestServer server;
  BusyEnv env;
  HeadlessBackend input;
  Console console;
  Session session;
  Installation installation;
  bool built = false;
  std::unique_ptr<RunContext> context;
};

TEST(AddressListingTest, ThePrintWorkFileIsExactlyAsTheRulesMakeItInEachLanguage) {
  for (const std::string language : {"CAT", "SPA", "GLG", "OCI"}) {
    Terminal t(language);
    t.StandardRows();
    t.Open();
    t.Produce(1);
    EXPECT_EQ(t.PrintFile(), Expected("zulprint_" + language + ".tmp")) << language;
    EXPECT_EQ(t.PrintProgramRuns(), 1) << language;
  }
}

TEST(AddressListingTest, WithTheSharedFilesOnTheServerThePrintWorkFileIsTheSame) {
  Terminal t("SPA", true);
  ZUL_REQUIRE_SERVER(t.server);
  t.StandardRows();
  t.Open();
  t.Produce(2);
  Terminal local("SPA");
  local.StandardRows();
  local.Open();
  local.Produce(2);
  EXPECT_EQ(t.PrintFile(), local.PrintFile());
  EXPECT_EQ(Records(t.PrintFile()).size(), Records(local.PrintFile()).size());
  EXPECT_EQ(t.server.Query("SELECT count(*) FROM \"dades/finquesh\""), "3");
  EXPECT_FALSE(testing::FileExists(t.dir.Path("NURI/DADES/FinquesH.dat")));
  EXPECT_TRUE(testing::FileExists(t.dir.Path("Mivel.dat")))
      << "the sort work file stays on the terminal";
  EXPECT_EQ(t.server.Query("SELECT count(*) FROM zul_files"), "2");
}

TEST(AddressListingTest, AServerLostBeforeTheListingIsToldOnceAndNothingHangs) {
  Terminal t("CAT", true);
  ZUL_REQUIRE_SERVER(t.server);
  t.StandardRows();
  t.Open();
  // The server ends every session of the terminal, as a restart would.
  ASSERT_EQ(
      t.server.Query("SELECT count(pg_terminate_backend(pid, 5000)) FROM pg_stat_activity WHERE "
                     "application_name = '" +
                     t.server.schema() + "' AND pid <> pg_backend_pid()"),
      "2");
  std::vector<std::string> shown;
  for (int i = 0; i < 2; ++i) {
    t.input.Pause(500);  // typed after the message is up, not ahead of it
    t.input.Then([&] { shown.push_back(t.Screen()); });
    t.input.Key(kKeyEnter);
  }
  t.Produce(1);
  ASSERT_FALSE(shown.empty());
  EXPECT_NE(shown[0].find("NO ES POT ACCEDIR AL FITXER"), std::string::npos) << shown[0];
  EXPECT_NE(shown[0].find("(91)"), std::string::npos) << shown[0];
  EXPECT_FALSE(t.input.ScriptDone()) << "told once for the community file, not at every read";
  EXPECT_EQ(shown.size(), 1u);
  // Nothing of the communities reached the pages; the listing still ends.
  EXPECT_EQ(t.PrintFile(), "DEVICELPT1\r\n");
}

TEST(AddressListingTest, EachCopyIsACompleteListingWithPagesFromOne) {
  Terminal t;
  t.StandardRows();
  t.Open();
  t.Produce(2);
  const std::string one = Expected("zulprint_CAT.tmp");
  const std::string device = "DEVICELPT1\r\n";
  const std::string pages = one.substr(device.size());
  EXPECT_EQ(t.PrintFile(), device + pages + pages);
  EXPECT_EQ(t.PrintProgramRuns(), 1) << "one file, one hand-off, whatever the copies";
}

TEST(AddressListingTest, TheFiftySixthCommunityStartsPageTwoRightAfterItsRule) {
  Terminal t;
  for (int n = 1; n <= 56; ++n) {
    char code[5], address[31];
    std::snprintf(code, sizeof code, "%04d", n);
    std::snprintf(address, sizeof address, "Carrer %02d", n);
    t.installation.Community(code, address, "1A");
  }
  t.Open();
  t.Produce(1);
  const std::vector<std::string> records = Records(t.PrintFile());
  std::vector<size_t> pages;
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i] == "PAGE 66 ") pages.push_back(i);
  }
  ASSERT_EQ(pages.size(), 2u);
  // Device, then 10 header records and 55 communities of 3 records each.
  EXPECT_EQ(pages[0], 1u);
  EXPECT_EQ(pages[1], 1u + 10 + 55 * 3);
  EXPECT_EQ(records[pages[1] - 3], " 1 ,Carrer 55" + std::string(21, ' ') + ", 0 ");
  EXPECT_EQ(records[pages[1] + 4], " 85 ,P\xB7GINA    2, 2 ");
  EXPECT_EQ(records[pages[1] + 9], " 1 ," + std::string(95, '-') + ", 1 ");
  EXPECT_EQ(records[pages[1] + 10], " 1 ,Carrer 56" + std::string(21, ' ') + ", 0 ");
  EXPECT_EQ(records[pages[1] + 11], " 47 ,*** pis inexistent ***" + std::string(8, ' ') + ", 0 ");
  EXPECT_EQ(records.size(), pages[1] + 10 + 3);
}

TEST(AddressListingTest, NoCopiesLeaveTheDeviceLineAloneAndTheSortFileFilled) {
  for (int16_t copies : {0, -1}) {
    Terminal t;
    t.StandardRows();
    t.Open();
    t.Produce(copies);
    EXPECT_EQ(t.PrintFile(), "DEVICELPT1\r\n") << copies;
    EXPECT_EQ(t.PrintProgramRuns(), 1) << "the print program is still started";
    EXPECT_EQ(t.context->records().RecordCount(kSortFileId), 3);
  }
}

TEST(AddressListingTest, ASortFileLeftByAnEarlierRunHoldsNoneOfItsRecords) {
  Terminal t;
  t.StandardRows();
  t.installation.Build();
  t.built = true;
  // The earlier run's sort file, with a community of its own and a record
  // naming the sort file itself; its deletion fails this time.
  const std::string entry = ReadFileBytes(t.dir.Path("NURI/ddf/Mivel.xdf"));
  {
    RecordManager manager(t.env);
    RecordFile stale(manager);
    ASSERT_EQ(stale.Create(t.dir.Path("Mivel.dat"), entry.substr(2)), 0);
    ASSERT_EQ(stale.Open(t.dir.Path("Mivel.dat")), 0);
    for (const auto& [text, file_id] :
         {std::pair{"Zeta", kCommunityFileId}, {"Alfa", kSortFileId}}) {
      std::string record(168, '\0');
      const std::string sort_text = FitText(text, 80);
      record.replace(0, 80, sort_text);
      record.replace(160, 6, "\x80\x86    ");
      record[166] = static_cast<char>(file_id & 0xFF);
      record[167] = static_cast<char>(file_id >> 8);
      ASSERT_EQ(stale.Insert(record), 0);
    }
  }
  t.env.FailOperation(EnvOp::kDelete, 1);
  t.Open();
  t.Produce(1);
  EXPECT_EQ(t.PrintFile(), Expected("zulprint_CAT.tmp"));
}

TEST(AddressListingTest, ATornPrintFileIsNotPrintedAndTheUserIsTold) {
  Terminal t("SPA");
  t.StandardRows();
  t.Open();
  const std::string before = t.Screen();
  std::string shown;
  t.input.Pause(500);
  t.input.Then([&] { shown = t.Screen(); });
  t.input.Key(kKeyEnter);
  t.env.FailWritesAfter(200, "zulprint");
  t.Produce(1);
  EXPECT_EQ(t.PrintProgramRuns(), 0);
  EXPECT_NE(shown.find("EL LISTADO NO SE IMPRIME: NO SE HA PODIDO ESCRIBIR EL FICHERO DE"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("zulprint.tmp"), std::string::npos) << shown;
  EXPECT_TRUE(t.input.ScriptDone()) << "the message waits for a key";
  EXPECT_FALSE(t.input.Overrun());
  EXPECT_EQ(t.input.Beeps(), 1);
  EXPECT_EQ(t.Screen(), before) << "the message is removed";
}

TEST(ProgressWindowTest, ShowsOnlyForLongWorkAtMostTenTimesASecondAndLeavesTheScreenAsItWas) {
  ConsoleHarness h;
  h.console.Write("under the window");
  const std::string before = h.Screen();
  const int frames_before = h.input.Frames();
  ProgressWindow progress(h.ui);

  progress.Start();
  progress.Stage("ORDENANT LES COMUNITATS", 10);
  for (int i = 1; i <= 10; ++i) {
    h.env.AdvanceClock(40);  // 400 ms in all: too short to be shown
    progress.Advance(i);
  }
  progress.Close();
  EXPECT_FALSE(progress.Shown());
  EXPECT_EQ(h.input.Frames(), frames_before) << "short work draws nothing";

  progress.Start();
  progress.Stage("ORDENANT LES COMUNITATS", 1000);
  std::string half;
  for (int i = 1; i <= 1000; ++i) {
    h.env.AdvanceClock(2);  // 2 seconds in all
    progress.Advance(i);
    if (i == 500) half = h.Screen();
  }
  EXPECT_TRUE(progress.Shown());
  EXPECT_NE(half.find("ORDENANT LES COMUNITATS"), std::string::npos) << half;
  EXPECT_NE(half.find("█████████████████░░░░░░░░░░░░░░░░░   50%"), std::string::npos) << half;
  // From 0.5 s to 2 s at most one drawing every 100 ms (and the screen
  // reads of this test).
  EXPECT_LE(h.input.Frames() - frames_before, 16 + 2);
  progress.Close();
  EXPECT_EQ(h.Screen(), before);
}

TEST(ProgressWindowTest, TheListingRemovesItBeforeThePrintProgramStarts) {
  Terminal t;
  t.StandardRows();
  t.Open();
  const std::string before = t.Screen();
  const int frames_before = t.input.Frames();
  std::string at_hand_over;
  t.env.SetProcessHandler([&](const std::vector<std::string>&) {
    at_hand_over = t.Screen();
    return 0;
  });
  t.env.step_ms = 100;  // every step of the work takes a tenth of a second
  t.Produce(1);
  EXPECT_GT(t.input.Frames(), frames_before) << "the window was shown";
  EXPECT_EQ(at_hand_over, before);
}

}  // namespace
}  // namespace zul
