// The address listing after the selection form: the print work file byte
// for byte in the four languages, copies, page breaks, the sort work file,
// a torn print work file, and the progress window.
#include "app/address_listing.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "app/run_context.h"
#include "console/key_codes.h"
#include "core/bytes.h"
#include "core/cp850.h"
#include "core/packed_digits.h"
#include "core/text.h"
#include "db/insert_log.h"
#include "platform/console/headless_backend.h"
#include "tests/app/installation.h"
#include "tests/platform/record_manager/record_file.h"
#include "tests/support/catalan_words.h"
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

// The text of the message box on a screen (UTF-8), its lines joined by
// blanks, so that a test reads it whatever its line breaks.
std::string Unwrapped(const std::string& screen) {
  static const std::string kSide = "\xE2\x94\x82";  // the box's sides
  std::string text;
  for (size_t at = 0; at < screen.size();) {
    const size_t end = std::min(screen.find('\n', at), screen.size());
    const std::string line = screen.substr(at, end - at);
    at = end + 1;
    const size_t left = line.find(kSide), right = line.rfind(kSide);
    if (left == std::string::npos || right <= left) continue;
    std::string inside = line.substr(left + kSide.size(), right - left - kSide.size());
    inside = std::string(Trim(inside));
    if (inside.empty()) continue;
    if (!text.empty()) text += ' ';
    text += inside;
  }
  return text;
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

// A clock that moves on whenever it is read, as it does during long work;
// with `requests` (what the server was asked so far), each request costs
// request_ms, as a round trip that long does; with pause_every, every so
// many readings the process is held back pause_ms, as a loaded machine
// does.
class BusyEnv : public TestEnv {
 public:
  using TestEnv::TestEnv;
  int64_t MonotonicMillis() override {
    AdvanceClock(step_ms);
    if (requests) {
      const int64_t sent = requests();
      AdvanceClock((sent - requests_timed_) * request_ms);
      requests_timed_ = sent;
    }
    if (pause_every > 0 && ++readings_ % pause_every == 0) AdvanceClock(pause_ms);
    return TestEnv::MonotonicMillis();
  }
  int64_t step_ms = 0;
  std::function<int64_t()> requests;
  int64_t request_ms = 0;
  int64_t pause_every = 0, pause_ms = 0;

 private:
  int64_t requests_timed_ = 0;
  int64_t readings_ = 0;
};

// The headless console, watched at every frame it is handed.
class WatchedBackend : public HeadlessBackend {
 public:
  using HeadlessBackend::HeadlessBackend;
  void Present(const ScreenFrame& frame, bool full) override {
    HeadlessBackend::Present(frame, full);
    if (on_present) on_present(frame);
  }
  std::function<void(const ScreenFrame&)> on_present;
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
    Prepare(leave_out);
    context = std::make_unique<RunContext>(env, console, session);
    ASSERT_TRUE(context->listing().OpenReportFiles());
  }
  // The installation's files, without opening any of them.
  void Prepare(const std::vector<std::string>& leave_out = {}) {
    if (!built) installation.Build(leave_out);
    built = true;
    // The print program the session names.
    ::mkdir(dir.Path("NURI/BIN").c_str(), 0777);
    WriteFileBytes(dir.Path("NURI/BIN/ZULPRINT"), "#!/bin/sh\n");
    WriteFileBytes(dir.Path("NURI/Nuri.ini"),
                   "[Empresa]\r\nNom=Finques Nuri, S.L.\r\n" +
                       (server.conninfo().empty()
                            ? std::string()
                            : "[Dades]\r\nServidor=" + server.conninfo() + "\r\n" + more_dades));
    ::mkdir(dir.Path("NURI/LOCALE").c_str(), 0777);
    WriteFileBytes(dir.Path("NURI/LOCALE/QORVENTA.LNG"), Expected("QORVENTA.LNG"));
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
  WatchedBackend input;
  Console console;
  Session session;
  Installation installation;
  bool built = false;
  std::string more_dades;  // further lines of section [Dades] of Nuri.ini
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

// What a listing of `communities` in `copies` asks the server once its
// files are open: their number; the walk that sorts them (Get First, then
// batches growing from kReadAhead rows fourfold up to the cap, and the
// request that finds the end); and for each copy two requests a batch of
// kListingBatch, the communities' and their presidents'.
int64_t DesignRequests(int64_t communities, int64_t copies) {
  int64_t walk = 2;  // Get First, and the end
  for (int64_t left = communities - 1, batch = rm::kReadAhead; left > 0;
       left -= batch, batch = std::min<int64_t>(batch * 4, rm::kWalkBatchCap)) {
    ++walk;
  }
  const int64_t batches = (communities + kListingBatch - 1) / kListingBatch;
  return 1 + walk + copies * 2 * batches;
}

// A listing of several batches of communities, with flats without an
// owner among them, on the server: byte for byte the local listing,
// whatever the link and the machine. Each request costs 30 ms (a link far
// away, longer than a batch read ahead used to stay fresh): the listing
// asks no more than its design. The process is besides held back 100 ms
// every 40 communities or so (a loaded machine): a batch then goes stale
// at most once a batch's life (a second of the listing's time), and each
// time the communities, their presidents and the walk's rows are read
// again at most, three requests. A clock that makes every batch stale a
// few reads after it came changes nothing printed.
TEST(AddressListingTest, OnTheServerAListingIsTheLocalOneFromTheRequestsOfItsDesign) {
  constexpr int kCommunities = 1000;
  constexpr int16_t kCopies = 2;
  auto rows = [](Terminal& t) {
    for (int n = 1; n <= kCommunities; ++n) {
      char code[5], address[31], name[31];
      std::snprintf(code, sizeof code, "%04d", n);
      // Addresses whose order is not the codes'.
      std::snprintf(address, sizeof address, "Carrer %04d", n * 7919 % 10007);
      std::snprintf(name, sizeof name, "Propietari %d", n);
      t.installation.Community(code, address, "1A");
      if (n % 7 != 0) t.installation.Owner(code, n % 11 == 0 ? "2B" : "1A", name);
    }
  };
  Terminal local("SPA");
  rows(local);
  local.Open();
  local.Produce(kCopies);
  const int64_t design = DesignRequests(kCommunities, kCopies);
  const struct {
    const char* what;
    int64_t request_ms, pause_every, step_ms;
    bool bounded;
  } cases[] = {
      {"a quiet loopback", 0, 0, 0, true},
      {"30 ms a request", 30, 0, 0, true},
      {"30 ms a request, paused 100 ms now and then", 30, 200, 0, true},
      {"every batch stale a few reads after it came", 0, 0, rm::kReadAheadMillis / 16, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Terminal t("SPA", true);
    ZUL_REQUIRE_SERVER(t.server);
    rows(t);
    t.Open();
    t.env.step_ms = c.step_ms;
    t.env.requests = [&t] { return t.context->engine().ServerExchanges(); };
    t.env.request_ms = c.request_ms;
    t.env.pause_every = c.pause_every;
    t.env.pause_ms = 100;
    const int64_t before = t.context->engine().ServerExchanges();
    const int64_t started = t.env.MonotonicMillis();
    t.Produce(kCopies);
    const int64_t requests = t.context->engine().ServerExchanges() - before;
    const int64_t batch_lives = (t.env.MonotonicMillis() - started) / rm::kReadAheadMillis;
    EXPECT_EQ(t.PrintFile(), local.PrintFile());
    if (c.bounded) {
      EXPECT_LE(requests, design + 3 * batch_lives)
          << "a community costs a round trip or two without batches";
    }
  }
}

// A listing is whole or it is not handed on. A read that fails is no answer
// about a community or its president: the listing stops at the first one,
// with one message naming the file and why, and nothing reaches the print
// program (the incomplete print work file is removed).
struct FailedRead {
  const char* what;
  bool on_server;
  // Breaks the terminal's access to one file once the files are open.
  std::function<void(Terminal&)> fault;
  const char* file;  // its path under the root
  const char* status_and_reason;
};

void EndServerSessions(Terminal& t, const std::string& file) {
  // The sessions of the terminal whose last statement named the file's
  // table, as a server restart or an administrator would end them.
  ASSERT_NE(t.server.Query("SELECT count(pg_terminate_backend(pid, 5000)) FROM pg_stat_activity "
                           "WHERE application_name = '" +
                           t.server.schema() + "' AND pid <> pg_backend_pid()" +
                           (file.empty() ? "" : " AND query ILIKE '%" + file + "%'")),
            "0");
}

TEST(AddressListingTest, AFailedReadStopsTheListingWithOneMessageAndNothingIsPrinted) {
  const FailedRead cases[] = {
      {"an owner record damaged on disk", false,
       [](Terminal& t) {
         sqlite3* db = nullptr;
         ASSERT_EQ(sqlite3_open(t.dir.Path("NURI/DADES/PropietH.dat").c_str(), &db), SQLITE_OK);
         ASSERT_EQ(sqlite3_exec(db, "UPDATE records SET data = substr(data, 1, 5) WHERE pos = 1",
                                nullptr, nullptr, nullptr),
                   SQLITE_OK);
         sqlite3_close(db);
       },
       "DADES\\PropietH", "(2): EL FITXER NO ES POT LLEGIR O ESCRIURE, O EST\xB7 MALM\xD4S"},
      {"the owner file's server session ended", true,
       [](Terminal& t) { EndServerSessions(t, "propieth"); }, "DADES\\PropietH",
       "(91): NO HI HA CONNEXI\xE0 AMB EL SERVIDOR DE DADES"},
      {"every server session of the terminal ended", true,
       [](Terminal& t) { EndServerSessions(t, ""); }, "DADES\\FinquesH",
       "(91): NO HI HA CONNEXI\xE0 AMB EL SERVIDOR DE DADES"},
  };
  for (const FailedRead& c : cases) {
    SCOPED_TRACE(c.what);
    Terminal t("CAT", c.on_server);
    if (c.on_server) ZUL_REQUIRE_SERVER(t.server);
    // A read would wait for its server to come back: here the office's
    // setting says it never does.
    t.more_dades = "EsperaServidor=0\r\n";
    t.StandardRows();
    t.Open();
    c.fault(t);
    const std::string before = t.Screen();
    std::vector<std::string> shown;
    for (int i = 0; i < 3; ++i) {
      t.input.Pause(500);  // typed after a message is up, not ahead of it
      t.input.Then([&] { shown.push_back(t.Screen()); });
      t.input.Key(kKeyEnter);
    }
    t.Produce(2);
    ASSERT_EQ(shown.size(), 1u) << "one message for the failing file, not one per record";
    // A file on the server is named as the tools take it, never as a
    // local path it is not.
    const std::string name =
        c.on_server ? std::string("server:") + c.file : t.dir.path() + "/NURI/" + c.file;
    const std::string message = "EL LLISTAT NO S'IMPRIMEIX: NO ES POT ACCEDIR AL FITXER " + name +
                                " " + c.status_and_reason;
    EXPECT_NE(Unwrapped(shown[0]).find(Cp850ToUtf8(message)), std::string::npos) << shown[0];
    EXPECT_EQ(t.input.Beeps(), 1);
    EXPECT_EQ(t.PrintProgramRuns(), 0);
    EXPECT_FALSE(testing::FileExists(t.dir.Path("zulprint.tmp")))
        << "no incomplete pages are left to print";
    EXPECT_EQ(t.Screen(), before) << "the message is removed";
  }
}

// The data server ends the terminal's sessions (a restart, an
// administrator) once the files are open: the listing's reads take the
// server back and the pages are those of an undisturbed listing, without a
// word.
TEST(AddressListingTest, SessionsTheServerEndsAreTakenBackAndTheListingIsWhole) {
  for (const char* file : {"propieth", ""}) {
    SCOPED_TRACE(*file == '\0' ? "every session" : file);
    Terminal undisturbed("CAT", true);
    ZUL_REQUIRE_SERVER(undisturbed.server);
    undisturbed.StandardRows();
    undisturbed.Open();
    undisturbed.Produce(2);
    Terminal t("CAT", true);
    t.StandardRows();
    t.Open();
    EndServerSessions(t, file);
    t.Produce(2);
    EXPECT_EQ(t.input.Beeps(), 0);
    EXPECT_EQ(t.PrintProgramRuns(), 1);
    EXPECT_EQ(t.PrintFile(), undisturbed.PrintFile());
    EXPECT_NE(t.PrintFile().find("Guimer"), std::string::npos);
  }
}

// How long a listing waits for the data server is the office's setting,
// whole seconds up to an hour; a value that is none is told on standard
// error (where the server's words go, once the terminal is back) and the
// default holds.
TEST(AddressListingTest, AWaitForTheServerTheSettingCannotGiveIsTold) {
  const struct {
    const char* value;
    bool told;
  } cases[] = {{"45", false},    {" 0 ", false}, {"", false},    {"3600", false},
               {"trenta", true}, {"-5", true},   {"30 s", true}, {"3601", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Terminal t;
    t.Prepare();
    WriteFileBytes(
        t.dir.Path("NURI/Nuri.ini"),
        std::string("[Empresa]\r\nNom=Finques Nuri, S.L.\r\n[Dades]\r\nEsperaServidor=") + c.value +
            "\r\n");
    std::vector<std::string> told;
    RunContext context(t.env, t.console, t.session, nullptr,
                       [&](const std::string& line) { told.push_back(line); });
    if (!c.told) {
      EXPECT_TRUE(told.empty()) << told.front();
      continue;
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("EsperaServidor in section [Dades] of " + t.dir.Path("NURI/Nuri.ini") +
                           " is \"" + c.value + "\", not a number of seconds from 0 to 3600"),
              std::string::npos)
        << told[0];
    EXPECT_NE(told[0].find("waited for 30 s"), std::string::npos) << told[0];
  }
}

// The message that stops a listing speaks the session's language, the
// record layer's reason included: no word only the Catalan texts use
// outside a Catalan session.
TEST(AddressListingTest, TheMessageThatStopsAListingSpeaksTheSessionsLanguage) {
  for (const std::string language : {"CAT", "SPA", "GLG", "OCI"}) {
    SCOPED_TRACE(language);
    Terminal t(language);
    t.StandardRows();
    t.Open();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(t.dir.Path("NURI/DADES/PropietH.dat").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE records SET data = substr(data, 1, 5) WHERE pos = 1",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    std::string shown;
    t.input.Pause(500);
    t.input.Then([&] { shown = Unwrapped(t.Screen()); });
    t.input.Key(kKeyEnter);
    t.Produce(1);
    ASSERT_NE(shown.find("DADES\\PropietH (2)"), std::string::npos) << shown;
    const std::set<std::string> catalan = testing::CatalanWords(shown);
    if (language == "CAT") {
      // The listing's words and the record layer's.
      EXPECT_EQ(catalan.count("LLISTAT"), 1u) << shown;
      EXPECT_EQ(catalan.count("FITXER"), 1u) << shown;
    } else {
      EXPECT_TRUE(catalan.empty()) << shown;
    }
  }
}

// A community deleted by another terminal between the sorting and the
// printing is not there: that is an answer, and the listing goes on
// without it, as it does for a flat without an owner.
TEST(AddressListingTest, ACommunityDeletedSinceTheSortingIsLeftOutWithoutAWord) {
  // Deleted as the pages start, or once they are being written (the last
  // community in the order, after the first frame of the pages' progress).
  const struct {
    int frame;
    const char* code;
    const char* gone;
    std::vector<std::string> kept;
  } cases[] = {
      {1, "0012", "Estaci", {"Guimer", "Ponent"}},
      {2, "0006", "Ponent", {"Guimer", "Estaci"}},
  };
  for (const auto& c : cases) {
    for (const bool on_server : {false, true}) {
      SCOPED_TRACE(std::string(on_server ? "on the server, " : "local, ") + c.gone);
      Terminal t("CAT", on_server);
      if (on_server) ZUL_REQUIRE_SERVER(t.server);
      t.StandardRows();
      t.Open();
      int frames = 0;
      t.input.on_present = [&](const ScreenFrame& frame) {
        if (frames == c.frame ||
            DumpScreenText(frame, false).find("ESCRIVINT LES P") == std::string::npos ||
            ++frames < c.frame) {
          return;
        }
        RecordManager other(t.env, t.server.Settings(on_server ? testing::Storage::kServer
                                                               : testing::Storage::kLocal,
                                                     t.dir.path() + "/NURI/"));
        RecordFile communities(other);
        ASSERT_EQ(communities.Open(t.dir.Path("NURI/DADES/FinquesH.dat")), 0);
        std::string key = PackDigits(c.code), record;
        ASSERT_EQ(communities.Op(rm::kGetEqual, 0, &key, &record), 0);
        ASSERT_EQ(communities.Op(rm::kDelete, 0, &key, &record), 0);
      };
      t.env.step_ms = 100;  // long enough work for the progress window to show
      t.Produce(1);
      ASSERT_EQ(frames, c.frame);
      EXPECT_EQ(t.input.Beeps(), 0);
      EXPECT_EQ(t.PrintProgramRuns(), 1);
      const std::string pages = t.PrintFile();
      EXPECT_EQ(pages.find(c.gone), std::string::npos) << pages;
      for (const std::string& kept : c.kept)
        EXPECT_NE(pages.find(kept), std::string::npos) << pages;
    }
  }
}

// A disk that fills up under the sort work file (here a file-size limit,
// which fails the writes as a full disk does) stops the listing at the
// first insertion it refuses: one message, not one per community left,
// that tells the limit (102), not a damaged file.
// The listing runs in a child process, the only one under the limit.
TEST(AddressListingTest, ADiskThatFillsUnderTheSortFileStopsTheListingWithOneMessage) {
  Terminal t;
  // More communities than the sort file gathers before it writes.
  for (int n = 1; n <= rm::kWorkBatchChanges + 500; ++n) {
    char code[5], address[31];
    std::snprintf(code, sizeof code, "%04d", n);
    std::snprintf(address, sizeof address, "Carrer %05d", n);
    t.installation.Community(code, address, "1A");
  }
  t.Open();
  int report[2] = {-1, -1};
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    const struct rlimit limit = {256 * 1024, 256 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_IGN);
    std::vector<std::string> shown;
    for (int i = 0; i < 3; ++i) {
      t.input.Pause(500);
      t.input.Then([&] { shown.push_back(Unwrapped(t.Screen())); });
      t.input.Key(kKeyEnter);
    }
    t.Produce(1);
    std::string out = std::to_string(shown.size()) + " " + std::to_string(t.input.Beeps()) + " " +
                      std::to_string(t.PrintProgramRuns()) + "\n";
    for (const std::string& text : shown) out += text + "\n";
    (void)!::write(report[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the listing must not die of the limit";
  ASSERT_FALSE(got.empty());
  // One message, one beep, no print program.
  EXPECT_EQ(got.substr(0, got.find('\n')), "1 1 0") << got;
  const std::string message =
      "EL LLISTAT NO S'IMPRIMEIX: NO ES POT ACCEDIR AL FITXER " + t.dir.path() + "/Mivel (";
  EXPECT_NE(got.find(message + "102): EL FITXER SUPERA LA MIDA"), std::string::npos) << got;
  EXPECT_FALSE(testing::FileExists(t.dir.Path("zulprint.tmp")));
}

// A listing killed at any moment (SIGKILL: no handler runs) never hands a
// torn print work file to the print program, and leaves nothing that makes
// the next listing differ: after every kill a whole listing gives the same
// print work file, byte for byte. Each listing runs in a child process,
// killed after a random part of the time a whole one takes. The runs are
// ZUL_LISTING_KILLS (24 unless set; 300 for a long check).
TEST(AddressListingTest, AListingKilledAtAnyMomentHandsNothingTornOnAndTheNextIsTheSame) {
  Terminal t("SPA");
  for (int n = 1; n <= 1500; ++n) {
    char code[5], address[31], flat[3];
    std::snprintf(code, sizeof code, "%04d", n);
    std::snprintf(address, sizeof address, "Carrer de la Pau, %d", 3000 - n);
    std::snprintf(flat, sizeof flat, "%dA", n % 9 + 1);
    t.installation.Community(code, address, flat);
    if (n % 3 != 0) t.installation.Owner(code, flat, "Propietari " + std::to_string(n));
  }
  t.Prepare();
  const std::string handed = t.dir.Path("handed");
  ::mkdir(handed.c_str(), 0777);

  // One listing of two copies in a child; the print program's stand-in
  // keeps what it is handed. Answers the child's wait status.
  int run = 0;
  auto listing = [&](int64_t kill_after_us) {
    ++run;
    const pid_t child = ::fork();
    if (child == 0) {
      t.env.SetProcessHandler([&](const std::vector<std::string>&) {
        const std::string copy = handed + "/" + std::to_string(run);
        return ::rename(t.dir.Path("zulprint.tmp").c_str(), copy.c_str()) == 0 ? 0 : 1;
      });
      // A message the run shows is kept, to say why it could not go on.
      std::string told;
      t.input.on_present = [&](const ScreenFrame& frame) { told = DumpScreenText(frame, false); };
      t.context = std::make_unique<RunContext>(t.env, t.console, t.session);
      if (!t.context->listing().OpenReportFiles()) {
        testing::WriteFileBytes(t.dir.Path("why"), told);
        ::_exit(3);
      }
      t.Produce(2);
      t.context->listing().CloseReportFiles();
      ::_exit(t.input.Beeps() == 0 ? 0 : 4);
    }
    if (kill_after_us >= 0) {
      ::usleep(static_cast<useconds_t>(kill_after_us));
      ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
  };

  // The kills fall within the time of the fastest of three whole listings:
  // a first run slowed by a cold cache or a busy machine would put most
  // kills after the end of the runs that follow.
  int64_t whole_us = INT64_MAX;
  for (int i = 0; i < 3; ++i) {
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(listing(-1), 0);
    whole_us = std::min<int64_t>(whole_us, std::chrono::duration_cast<std::chrono::microseconds>(
                                               std::chrono::steady_clock::now() - started)
                                               .count());
  }
  const std::string reference = ReadFileBytes(handed + "/1");
  ASSERT_GT(reference.size(), 100000u);
  for (int r = 2; r <= run; ++r) {
    ASSERT_EQ(ReadFileBytes(handed + "/" + std::to_string(r)), reference) << "whole run " << r;
  }

  const char* wanted = std::getenv("ZUL_LISTING_KILLS");
  const int kills = wanted != nullptr ? std::atoi(wanted) : 24;
  std::mt19937_64 random(20261213);
  int killed = 0;
  for (int k = 0; k < kills; ++k) {
    const int status = listing(static_cast<int64_t>(random() % static_cast<uint64_t>(whole_us)));
    if (WIFSIGNALED(status)) ++killed;
    const int next = run + 1;
    ASSERT_EQ(listing(-1), 0) << "after kill " << k << ": " << ReadFileBytes(t.dir.Path("why"));
    ASSERT_EQ(ReadFileBytes(handed + "/" + std::to_string(next)), reference) << "after kill " << k;
  }
  EXPECT_GT(killed, kills / 2) << "most runs were killed in the middle";
  // Whatever a killed run handed on, it was the whole listing.
  for (int r = 1; r <= run; ++r) {
    const std::string path = handed + "/" + std::to_string(r);
    if (testing::FileExists(path)) {
      EXPECT_EQ(ReadFileBytes(path), reference) << "run " << r;
    }
  }
  // The insert log holds whole lines only, one per community sorted: each
  // whole run's, and what a killed run had written before it died.
  const std::string log = ReadFileBytes(t.dir.Path("db.log"));
  const std::string line = InsertLogLine(kSortFileId, 2, 0);
  ASSERT_EQ(log.size() % line.size(), 0u);
  for (size_t at = 0; at < log.size(); at += line.size()) {
    ASSERT_EQ(log.compare(at, line.size(), line), 0) << "a torn line at byte " << at;
  }
  EXPECT_GE(log.size() / line.size(), 1500u * static_cast<size_t>(kills + 1));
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

// Whatever the settings file holds, the company's name stops short of the
// page text, which starts at column 85 in the widest language.
TEST(AddressListingTest, ALongCompanyNameIsCutBeforeThePageNumber) {
  const std::string fits(83, 'F');
  for (const std::string& name : {fits, fits + "XYZ" + std::string(35, 'L')}) {
    Terminal t;
    t.StandardRows();
    t.Open();
    WriteFileBytes(t.dir.Path("NURI/Nuri.ini"), "[Empresa]\r\nNom=" + name + "\r\n");
    t.Produce(1);
    const std::vector<std::string> records = Records(t.PrintFile());
    ASSERT_GT(records.size(), 5u);
    EXPECT_EQ(records[1], "PAGE 66 ");
    EXPECT_EQ(records[3], " 1 ," + fits + ", 0 ") << name.size();
    EXPECT_EQ(records[5], " 85 ,P\xB7GINA    1, 2 ");
  }
}

// Nuri.ini and the language file as an editor in a UTF-8 terminal saves
// them: the pages hold the company's name and the texts in code page 850,
// not the UTF-8 bytes ("Administraci├│").
TEST(AddressListingTest, SettingsAndLanguageFilesSavedAsUtf8PrintRight) {
  for (const std::string language : {"CAT", "SPA", "GLG", "OCI"}) {
    for (const std::string bom : {"", "\xEF\xBB\xBF"}) {
      SCOPED_TRACE(language + (bom.empty() ? " UTF-8" : " UTF-8 with a byte order mark"));
      Terminal t(language);
      t.StandardRows();
      t.Open();
      WriteFileBytes(t.dir.Path("NURI/Nuri.ini"),
                     bom + "[Empresa]\r\nNom=Administraci\xC3\xB3 Nuri, S.L.\r\n");
      WriteFileBytes(t.dir.Path("NURI/LOCALE/QORVENTA.LNG"),
                     bom + Cp850ToUtf8(Expected("QORVENTA.LNG")));
      t.Produce(1);
      std::string expected = Expected("zulprint_" + language + ".tmp");
      size_t pages = 0;
      for (size_t at = 0; (at = expected.find("Finques Nuri, S.L.", at)) != std::string::npos;
           ++pages) {
        expected.replace(at, 7, "Administraci\xA2");
      }
      ASSERT_GT(pages, 0u);
      EXPECT_EQ(t.PrintFile(), expected);
    }
  }
}

// A listing left without a confirmation (no copies) has nothing to print:
// however slow the work would be, nothing is sorted and no window shows;
// the print program still gets the device line and says there is nothing.
TEST(AddressListingTest, NoCopiesSortNothingShowNothingAndStillHandTheDeviceLineOn) {
  for (int16_t copies : {0, -1}) {
    SCOPED_TRACE(copies);
    Terminal t;
    t.StandardRows();
    t.Open();
    const std::string before = t.Screen();
    std::vector<std::string> windows;
    t.input.on_present = [&](const ScreenFrame& frame) {
      const std::string screen = DumpScreenText(frame, false);
      if (screen != before) windows.push_back(screen);
    };
    t.env.step_ms = 100;  // slow enough for any stage to show its window
    t.Produce(copies);
    EXPECT_EQ(t.PrintFile(), "DEVICELPT1\r\n");
    EXPECT_EQ(t.PrintProgramRuns(), 1) << "the print program is still started";
    EXPECT_EQ(t.context->records().RecordCount(kSortFileId), 0);
    EXPECT_TRUE(windows.empty()) << "no progress window: " << windows.front();
    EXPECT_EQ(t.Screen(), before);
  }
}

// A confirmed listing of a community file with no community says so in the
// session's language and waits for a key, without a beep (no fault), and
// hands nothing to the print program: not the cancel's silence.
TEST(AddressListingTest, AListingWithNoCommunitySaysSoInTheSessionsLanguage) {
  const struct {
    const char* language;
    const char* message;  // UTF-8
  } cases[] = {
      {"CAT", "NO HI HA CAP COMUNITAT: EL LLISTAT NO S'IMPRIMEIX"},
      {"SPA", "NO HAY NINGUNA COMUNIDAD: EL LISTADO NO SE IMPRIME"},
      {"GLG", "NON HAI NINGUNHA COMUNIDADE: A LISTAXE NON SE IMPRIME"},
      {"OCI", "NON I A CAP DE COMUNITAT: ERA LISTA NON S'IMPRIM\xC3\x8DS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    Terminal t(c.language);
    t.Open();
    const std::string before = t.Screen();
    std::string shown;
    t.input.Pause(500);
    t.input.Then([&] { shown = Unwrapped(t.Screen()); });
    t.input.Key(kKeyEnter);
    t.Produce(2);
    EXPECT_EQ(shown, c.message);
    EXPECT_TRUE(t.input.ScriptDone()) << "the message waits for a key";
    EXPECT_FALSE(t.input.Overrun());
    EXPECT_EQ(t.input.Beeps(), 0);
    EXPECT_EQ(t.PrintProgramRuns(), 0);
    EXPECT_FALSE(testing::FileExists(t.dir.Path("zulprint.tmp")));
    EXPECT_EQ(t.Screen(), before) << "the message is removed";
  }
}

// How a listing ended, for the program's exit status, attended and with
// nobody at the terminal: unattended, each message is one line told, no key
// is awaited, nothing beeps, and the print program runs with its output
// kept, its own words in the line when it fails.
TEST(AddressListingTest, TheResultTellsHowTheListingEndedAndUnattendedNothingWaitsForAKey) {
  const struct {
    const char* what;
    bool communities;
    bool damaged_owner;  // an owner record cut short on disk: a read fails
    int print_status;    // the print program's exit code; -1: it cannot be started
    ListingResult result;
    const char* told;  // unattended, in the one line (UTF-8); "" for none
  } cases[] = {
      {"printed", true, false, 0, ListingResult::kHandedOver, ""},
      {"no community", false, false, 0, ListingResult::kNothingToList,
       "NO HI HA CAP COMUNITAT: EL LLISTAT NO S'IMPRIMEIX"},
      {"a read failed", true, true, 0, ListingResult::kFailed,
       "EL LLISTAT NO S'IMPRIMEIX: NO ES POT ACCEDIR AL FITXER "},
      {"the print program failed", true, false, 1, ListingResult::kFailed,
       "/BIN/ZULPRINT ended with exit status 1: nothing was printed: NO ES DESA "
       "X.TXT: NO EXISTEIX LA CARPETA; REGISTRES OMESOS: 1"},
      {"the print program cannot start", true, false, -1, ListingResult::kFailed,
       "/BIN/ZULPRINT: EL PROGRAMA NO EXISTEIX"},
  };
  for (const auto& c : cases) {
    for (const bool unattended : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (unattended ? ", unattended" : ""));
      Terminal t;
      if (c.communities) t.StandardRows();
      t.Open();
      if (c.damaged_owner) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(t.dir.Path("NURI/DADES/PropietH.dat").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "UPDATE records SET data = substr(data, 1, 5) WHERE pos = 1",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
      }
      if (c.print_status < 0) t.env.FailOperation(EnvOp::kRunProcess, 1);
      t.env.SetProcessHandler([&](const std::vector<std::string>&) { return c.print_status; });
      t.env.SetOutputProcessHandler([&](const std::vector<std::string>&, std::string* output) {
        if (c.print_status != 0) {
          *output =
              "zulprint: NO ES DESA X.TXT: NO EXISTEIX LA CARPETA\nzulprint: REGISTRES OMESOS: 1\n";
        }
        return c.print_status;
      });
      std::vector<std::string> told;
      if (unattended) {
        t.context->listing().SetUnattended([&](const std::string& line) { told.push_back(line); });
      } else if (*c.told != '\0' && c.print_status <= 0) {
        t.input.Pause(500);
        t.input.Key(kKeyEnter);  // the message's key
      }
      t.Produce(1);
      EXPECT_EQ(t.context->listing().Result(), c.result);
      EXPECT_EQ(t.PrintProgramRuns(), c.communities && !c.damaged_owner ? 1 : 0);
      EXPECT_TRUE(t.input.ScriptDone());
      EXPECT_FALSE(t.input.Overrun());
      if (!unattended) continue;
      EXPECT_EQ(t.input.Beeps(), 0);
      if (*c.told == '\0') {
        EXPECT_TRUE(told.empty()) << told[0];
      } else {
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find(c.told), std::string::npos) << told[0];
      }
    }
  }
}

// A community or owner file that is missing (lost, moved, its share not
// mounted) while its dictionary entry is there is told as missing, naming
// it with status 12, on either storage; the program stops and nothing is
// made in its place, where an empty file would give a listing of no
// communities, or of every president missing, passed for a sound one.
// A community file that is there, empty, is no fault: told as having no
// community.
TEST(AddressListingTest, AMissingDataFileIsToldAndNeverMadeEmpty) {
  const struct {
    const char* gone;   // "": none, the community file empty
    const char* table;  // its table on the server
  } cases[] = {{"FinquesH", "dades/finquesh"}, {"PropietH", "dades/propieth"}, {"", ""}};
  for (const bool on_server : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(on_server ? "server " : "local ") + (*c.gone ? c.gone : "empty"));
      Terminal t("CAT", on_server);
      if (on_server) ZUL_REQUIRE_SERVER(t.server);
      t.Prepare();
      const std::string gone = c.gone, table = c.table;
      if (!gone.empty() && on_server) {
        ASSERT_EQ(t.server.Query("DROP TABLE \"" + table +
                                 "\"; DELETE FROM zul_files WHERE name = '" + table + "'"),
                  "");
      } else if (!gone.empty()) {
        ASSERT_EQ(::unlink(t.dir.Path("NURI/DADES/" + gone + ".dat").c_str()), 0);
      }
      std::vector<int> ended;
      t.context = std::make_unique<RunContext>(t.env, t.console, t.session,
                                               [&](int code) { ended.push_back(code); });
      std::string shown;
      t.input.Pause(500);
      t.input.Then([&] { shown = Unwrapped(t.Screen()); });
      t.input.Key(kKeyEnter);
      if (gone.empty()) {
        ASSERT_TRUE(t.context->listing().OpenReportFiles());
        t.Produce(1);
        EXPECT_EQ(shown, "NO HI HA CAP COMUNITAT: EL LLISTAT NO S'IMPRIMEIX");
        EXPECT_EQ(t.context->listing().Result(), ListingResult::kNothingToList);
        EXPECT_TRUE(testing::FileExists(t.dir.Path("Mivel.dat"))) << "the sort work file is made";
        continue;
      }
      EXPECT_FALSE(t.context->listing().OpenReportFiles());
      const std::string name =
          (on_server ? "server:DADES\\" : t.dir.path() + "/NURI/DADES\\") + gone;
      EXPECT_EQ(shown, "NO ES POT ACCEDIR AL FITXER " + name +
                           " (12) EL FITXER NO EXISTEIX: RECUPEREU-LO O COMPROVEU LA SEVA CARPETA");
      EXPECT_EQ(ended, std::vector<int>{0}) << "the record layer's orderly stop";
      if (on_server) {
        EXPECT_EQ(t.server.Query("SELECT count(*) FROM zul_files WHERE name = '" + table + "'"),
                  "0");
        EXPECT_EQ(t.server.Query("SELECT to_regclass('\"" + table + "\"') IS NULL"), "t");
      } else {
        EXPECT_FALSE(testing::FileExists(t.dir.Path("NURI/DADES/" + gone + ".dat")));
      }
      EXPECT_FALSE(testing::FileExists(t.dir.Path("zulprint.tmp")));
      EXPECT_EQ(t.PrintProgramRuns(), 0);
    }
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

// A long listing can be stopped: Esc or Ctrl+C (code 3 on the raw
// terminal) while the progress window shows asks whether to stop. "S"
// stops it: nothing is printed, no pages are left, and no message follows.
// Any other answer lets it go on to the same pages as an undisturbed run.
TEST(AddressListingTest, EscOrCtrlCWhileTheProgressWindowShowsAsksWhetherToStop) {
  const struct {
    const char* what;
    const char* language;
    const char* stage;  // what the window says when the keys are typed
    uint16_t key;
    uint16_t answer;
    const char* question;  // UTF-8
    bool stops;
  } cases[] = {
      {"Esc while sorting, yes", "CAT", "ORDENANT", kKeyEsc, 'S',
       "ATURO EL LLISTAT? NO S'IMPRIMIR\xC3\x80 RES. (S/N)", true},
      {"Ctrl+C while writing, yes", "SPA", "ESCRIBIENDO", 3, 's',
       "\xC2\xBFPARO EL LISTADO? NO SE IMPRIMIR\xC3\x81 NADA. (S/N)", true},
      {"Esc while writing, no", "CAT", "ESCRIVINT", kKeyEsc, 'N',
       "ATURO EL LLISTAT? NO S'IMPRIMIR\xC3\x80 RES. (S/N)", false},
      {"Ctrl+C while sorting, Esc", "GLG", "ORDENANDO", 3, kKeyEsc,
       "DETE\xC3\x91O A LISTAXE? NON SE IMPRIMIR\xC3\x81 NADA. (S/N)", false},
  };
  auto communities = [](Terminal& t) {
    for (int n = 1; n <= 40; ++n) {
      char code[5], address[31];
      std::snprintf(code, sizeof code, "%04d", n);
      std::snprintf(address, sizeof address, "Carrer %02d", 41 - n);
      t.installation.Community(code, address, "1A");
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Terminal undisturbed(c.language);
    communities(undisturbed);
    undisturbed.Open();
    undisturbed.env.step_ms = 20;
    undisturbed.Produce(2);
    ASSERT_EQ(undisturbed.PrintProgramRuns(), 1);

    Terminal t(c.language);
    communities(t);
    t.Open();
    const std::string before = t.Screen();
    bool typed = false;
    std::string asked;
    t.input.on_present = [&](const ScreenFrame& frame) {
      if (typed || DumpScreenText(frame, false).find(c.stage) == std::string::npos) return;
      typed = true;
      t.input.Key(c.key);
      t.input.Then([&] { asked = Unwrapped(t.Screen()); });
      t.input.Key(c.answer);
    };
    t.env.step_ms = 20;  // long enough work for the window to show
    t.Produce(2);
    ASSERT_TRUE(typed) << "the window showed " << c.stage;
    EXPECT_TRUE(t.input.ScriptDone());
    EXPECT_NE(asked.find(c.question), std::string::npos) << asked;
    EXPECT_EQ(t.input.Beeps(), 0);
    EXPECT_EQ(t.Screen(), before) << "neither the question nor the window stays";
    if (c.stops) {
      EXPECT_EQ(t.PrintProgramRuns(), 0);
      EXPECT_FALSE(testing::FileExists(t.dir.Path("zulprint.tmp")));
    } else {
      EXPECT_EQ(t.PrintProgramRuns(), 1);
      EXPECT_EQ(t.PrintFile(), undisturbed.PrintFile());
    }
  }
}

// The user may take long over the stop question: what the listing read
// before it is no answer after it. On the server, with the communities and
// their presidents read ahead, a president renamed at another workstation
// while the question waited is printed renamed.
TEST(AddressListingTest, OnTheServerAPresidentRenamedWhileTheStopQuestionWaitedIsPrintedSo) {
  constexpr int kCommunities = 100;
  Terminal t("CAT", true);
  ZUL_REQUIRE_SERVER(t.server);
  for (int n = 1; n <= kCommunities; ++n) {
    char code[5], address[31], name[31];
    std::snprintf(code, sizeof code, "%04d", n);
    std::snprintf(address, sizeof address, "Carrer %03d", n);
    std::snprintf(name, sizeof name, "Propietari %d", n);
    t.installation.Community(code, address, "1A").Owner(code, "1A", name);
  }
  t.Open();
  const int64_t before = t.context->engine().ServerExchanges();
  bool typed = false;
  t.input.on_present = [&](const ScreenFrame& frame) {
    // Once the batch and its presidents are read ahead.
    if (typed || DumpScreenText(frame, false).find("ESCRIVINT") == std::string::npos ||
        t.context->engine().ServerExchanges() - before < DesignRequests(kCommunities, 1)) {
      return;
    }
    typed = true;
    t.input.Key(kKeyEsc);
    t.input.Then([&] {
      // The last community's president, printed last.
      ASSERT_EQ(t.server.Query("UPDATE \"dades/propieth\" SET data = overlay(data placing "
                               "convert_to(rpad('President Nou', 30), 'LATIN1') from 9) "
                               "WHERE data LIKE '%Propietari 100 %'::bytea RETURNING 1"),
                "1");
    });
    t.input.Key('N');
  };
  t.env.step_ms = 1;  // enough for the window to show; a batch stays fresh long after
  t.Produce(1);
  ASSERT_TRUE(typed);
  EXPECT_EQ(t.PrintFile().find("Propietari 100 "), std::string::npos);
  EXPECT_NE(t.PrintFile().find("President Nou"), std::string::npos);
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
