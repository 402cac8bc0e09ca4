// The program as the module starts it (no arguments, the session's work
// file), with stand-in printer programs, and a job through a private CUPS
// scheduler of the test's own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"
#include "tests/zulprint/listing_fixture.h"

extern char** environ;

namespace zul {
namespace {

using testing::AddressListing;
using testing::ReadFileBytes;
using testing::RunTool;
using testing::TempDir;
using testing::ToolRun;
using testing::WriteFileBytes;

// An installation in `dir`: root dir/, terminal work directory dir/T3/
// holding `work_file` as zulprint.tmp.
void Install(const TempDir& dir, const std::string& work_file, const std::string& language = "") {
  std::filesystem::create_directories(dir.Path("T3"));
  std::filesystem::create_directories(dir.Path("LOCALE"));
  std::filesystem::copy_file(ZUL_SOURCE_DIR "/demo/template/NURI/LOCALE/ZULPRINT.LNG",
                             dir.Path("LOCALE/ZULPRINT.LNG"),
                             std::filesystem::copy_options::overwrite_existing);
  WriteFileBytes(dir.Path("T3/zulprint.tmp"), work_file);
  if (!language.empty()) {
    WriteFileBytes(dir.Path("T3/NuriTerm.ini"), "[Sistema]\r\nIdioma=" + language + "\r\n");
  }
}

// Runs ZULPRINT with no arguments, as the module does, with `vars` added
// to the environment; standard input is not a terminal.
ToolRun Zulprint(const TempDir& dir, const std::string& vars = "") {
  return RunTool("env",
                 "ZULROOT='" + dir.path() + "/' ZULTMP='" + dir.path() + "/T3' " + vars +
                     " '" ZUL_ZULPRINT "' </dev/null",
                 dir);
}

// A stand-in lp: records its arguments, one a line, keeps a copy of the
// file it was given, and answers as `answer` says.
std::string StandInLp(const TempDir& dir, const std::string& answer) {
  const std::string path = dir.Path("fake-lp");
  WriteFileBytes(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                           dir.Path("lp-args") + "'; done\n" +
                           "for a in \"$@\"; do f=\"$a\"; done\n" + "cp \"$f\" '" +
                           dir.Path("lp-file") + "'\n" + answer + "\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

TEST(ZulprintProgramTest, WithoutArgumentsItPrintsTheSessionsWorkFileToItsDevice) {
  TempDir dir;
  Install(dir, AddressListing("LLISTAT.PDF", 60));
  ToolRun run = Zulprint(dir);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "zulprint: 2 PÀGINES DESADES A LLISTAT.PDF\n");
  // Relative to the installation root, as the module's own paths.
  EXPECT_EQ(ReadFileBytes(dir.Path("LLISTAT.PDF")).substr(0, 5), "%PDF-");

  Install(dir, AddressListing(" llistat.txt ", 3), "SPA");
  run = Zulprint(dir);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "zulprint: 1 PÁGINAS GUARDADAS EN llistat.txt\n");
  EXPECT_NE(ReadFileBytes(dir.Path("llistat.txt")).find("PLAÇA DE L'ÀNGEL, 3"), std::string::npos);
}

TEST(ZulprintProgramTest, DamageIsToldAndNothingToPrintIsNoFailure) {
  TempDir dir;
  Install(dir, AddressListing("OUT.TXT", 2) + " 300 ,X, 1 \r\nPAGE 0 \r\n 1 ,Y, 1 \r\n 1 ,Z");
  ToolRun run = Zulprint(dir);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err,
            "zulprint: 2 PÀGINES DESADES A OUT.TXT. REGISTRES OMESOS: 3. EL PRIMER, A LA LÍNIA "
            "18: COLUMNA FORA DE LÍMITS.\n");
  Install(dir, "DEVICE OUT.TXT\r\n");  // the module with 0 copies
  run = Zulprint(dir);
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.err, "zulprint: NO HI HA RES PER IMPRIMIR\n");
  std::filesystem::remove(dir.Path("T3/zulprint.tmp"));
  run = Zulprint(dir);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("NO ES POT LLEGIR EL FITXER D'IMPRESSIÓ"), std::string::npos) << run.err;
  run = RunTool(ZUL_ZULPRINT, "--bad-option </dev/null", dir);
  EXPECT_EQ(run.code, 2);
}

TEST(ZulprintProgramTest, PrintersGetAPdfThroughLpsArgumentListNeverAShell) {
  TempDir dir;
  // A name CUPS would refuse is told, and lp is not started.
  Install(dir, AddressListing("MY PRINTER", 3));
  ToolRun run = Zulprint(dir, "ZULLP='" + StandInLp(dir, "exit 0") + "'");
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "zulprint: NOM D'IMPRESSORA NO VÀLID: MY PRINTER\n");
  EXPECT_FALSE(testing::FileExists(dir.Path("lp-args")));

  // The device text holds shell syntax: it must reach lp as one argument.
  const std::string queue = "Q$(touch${IFS}pwned);x";
  Install(dir, AddressListing(queue, 3));
  run = Zulprint(dir, "ZULLP='" + StandInLp(dir, "exit 0") + "'");
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "zulprint: 1 PÀGINES ENVIADES A " + queue + "\n");
  EXPECT_FALSE(testing::FileExists(dir.Path("pwned")));
  EXPECT_EQ(ReadFileBytes(dir.Path("lp-args")),
            "-d\n" + queue + "\n-t\nLLISTAT D'ADRECES D'HORITZONTAL\n-o\nmedia=A4\n--\n" +
                dir.path() + "/T3/zulprjob.tmp\n");
  EXPECT_EQ(ReadFileBytes(dir.Path("lp-file")).substr(0, 5), "%PDF-");
  EXPECT_FALSE(testing::FileExists(dir.Path("T3/zulprjob.tmp")));

  // The classic printer names go to the default queue lpstat names.
  std::filesystem::remove(dir.Path("lp-args"));
  Install(dir, AddressListing("LPT1", 3));
  const std::string lpstat = dir.Path("fake-lpstat");
  WriteFileBytes(lpstat, "#!/bin/sh\necho 'system default destination: OFICINA'\n");
  ::chmod(lpstat.c_str(), 0755);
  run = Zulprint(dir, "ZULLP='" + StandInLp(dir, "exit 0") + "' ZULLPSTAT='" + lpstat + "'");
  EXPECT_EQ(run.err, "zulprint: 1 PÀGINES ENVIADES A OFICINA\n");
  EXPECT_EQ(ReadFileBytes(dir.Path("lp-args")).substr(0, 11), "-d\nOFICINA\n");

  // lp's refusal is told as lp said it.
  Install(dir, AddressListing("NOHIES", 3), "SPA");
  run = Zulprint(dir, "ZULLP='" +
                          StandInLp(dir,
                                    "echo 'lp: Error - The printer or class does not "
                                    "exist.' >&2; exit 1") +
                          "'");
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err,
            "zulprint: NO SE HA PODIDO IMPRIMIR EN NOHIES: lp: Error - The printer or class does "
            "not exist.\n");
}

// A private CUPS scheduler: its own configuration and spool folders in a
// temporary directory, listening only on a Unix socket there, never the
// machine's scheduler. It runs as root here (CI's user); cupsd then runs
// the socket backend as "lp", which must be able to read the spool folder. The queue is raw
// (-m raw): CUPS passes the PDF to the backend unfiltered, so the bytes
// that arrive are the file lp was given. (A raw queue with a file: device
// writes nothing by CUPS's design, hence the socket device.)
class PrivateCups {
 public:
  explicit PrivateCups(const TempDir& dir) : root_(dir.Path("cups")) {
    // The backend runs as "lp" and must reach the spooled file: the test's
    // private directory (mode 700) is opened to others for the run.
    ::chmod(dir.path().c_str(), 0755);
    for (const char* sub : {"", "/spool", "/cache", "/state", "/log", "/tmp", "/ppd"}) {
      std::filesystem::create_directories(root_ + sub);
    }
    socket_ = root_ + "/cups.sock";
    WriteFileBytes(root_ + "/cupsd.conf",
                   "Listen " + socket_ +
                       "\nBrowsing Off\nWebInterface No\nDefaultAuthType None\n"
                       "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                       "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                       "</Policy>\n");
    WriteFileBytes(root_ + "/cups-files.conf",
                   "ServerRoot " + root_ + "\nRequestRoot " + root_ + "/spool\nCacheDir " + root_ +
                       "/cache\nStateDir " + root_ + "/state\nTempDir " + root_ +
                       "/tmp\nErrorLog " + root_ + "/log/error_log\nAccessLog " + root_ +
                       "/log/access_log\nPageLog " + root_ +
                       "/log/page_log\n"
                       "Sandboxing Relaxed\n");
    const std::string conf = root_ + "/cupsd.conf", files = root_ + "/cups-files.conf";
    const char* argv[] = {"/usr/sbin/cupsd", "-f",   "-c", conf.c_str(), "-s",
                          files.c_str(),     nullptr};
    if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      pid_ = -1;
      return;
    }
    for (int i = 0; i < 200 && !testing::FileExists(socket_); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~PrivateCups() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status;
      ::waitpid(pid_, &status, 0);
    }
  }
  bool Running() const { return pid_ > 0 && testing::FileExists(socket_); }
  const std::string& socket() const { return socket_; }
  std::string ErrorLog() const { return ReadFileBytes(root_ + "/log/error_log"); }

 private:
  std::string root_;
  std::string socket_;
  pid_t pid_ = -1;
};

// A listening TCP socket on a free loopback port: the printer.
class LoopbackPrinter {
 public:
  LoopbackPrinter() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(fd_, 4);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackPrinter() { ::close(fd_); }
  int port() const { return port_; }

  // The bytes of the next job, read to the end; "" after `seconds`.
  std::string Receive(int seconds) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, seconds * 1000) <= 0) return "";
    const int connection = ::accept(fd_, nullptr, nullptr);
    std::string bytes;
    char buffer[65536];
    for (;;) {
      pollfd c{connection, POLLIN, 0};
      if (::poll(&c, 1, seconds * 1000) <= 0) break;
      const ssize_t got = ::read(connection, buffer, sizeof buffer);
      if (got <= 0) break;
      bytes.append(buffer, static_cast<size_t>(got));
    }
    ::close(connection);
    return bytes;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// cairo dates every PDF; two renderings of one document differ only there.
std::string WithoutCreationDate(const std::string& pdf) {
  return std::regex_replace(pdf, std::regex(R"(/CreationDate \(D:[^)]*\))"), "");
}

TEST(ZulprintCupsTest, AJobReachesAPrivateSchedulerAndArrivesAsThePdf) {
  TempDir dir;
  PrivateCups cups(dir);
  ASSERT_TRUE(cups.Running()) << "cupsd did not start: " << cups.ErrorLog();
  LoopbackPrinter printer;
  const std::string server = "CUPS_SERVER='" + cups.socket() + "'";
  ToolRun admin = RunTool("lpadmin",
                          "-h '" + cups.socket() + "' -p ZULTEST -E -v socket://127.0.0.1:" +
                              std::to_string(printer.port()) + " -m raw -o printer-is-shared=false",
                          dir);
  ASSERT_EQ(admin.code, 0) << admin.err;
  ASSERT_EQ(RunTool("lpadmin", "-h '" + cups.socket() + "' -d ZULTEST", dir).code, 0);

  // "PRN": the default queue, named by the real lpstat, printed by the real lp.
  const std::string listing = AddressListing("PRN", 60);
  Install(dir, listing);
  ToolRun run = Zulprint(dir, server);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "zulprint: 2 PÀGINES ENVIADES A ZULTEST\n");
  const std::string received = printer.Receive(60);
  ASSERT_FALSE(received.empty()) << cups.ErrorLog().substr(0, 20000);

  // The same document as a PDF file, for comparison.
  Install(dir, AddressListing("SAME.PDF", 60));
  ASSERT_EQ(Zulprint(dir).code, 0);
  EXPECT_EQ(WithoutCreationDate(received),
            WithoutCreationDate(ReadFileBytes(dir.Path("SAME.PDF"))));

  // A queue the scheduler does not have: lp's own message.
  Install(dir, AddressListing("NOSUCHQUEUE", 3));
  run = Zulprint(dir, server);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("NO S'HA POGUT IMPRIMIR A NOSUCHQUEUE: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("lp: Error - The printer or class does not exist."), std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace zul
