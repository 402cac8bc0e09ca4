// The whole program on a real terminal when the data server refuses: no
// more connections for the role, no right to the catalog, to the schema
// or to a file's table, and a session the server ends. The message box
// names what the server refused; once the terminal is back, standard
// error holds the server's words, once, and what to do.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "platform/os/test_env.h"
#include "platform/record_manager/record_manager.h"
#include "tests/app/demo_installation.h"
#include "tests/platform/record_manager/record_file.h"
#include "tests/support/server_role.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"
#include "tests/support/tmux.h"

namespace zul {
namespace {

using testing::BoxText;
using testing::ReadFileBytes;
using testing::ServerRole;
using testing::Shell;
using testing::StartInTmux;
using testing::TempDir;
using testing::TestServer;
using testing::Tmux;
using testing::WaitFor;

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Sends `key` until the program ends (the shell writes its exit line): as
// many message boxes as there are, or the preview.
bool KeyUntilEnd(Tmux& tmux, const TempDir& dir, const std::string& key) {
  const auto ended = [&] {
    return ReadFileBytes(dir.Path("exit")).find('\n') != std::string::npos;
  };
  return WaitFor([&] {
    if (ended()) return true;
    tmux.SendKeys(key);
    ::usleep(300 * 1000);
    return ended();
  });
}

// The demo installation with its data files on the tests' server, made by
// the schema's owner, and Servidor naming `conninfo`.
class ServerInstallation {
 public:
  ServerInstallation(const TempDir& dir, const TestServer& server) : dir_(dir) {
    environment_ = testing::MakeDemoInstallation(dir);
    if (environment_.empty()) return;
    for (const char* file : {"FinquesH", "PropietH"}) {
      if (Shell("'" ZUL_BINARY_DIR "/tools/zuldb' --server '" + server.conninfo() + "' copy '" +
                dir.Path(std::string("demo/NURI/DADES/") + file + ".dat") + "' 'server:DADES\\" +
                file + "' >/dev/null 2>&1 && echo copied") != "copied\n") {
        environment_.clear();
        return;
      }
    }
  }
  bool made() const { return !environment_.empty(); }
  // The server's name, and a wait of a second for a server that takes no
  // connection now: a full one is waited for, then told.
  bool Name(const std::string& conninfo) const {
    if (Shell("'" ZUL_BINARY_DIR "/tools/zulini' set '" + dir_.Path("demo/NURI/Nuri.ini") +
              "' Dades EsperaServidor 1 >/dev/null && echo set") != "set\n") {
      return false;
    }
    return Shell("'" ZUL_BINARY_DIR "/tools/zulini' set '" + dir_.Path("demo/NURI/Nuri.ini") +
                 "' Dades Servidor '" + conninfo + "' >/dev/null && echo set") == "set\n";
  }
  // qorventa in tmux, its standard error to DIR/err.
  std::unique_ptr<Tmux> Start(std::string* said) const {
    const char* passfile = std::getenv("PGPASSFILE");
    return StartInTmux(
        dir_, environment_ + "export PGPASSFILE='" + (passfile == nullptr ? "" : passfile) + "'\n",
        "'" ZUL_QORVENTA "' 2>'" + dir_.Path("err") + "'", said);
  }

 private:
  const TempDir& dir_;
  std::string environment_;
};

TEST(QorventaServerRefusalsTmuxTest, EachRefusalShowsItsReasonAndTellsTheServersWordsAfterward) {
  ASSERT_FALSE(Shell("command -v tmux").empty()) << "tmux is not installed";
  {
    TestServer server;
    ZUL_REQUIRE_SERVER(server);
  }
  // %s: the case's schema, %r: its role.
  const struct {
    const char* what;
    std::string change;
    bool list;          // the refusal comes with the listing's reads
    const char* shown;  // the message box's words, in the terminal's UTF-8
    std::string said;   // the server's words on standard error
    std::string remedy;
  } cases[] = {
      {"the role's connection limit", "ALTER ROLE %r CONNECTION LIMIT 1", false,
       "(93) EL SERVIDOR DE DADES NO ADMET M\xC3\x89S CONNEXIONS ARA",
       "too many connections for role \"%r\"",
       " names takes no more connections now (a program needs one for each data file it has "
       "open): run the program again later"},
      {"no right to the catalog", "REVOKE ALL ON zul_files FROM %r", false,
       "(97) EL SERVIDOR DE DADES NO DONA PERM\xC3\x8DS AL VOSTRE USUARI SOBRE EL FITXER",
       "permission denied for table zul_files",
       "the server's role \"%r\" has no right to read or change that: a server administrator "
       "grants it (GRANT SELECT, INSERT, UPDATE, DELETE ON TABLE zul_files TO %r)"},
      {"a schema it may not use", "REVOKE USAGE ON SCHEMA %s FROM %r", false,
       "(97) EL SERVIDOR DE DADES NO DONA PERM\xC3\x8DS AL VOSTRE USUARI SOBRE EL FITXER",
       "permission denied for schema %s",
       "a server administrator grants it (GRANT USAGE ON SCHEMA %s TO %r)"},
      {"no right to the owners' table", "REVOKE ALL ON \"dades/propieth\" FROM %r", true,
       "(97): EL SERVIDOR DE DADES NO DONA PERM\xC3\x8DS AL VOSTRE USUARI SOBRE EL FITXER",
       "permission denied for table dades/propieth",
       "a server administrator grants it (GRANT SELECT, INSERT, UPDATE, DELETE ON TABLE "
       "\"dades/propieth\" TO %r)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestServer server;  // a schema of the case's own
    TempDir dir;
    ServerInstallation installation(dir, server);
    ASSERT_TRUE(installation.made());
    ServerRole clerk(server);
    ASSERT_TRUE(clerk.made());
    const auto named = [&](std::string text) {
      for (const auto& [mark, name] :
           {std::pair<std::string, std::string>{"%r", clerk.name()}, {"%s", server.schema()}}) {
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
          text.replace(at, 2, name);
        }
      }
      return text;
    };
    ASSERT_EQ(server.Query(named(c.change)), "");
    ASSERT_TRUE(installation.Name(clerk.conninfo()));
    // The one connection the role may have, taken by another program of
    // the role's with a file open.
    TestEnv env(dir.path());
    StorageSettings settings;
    settings.server = clerk.conninfo();
    settings.root = dir.Path("demo/NURI");
    RecordManager other(env, settings);
    testing::RecordFile held(other);
    if (c.change.find("CONNECTION LIMIT") != std::string::npos) {
      ASSERT_EQ(held.Open("server:DADES\\FinquesH"), 0);
    }
    std::string said;
    const std::unique_ptr<Tmux> started = installation.Start(&said);
    ASSERT_NE(started, nullptr) << said;
    Tmux& tmux = *started;
    if (c.list) {
      ASSERT_TRUE(tmux.WaitForText("NOMBRE DE C")) << tmux.Capture();
      tmux.SendKeys("Enter");  // one copy
      ASSERT_TRUE(tmux.WaitForText("CONFIRMEU")) << tmux.Capture();
      tmux.SendKeys("Enter");  // S
    }
    ASSERT_TRUE(WaitFor([&] { return BoxText(tmux.Capture()).find(c.shown) != std::string::npos; }))
        << tmux.Capture();
    EXPECT_EQ(ReadFileBytes(dir.Path("err")), "") << "nothing written over the screen";
    // Every message box there is, until the program ends.
    ASSERT_TRUE(KeyUntilEnd(tmux, dir, "Enter")) << tmux.Capture();
    const std::string err = ReadFileBytes(dir.Path("err"));
    // The server's words once, on a line of the server's, and no code.
    EXPECT_EQ(Count(err, named(c.said) + "\n"), 1u) << err;
    const size_t said_at = err.find(named(c.said) + "\n");
    const size_t line = err.rfind('\n', said_at);
    EXPECT_EQ(err.compare(line == std::string::npos ? 0 : line + 1, 18, "qorventa: server: "), 0)
        << err;
    EXPECT_NE(err.find(named(c.remedy)), std::string::npos) << err;
    EXPECT_EQ(err.find("53300"), std::string::npos) << err;
    EXPECT_EQ(err.find("42501"), std::string::npos) << err;
  }
}

// The server ends the program's sessions (its administrator, a restart)
// while the form waits for the user: whatever the listing then does, its
// standard error tells, once, the server's reason in its words, never only
// that a connection was closed.
TEST(QorventaServerRefusalsTmuxTest, ASessionTheServerEndsIsToldInItsWordsOnce) {
  ASSERT_FALSE(Shell("command -v tmux").empty()) << "tmux is not installed";
  TestServer server;
  ZUL_REQUIRE_SERVER(server);
  TempDir dir;
  ServerInstallation installation(dir, server);
  ASSERT_TRUE(installation.made());
  ServerRole clerk(server);
  ASSERT_TRUE(clerk.made());
  ASSERT_TRUE(installation.Name(clerk.conninfo()));
  std::string said;
  const std::unique_ptr<Tmux> started = installation.Start(&said);
  ASSERT_NE(started, nullptr) << said;
  Tmux& tmux = *started;
  ASSERT_TRUE(tmux.WaitForText("NOMBRE DE C")) << tmux.Capture();
  // Both data files open, each on its session.
  ASSERT_EQ(clerk.Change("SELECT count(pg_terminate_backend(pid, 5000)) FROM pg_stat_activity "
                         "WHERE usename = '%r'"),
            "2");
  tmux.SendKeys("Enter");
  ASSERT_TRUE(tmux.WaitForText("CONFIRMEU")) << tmux.Capture();
  tmux.SendKeys("Enter");
  // Stopped on the lost server, or listed after all: either way, to the end.
  std::string screen;
  ASSERT_TRUE(WaitFor([&] {
    screen = tmux.Capture();
    return BoxText(screen).find("(91)") != std::string::npos ||
           screen.find("Av. de Catalunya") != std::string::npos;
  })) << tmux.Capture();
  const std::string key = BoxText(screen).find("(91)") != std::string::npos ? "Enter" : "Escape";
  ASSERT_TRUE(KeyUntilEnd(tmux, dir, key)) << tmux.Capture();
  const std::string err = ReadFileBytes(dir.Path("err"));
  EXPECT_EQ(Count(err, "qorventa: server: terminating connection due to administrator command\n"),
            1u)
      << err;
  EXPECT_EQ(Count(err, "terminating connection"), 1u) << err;
}

}  // namespace
}  // namespace zul
