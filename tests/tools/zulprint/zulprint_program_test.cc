// The program as the module starts it (no arguments, the session's work
// file), with stand-in printer programs, and a job through a private CUPS
// scheduler of the test's own.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/private_cups.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"
#include "tests/tools/zulprint/listing_fixture.h"

extern char** environ;

namespace zul {
namespace {

using testing::AddressListing;
using testing::PrivateCups;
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

// Runs ZULPRINT in `dir`, with no arguments as the module does unless
// `args` are given, with `vars` added to the environment; standard input is
// not a terminal.
ToolRun Zulprint(const TempDir& dir, const std::string& vars = "", const std::string& args = "") {
  return RunTool("env",
                 "ZULROOT='" + dir.path() + "/' ZULTMP='" + dir.path() + "/T3' " + vars +
                     " '" ZUL_ZULPRINT "' " + args + " </dev/null",
                 dir);
}

// `message` with each "@" made the absolute path of the folder `dir`.
std::string InRoot(const TempDir& dir, std::string message) {
  for (size_t at = message.find('@'); at != std::string::npos; at = message.find('@', at)) {
    message.replace(at, 1, dir.path() + "/");
    at += dir.path().size() + 1;
  }
  return message;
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

TEST(ZulprintProgramTest, StartedAsTheModuleDoesTheFileLandsInTheTerminalsWorkFolder) {
  TempDir dir;
  Install(dir, AddressListing("LLISTAT.PDF", 60));
  ToolRun run = Zulprint(dir);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, InRoot(dir, "zulprint: 2 PÀGINES DESADES A @T3/LLISTAT.PDF\n"));
  EXPECT_EQ(ReadFileBytes(dir.Path("T3/LLISTAT.PDF")).substr(0, 5), "%PDF-");
  EXPECT_FALSE(testing::FileExists(dir.Path("LLISTAT.PDF")));

  Install(dir, AddressListing(" llistat.txt ", 3), "SPA");
  run = Zulprint(dir);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, InRoot(dir, "zulprint: 1 PÁGINA GUARDADA EN @T3/llistat.txt\n"));
  EXPECT_NE(ReadFileBytes(dir.Path("T3/llistat.txt")).find("PLAÇA DE L'ÀNGEL, 3"),
            std::string::npos);
}

// Run by hand from a folder of the user's own: a relative output name, and
// a relative work file, are taken there, never in the installation root;
// the message names the file by the folders it is in.
TEST(ZulprintProgramTest, RunByHandARelativeNameIsInTheCurrentFolder) {
  TempDir dir;
  Install(dir, AddressListing("LLISTAT.TXT", 3));
  std::filesystem::create_directories(dir.Path("home/ana"));
  WriteFileBytes(dir.Path("home/ana/feina.tmp"), AddressListing("propi.txt", 60));
  const std::string vars =
      "-C '" + dir.Path("home/ana") + "' ZULROOT='" + dir.path() + "/' ZULTMP='" + dir.Path("T3");
  const struct {
    std::string args, told, file;
  } kCases[] = {
      {"--batch --device listing.pdf", "1 PÀGINA DESADA A @home/ana/listing.pdf",
       "home/ana/listing.pdf"},
      {"--device 'sortida\\Còpia.TXT'", "1 PÀGINA DESADA A @home/ana/sortida/Còpia.TXT",
       "home/ana/sortida/Còpia.TXT"},
      {"feina.tmp", "2 PÀGINES DESADES A @home/ana/propi.txt", "home/ana/propi.txt"},
      // Through "..", the file is named where it is, as a file share shows it.
      {"--batch --device ../llistats/./llistat.pdf", "1 PÀGINA DESADA A @home/llistats/llistat.pdf",
       "home/llistats/llistat.pdf"},
  };
  std::filesystem::create_directories(dir.Path("home/ana/sortida"));
  std::filesystem::create_directories(dir.Path("home/llistats"));
  for (const auto& c : kCases) {
    const ToolRun run =
        RunTool("env", vars + "' '" ZUL_ZULPRINT "' " + c.args + " </dev/null", dir);
    EXPECT_EQ(run.code, 0) << c.args << ": " << run.err;
    EXPECT_EQ(run.err, InRoot(dir, "zulprint: " + c.told + "\n")) << c.args;
    EXPECT_TRUE(testing::FileExists(dir.Path(c.file))) << c.args;
  }
  EXPECT_EQ(testing::ListNames(dir.path()), "LOCALE T3 home");
  EXPECT_EQ(testing::ListNames(dir.Path("T3")), "zulprint.reg zulprint.tmp");
}

// A folder that does not exist is told, in the session's language, before
// anything is written; the program fails, so the pages are not lost unseen.
TEST(ZulprintProgramTest, AMissingFolderIsToldAndNothingIsWritten) {
  const struct {
    std::string language, told;
  } kCases[] = {
      {"CAT", "NO ES DESA @T3/sortida/llistat.txt: NO EXISTEIX LA CARPETA @T3/sortida"},
      {"SPA", "NO SE GUARDA @T3/sortida/llistat.txt: NO EXISTE LA CARPETA @T3/sortida"},
      {"GLG", "NON SE GARDA @T3/sortida/llistat.txt: NON EXISTE O CARTAFOL @T3/sortida"},
      {"OCI", "NON S'ENREGISTRE @T3/sortida/llistat.txt: NON EXISTÍS ETH REPERTÒRI @T3/sortida"},
  };
  for (const auto& c : kCases) {
    TempDir dir;
    Install(dir, AddressListing("sortida/llistat.txt", 3), c.language);
    const ToolRun run = Zulprint(dir);
    EXPECT_EQ(run.code, 1) << c.language;
    EXPECT_EQ(run.err, InRoot(dir, "zulprint: " + c.told + "\n")) << c.language;
    EXPECT_EQ(testing::ListNames(dir.Path("T3")), "NuriTerm.ini zulprint.tmp") << c.language;
    EXPECT_EQ(testing::ListNames(dir.path()), "LOCALE T3") << c.language;
  }
  // A folder that is a file is no folder either.
  TempDir dir;
  Install(dir, AddressListing("/dev/null/llistat.pdf", 3));
  const ToolRun run = Zulprint(dir);
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err,
            "zulprint: NO ES DESA /dev/null/llistat.pdf: NO EXISTEIX LA CARPETA /dev/null\n");
}

// One page and two, saved and sent, read as words in each language.
TEST(ZulprintProgramTest, CountsAgreeWithTheirNumberInEveryLanguage) {
  const struct {
    std::string language, saved_one, saved_two, sent_one, sent_two;
  } kCases[] = {
      {"CAT", "1 PÀGINA DESADA A", "2 PÀGINES DESADES A", "1 PÀGINA ENVIADA A",
       "2 PÀGINES ENVIADES A"},
      {"SPA", "1 PÁGINA GUARDADA EN", "2 PÁGINAS GUARDADAS EN", "1 PÁGINA ENVIADA A",
       "2 PÁGINAS ENVIADAS A"},
      {"GLG", "1 PÁXINA GARDADA EN", "2 PÁXINAS GARDADAS EN", "1 PÁXINA ENVIADA A",
       "2 PÁXINAS ENVIADAS A"},
      {"OCI", "1 PAGINA ENREGISTRADA EN", "2 PAGINES ENREGISTRADES EN", "1 PAGINA MANDADA A",
       "2 PAGINES MANDADES A"},
  };
  for (const auto& c : kCases) {
    TempDir dir;
    const std::string lp = "ZULLP='" + StandInLp(dir, "exit 0") + "'";
    const struct {
      std::string device;
      int communities;
      std::string told;
    } kRuns[] = {
        {"U.TXT", 3, c.saved_one + " @T3/U.TXT"},
        {"DOS.PDF", 60, c.saved_two + " @T3/DOS.PDF"},
        {"OFICINA", 3, c.sent_one + " OFICINA"},
        {"OFICINA", 60, c.sent_two + " OFICINA"},
    };
    for (const auto& r : kRuns) {
      Install(dir, AddressListing(r.device, r.communities), c.language);
      const ToolRun run = Zulprint(dir, lp);
      EXPECT_EQ(run.code, 0) << c.language << " " << r.device << ": " << run.err;
      EXPECT_EQ(run.err, InRoot(dir, "zulprint: " + r.told + "\n")) << c.language;
    }
  }
}

TEST(ZulprintProgramTest, DamageIsToldAndNothingToPrintIsNoFailure) {
  TempDir dir;
  Install(dir, AddressListing("OUT.TXT", 2) + " 300 ,X, 1 \r\nPAGE 0 \r\n 1 ,Y, 1 \r\n 1 ,Z");
  ToolRun run = Zulprint(dir);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err,
            InRoot(dir,
                   "zulprint: 2 PÀGINES DESADES A @T3/OUT.TXT. REGISTRES OMESOS: 3. EL PRIMER, "
                   "A LA LÍNIA 18: COLUMNA FORA DE LÍMITS.\n"));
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

// A listing with no pages (none confirmed, or none to list) reaches no
// device: whatever the device, the user is told in the session's language
// that there is nothing to print, no file is written and lp is not started.
TEST(ZulprintProgramTest, AWorkFileWithNoPagesWritesNothingOnAnyDevice) {
  // (The preview, which needs a terminal, is tried in tmux.)
  for (const std::string device : {"BUIT.PDF", "BUIT.TXT", "PRN", "OFICINA"}) {
    SCOPED_TRACE(device);
    TempDir dir;
    Install(dir, "DEVICE" + device + "\r\n", "SPA");
    const ToolRun run = Zulprint(dir, "ZULLP='" + StandInLp(dir, "exit 0") + "'");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "zulprint: NO HAY NADA QUE IMPRIMIR\n");
    EXPECT_FALSE(testing::FileExists(dir.Path("lp-args"))) << "no printer job";
    EXPECT_FALSE(testing::FileExists(dir.Path("T3/zulprjob.tmp")));
    EXPECT_FALSE(testing::FileExists(dir.Path("BUIT.PDF")));
    EXPECT_FALSE(testing::FileExists(dir.Path("BUIT.TXT")));
  }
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
  EXPECT_EQ(run.err, "zulprint: 1 PÀGINA ENVIADA A " + queue + "\n");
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
  EXPECT_EQ(run.err, "zulprint: 1 PÀGINA ENVIADA A OFICINA\n");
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

// A printer's job is made in the terminal's work folder first: when it
// cannot be, the user is told what is missing, or which file could not be
// made and why, and lp is not started.
TEST(ZulprintProgramTest, AJobThatCannotBePreparedSaysWhatIsMissing) {
  struct Case {
    const char* what;
    std::string vars;  // "@": the installation's folder
    std::string err;
  };
  const std::string unprepared = "zulprint: NO S'HA POGUT PREPARAR LA FEINA D'IMPRESSIÓ: ";
  const std::vector<Case> cases = {
      {"no work folder set", "-u ZULTMP TERM=xterm-256color",
       unprepared + "ZULTMP NO ESTÀ DEFINIDA: HA DE NOMENAR LA CARPETA DE TREBALL DEL TERMINAL\n"},
      {"a work folder that does not exist", "ZULTMP=@T9/",
       unprepared + "NO EXISTEIX LA CARPETA @T9\n"},
      {"a folder where the job's file goes", "ZULTMP=@T3/", unprepared + "@T3/zulprjob.tmp: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Install(dir, "");
    WriteFileBytes(dir.Path("listing.tmp"), AddressListing("", 3));
    std::filesystem::create_directories(dir.Path("T3/zulprjob.tmp"));
    const std::string lp = StandInLp(dir, "exit 0");
    const ToolRun run =
        RunTool("env",
                InRoot(dir, c.vars) + " ZULROOT='" + dir.path() + "/' ZULLP='" + lp +
                    "' '" ZUL_ZULPRINT "' --batch --device Oficina listing.tmp </dev/null",
                dir);
    EXPECT_EQ(run.code, 1);
    const std::string err = InRoot(dir, c.err);
    if (err.back() == '\n') {
      EXPECT_EQ(run.err, err);
    } else {
      // The system's reason follows the file's name.
      EXPECT_EQ(run.err.substr(0, err.size()), err);
      EXPECT_GT(run.err.size(), err.size() + 1) << run.err;
    }
    EXPECT_FALSE(testing::FileExists(dir.Path("lp-args")));
  }
}

// cairo dates every PDF; two renderings of one document differ only there.
std::string WithoutCreationDate(const std::string& pdf) {
  return std::regex_replace(pdf, std::regex(R"(/CreationDate \(D:[^)]*\))"), "");
}

// What a path names, links not followed: S_IFREG, S_IFIFO ... (0: nothing).
mode_t TypeOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// The program's temporary files left anywhere under the installation.
std::string LeftTemporaries(const TempDir& dir) {
  std::string left;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    const std::string name = entry.path().string();
    if (name.ends_with(".zulprint~")) left += name + " ";
  }
  return left;
}

// The reading end of a FIFO, opened before the program starts and drained
// on a thread; with `keep`, it goes away once that many bytes have come.
class FifoReader {
 public:
  explicit FifoReader(const std::string& path, size_t keep = SIZE_MAX)
      : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)), keep_(keep) {
    thread_ = std::thread([this] { Drain(); });
  }
  ~FifoReader() { Finish(); }
  // Everything that came, once the writer is done.
  std::string Finish() {
    finished_ = true;
    if (thread_.joinable()) thread_.join();
    return bytes_;
  }

 private:
  void Drain() {
    char buffer[65536];
    while (fd_ >= 0) {
      pollfd p{fd_, POLLIN, 0};
      ::poll(&p, 1, 20);
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got > 0) {
        bytes_.append(buffer, static_cast<size_t>(got));
        if (bytes_.size() >= keep_) break;
      } else if (finished_) {
        break;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    if (fd_ >= 0) ::close(fd_);
  }

  int fd_;
  size_t keep_;
  std::atomic<bool> finished_{false};
  std::string bytes_;
  std::thread thread_;
};

// A Unix socket bound at `path`, left there.
void MakeSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::close(fd);
}

// Why an existing file that this terminal's print program did not write is
// not replaced.
constexpr char kNotOurs[] =
    "JA EXISTEIX I NO L'HA DESAT AQUEST TERMINAL: ESBORREU-LO O TRIEU UN ALTRE NOM";

// One target of a file output: an installation holding it, and what the
// program run by hand in the installation root must do with it. Paths are
// relative to the root, and "@" in a message stands for the root.
struct Target {
  TempDir dir;
  std::string before;                  // the target's bytes, to find unchanged
  std::unique_ptr<FifoReader> reader;  // the FIFO's reader, when it has one
  std::string mounted;                 // a small file system of the test's own
  std::string Path(const std::string& name) const { return dir.Path(name); }
  ~Target() {
    if (!mounted.empty()) ::umount2(mounted.c_str(), MNT_DETACH);
  }
  // A 64 KiB file system at `path` (root only), taken away with the target.
  void Mount(const std::string& path) {
    std::filesystem::create_directories(path);
    ASSERT_EQ(::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
    mounted = path;
  }

  // A community data file made by the project's data tool from the demo's
  // data (240 communities), at `name`.
  void DataFile(const std::string& name) {
    std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
    const std::string description = "'" ZUL_SOURCE_DIR "/demo/data/FinquesH.ini' ";
    for (const std::string& args :
         {"describe " + description + "FinquesH.xdf", "create FinquesH.xdf '" + Path(name) + "'",
          "import " + description + "'" + Path(name) +
              "' '" ZUL_SOURCE_DIR "/demo/data/FinquesH.csv'"}) {
      const ToolRun run = RunTool(ZUL_ZULDB, args, dir);
      ASSERT_EQ(run.code, 0) << args << ": " << run.err;
    }
    before = ReadFileBytes(Path(name));
    ASSERT_EQ(before.substr(0, 16), std::string("SQLite format 3\0", 16));
  }
  // What the program writes for `communities` on `device` when nothing is
  // in its way: an earlier output.
  std::string Output(const std::string& device, int communities) {
    Install(dir, AddressListing(device, communities));
    const ToolRun run = Zulprint(dir, "", "--batch");
    EXPECT_EQ(run.code, 0) << run.err;
    return ReadFileBytes(Path(device));
  }
};

struct TargetCase {
  std::string name;
  std::string device;  // the DEVICE line
  std::function<void(Target&)> make;
  int code;          // the program's exit status
  std::string told;  // its message
  std::function<void(Target&)> check;
  int communities = 3;
};

// The listing the cases print, as a file where nothing was: what an
// output that was made must hold.
std::string Fresh(Target& t, const std::string& name, int communities = 3) {
  return t.Output(name, communities);
}

void Symlink(const std::string& to, const std::string& at) {
  std::filesystem::create_symlink(to, at);
}

void RunTargetCases(const std::vector<TargetCase>& cases) {
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(c.name);
    Target t;
    c.make(t);
    Install(t.dir, AddressListing(c.device, c.communities));
    // A FIFO nobody reads must not hold the program: it is stopped after a
    // while, and that shows as status 124.
    const ToolRun run = RunTool("env",
                                "ZULROOT='" + t.dir.path() + "/' ZULTMP='" + t.dir.path() +
                                    "/T3' timeout 60 '" ZUL_ZULPRINT "' --batch </dev/null",
                                t.dir);
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_EQ(run.err, "zulprint: " + InRoot(t.dir, c.told) + "\n");
    c.check(t);
    EXPECT_EQ(LeftTemporaries(t.dir), "");
  }
}

TEST(ZulprintTargetTest, ATextDeviceWritesOnlyWhereItMay) {
  const std::string saved = "1 P\xC3\x80GINA DESADA A ";
  const std::string refused = "NO ES DESA ";
  const std::string not_text = ": NO \xC3\x89S UN FITXER DE TEXT";
  std::vector<TargetCase> cases = {
      {"the community data file", "DADES\\FinquesH.dat",
       [](Target& t) { t.DataFile("DADES/FinquesH.dat"); }, 1,
       refused + "@DADES/FinquesH.dat" + not_text,
       [](Target& t) { EXPECT_TRUE(ReadFileBytes(t.Path("DADES/FinquesH.dat")) == t.before); }},
      {"a PDF", "ANTIC.TXT",
       [](Target& t) {
         t.Output("ANTIC.PDF", 3);
         std::filesystem::rename(t.Path("ANTIC.PDF"), t.Path("ANTIC.TXT"));
         t.before = ReadFileBytes(t.Path("ANTIC.TXT"));
       },
       1, refused + "@ANTIC.TXT" + not_text,
       [](Target& t) { EXPECT_TRUE(ReadFileBytes(t.Path("ANTIC.TXT")) == t.before); }},
      {"a text file that is not UTF-8", "NOTES.TXT",
       [](Target& t) {
         t.before =
             "Pla\xE7"
             "a de l'\xC0ngel\r\n";  // Latin-1
         WriteFileBytes(t.Path("NOTES.TXT"), t.before);
       },
       1, refused + "@NOTES.TXT" + not_text,
       [](Target& t) { EXPECT_EQ(ReadFileBytes(t.Path("NOTES.TXT")), t.before); }},
      {"a directory", "CARPETA.TXT",
       [](Target& t) { std::filesystem::create_directory(t.Path("CARPETA.TXT")); }, 1,
       refused + "@CARPETA.TXT: \xC3\x89S UNA CARPETA",
       [](Target& t) {
         EXPECT_EQ(TypeOf(t.Path("CARPETA.TXT")), S_IFDIR);
         EXPECT_EQ(testing::ListNames(t.Path("CARPETA.TXT")), "");
       }},
      {"a FIFO with a reader", "CUA.TXT",
       [](Target& t) {
         ASSERT_EQ(::mkfifo(t.Path("CUA.TXT").c_str(), 0666), 0);
         t.reader = std::make_unique<FifoReader>(t.Path("CUA.TXT"));
       },
       0, saved + "@CUA.TXT",
       [](Target& t) {
         const std::string received = t.reader->Finish();
         EXPECT_EQ(TypeOf(t.Path("CUA.TXT")), S_IFIFO);
         EXPECT_EQ(received, Fresh(t, "REF.TXT"));
       }},
      {"a FIFO nobody reads", "CUA.TXT",
       [](Target& t) { ASSERT_EQ(::mkfifo(t.Path("CUA.TXT").c_str(), 0666), 0); }, 1,
       refused + "@CUA.TXT: NING\xC3\x9A NO EL LLEGEIX",
       [](Target& t) { EXPECT_EQ(TypeOf(t.Path("CUA.TXT")), S_IFIFO); }},
      {"a FIFO whose reader goes away", "CUA.TXT",
       [](Target& t) {
         ASSERT_EQ(::mkfifo(t.Path("CUA.TXT").c_str(), 0666), 0);
         t.reader = std::make_unique<FifoReader>(t.Path("CUA.TXT"), 1);
       },
       1, "NO S'HA POGUT DESAR @CUA.TXT: EL LECTOR HA DEIXAT DE LLEGIR",
       [](Target& t) {
         EXPECT_FALSE(t.reader->Finish().empty());
         EXPECT_EQ(TypeOf(t.Path("CUA.TXT")), S_IFIFO);
       },
       3000},
      {"/dev/null", "/dev/null", [](Target&) {}, 0, saved + "/dev/null",
       [](Target&) {
         struct stat st;
         ASSERT_EQ(::stat("/dev/null", &st), 0);
         EXPECT_TRUE(S_ISCHR(st.st_mode));
         EXPECT_EQ(st.st_rdev, makedev(1, 3));
       }},
      {"an earlier text output", "LLISTAT.TXT", [](Target& t) { t.Output("LLISTAT.TXT", 1500); }, 0,
       saved + "@LLISTAT.TXT",
       [](Target& t) { EXPECT_EQ(ReadFileBytes(t.Path("LLISTAT.TXT")), Fresh(t, "REF.TXT")); }},

      {"a link to an earlier text output", "ENLLAC.TXT",
       [](Target& t) {
         std::filesystem::create_directory(t.Path("ARXIU"));
         t.Output("ARXIU/ANTIC.TXT", 60);
         Symlink("ARXIU/ANTIC.TXT", t.Path("ENLLAC.TXT"));
       },
       0, saved + "@ENLLAC.TXT",
       [](Target& t) {
         EXPECT_EQ(TypeOf(t.Path("ENLLAC.TXT")), S_IFLNK);
         EXPECT_EQ(ReadFileBytes(t.Path("ARXIU/ANTIC.TXT")), Fresh(t, "REF.TXT"));
       }},
      {"a link to the data file", "DADES.TXT",
       [](Target& t) {
         t.DataFile("DADES/FinquesH.dat");
         Symlink("DADES/FinquesH.dat", t.Path("DADES.TXT"));
       },
       1, refused + "@DADES.TXT" + not_text,
       [](Target& t) {
         EXPECT_EQ(TypeOf(t.Path("DADES.TXT")), S_IFLNK);
         EXPECT_TRUE(ReadFileBytes(t.Path("DADES/FinquesH.dat")) == t.before);
       }},
      {"a link that leads nowhere", "PERDUT.TXT",
       [](Target& t) { Symlink("ENLLOC/RES.TXT", t.Path("PERDUT.TXT")); }, 1,
       refused + "@PERDUT.TXT: \xC3\x89S UN ENLLA\xC3\x87 A UN FITXER QUE NO EXISTEIX",
       [](Target& t) {
         EXPECT_EQ(TypeOf(t.Path("PERDUT.TXT")), S_IFLNK);
         EXPECT_FALSE(testing::FileExists(t.Path("ENLLOC")));
       }},
      {"a socket", "SOCOL.TXT", [](Target& t) { MakeSocket(t.Path("SOCOL.TXT")); }, 1,
       refused + "@SOCOL.TXT: NO \xC3\x89S UN FITXER NI UN DISPOSITIU",
       [](Target& t) { EXPECT_EQ(TypeOf(t.Path("SOCOL.TXT")), S_IFSOCK); }},
  };
  // Devices of the test's own where root may make them: one the same as
  // /dev/null, and a disc.
  if (::geteuid() == 0) {
    cases.push_back(
        {"a character device", "DEV\\LP0",
         [](Target& t) {
           std::filesystem::create_directory(t.Path("DEV"));
           ASSERT_EQ(::mknod(t.Path("DEV/LP0").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
         },
         0, saved + "@DEV/LP0", [](Target& t) { EXPECT_EQ(TypeOf(t.Path("DEV/LP0")), S_IFCHR); }});
    // A disc is refused before it is opened.
    cases.push_back({"a block device", "DEV\\DISC",
                     [](Target& t) {
                       std::filesystem::create_directory(t.Path("DEV"));
                       ASSERT_EQ(::mknod(t.Path("DEV/DISC").c_str(), S_IFBLK | 0600, makedev(7, 0)),
                                 0);
                     },
                     1, refused + "@DEV/DISC: NO \xC3\x89S UN FITXER NI UN DISPOSITIU",
                     [](Target& t) { EXPECT_EQ(TypeOf(t.Path("DEV/DISC")), S_IFBLK); }});
  }
  RunTargetCases(cases);
}

TEST(ZulprintTargetTest, APdfDeviceWritesOnlyWhereItMay) {
  const std::string saved = "1 P\xC3\x80GINA DESADA A ";
  const std::string refused = "NO ES DESA ";
  const auto same_pdf = [](Target& t, const std::string& name) {
    EXPECT_EQ(WithoutCreationDate(ReadFileBytes(t.Path(name))),
              WithoutCreationDate(Fresh(t, "REF.PDF")));
  };
  RunTargetCases({
      {"a copy of the community data file", "DADES\\COPIA.PDF",
       [](Target& t) { t.DataFile("DADES/COPIA.PDF"); }, 1,
       refused + "@DADES/COPIA.PDF: NO \xC3\x89S UN PDF",
       [](Target& t) { EXPECT_TRUE(ReadFileBytes(t.Path("DADES/COPIA.PDF")) == t.before); }},
      {"a text output", "LLISTAT.PDF",
       [](Target& t) {
         t.Output("LLISTAT.TXT", 60);
         std::filesystem::rename(t.Path("LLISTAT.TXT"), t.Path("LLISTAT.PDF"));
         t.before = ReadFileBytes(t.Path("LLISTAT.PDF"));
       },
       1, refused + "@LLISTAT.PDF: NO \xC3\x89S UN PDF",
       [](Target& t) { EXPECT_EQ(ReadFileBytes(t.Path("LLISTAT.PDF")), t.before); }},
      {"a directory", "CARPETA.PDF",
       [](Target& t) { std::filesystem::create_directory(t.Path("CARPETA.PDF")); }, 1,
       refused + "@CARPETA.PDF: \xC3\x89S UNA CARPETA",
       [](Target& t) { EXPECT_EQ(TypeOf(t.Path("CARPETA.PDF")), S_IFDIR); }},
      {"a FIFO with a reader", "CUA.PDF",
       [](Target& t) {
         ASSERT_EQ(::mkfifo(t.Path("CUA.PDF").c_str(), 0666), 0);
         t.reader = std::make_unique<FifoReader>(t.Path("CUA.PDF"));
       },
       0, saved + "@CUA.PDF",
       [](Target& t) {
         const std::string received = t.reader->Finish();
         EXPECT_EQ(TypeOf(t.Path("CUA.PDF")), S_IFIFO);
         EXPECT_EQ(WithoutCreationDate(received), WithoutCreationDate(Fresh(t, "REF.PDF")));
       }},
      {"a FIFO nobody reads", "CUA.PDF",
       [](Target& t) { ASSERT_EQ(::mkfifo(t.Path("CUA.PDF").c_str(), 0666), 0); }, 1,
       refused + "@CUA.PDF: NING\xC3\x9A NO EL LLEGEIX",
       [](Target& t) { EXPECT_EQ(TypeOf(t.Path("CUA.PDF")), S_IFIFO); }},
      {"a link to /dev/null", "NUL.PDF", [](Target& t) { Symlink("/dev/null", t.Path("NUL.PDF")); },
       0, saved + "@NUL.PDF",
       [](Target& t) {
         EXPECT_EQ(TypeOf(t.Path("NUL.PDF")), S_IFLNK);
         EXPECT_EQ(TypeOf("/dev/null"), S_IFCHR);
       }},
      {"an earlier PDF", "LLISTAT.PDF", [](Target& t) { t.Output("LLISTAT.PDF", 60); }, 0,
       saved + "@LLISTAT.PDF", [&](Target& t) { same_pdf(t, "LLISTAT.PDF"); }},
      {"an empty file", "BUIT.PDF", [](Target& t) { WriteFileBytes(t.Path("BUIT.PDF"), ""); }, 1,
       refused + "@BUIT.PDF: " + kNotOurs,
       [&](Target& t) { EXPECT_EQ(ReadFileBytes(t.Path("BUIT.PDF")), ""); }},
      {"a link to an earlier PDF", "ENLLAC.PDF",
       [](Target& t) {
         std::filesystem::create_directory(t.Path("ARXIU"));
         t.Output("ARXIU/ANTIC.PDF", 60);
         Symlink("ARXIU/ANTIC.PDF", t.Path("ENLLAC.PDF"));
       },
       0, saved + "@ENLLAC.PDF",
       [&](Target& t) {
         EXPECT_EQ(TypeOf(t.Path("ENLLAC.PDF")), S_IFLNK);
         same_pdf(t, "ARXIU/ANTIC.PDF");
       }},
  });
}

// A file already there is replaced only when this terminal's print program
// wrote it, as it wrote it: any other, however much it looks like an
// output (the terminal's settings, a user's notes, an empty file, an output
// changed since), is refused in batch, where there is no one to ask. A
// link is followed only when it is the user's own (or root's), and nothing
// planted at a temporary file's name is written through.
TEST(ZulprintTargetTest, OnlyItsOwnOutputsAreReplaced) {
  const std::string saved = "1 P\xC3\x80GINA DESADA A ";
  const std::string not_ours = std::string(": ") + kNotOurs;
  const auto unchanged = [](const std::string& name) {
    return [name](Target& t) { EXPECT_EQ(ReadFileBytes(t.Path(name)), t.before) << name; };
  };
  std::vector<TargetCase> cases = {
      {"the terminal's settings file", "T3\\NuriTerm.ini",
       [](Target& t) {
         t.before = "[Sistema]\r\nSortida=T3\\NuriTerm.ini\r\n";
         std::filesystem::create_directories(t.Path("T3"));
         WriteFileBytes(t.Path("T3/NuriTerm.ini"), t.before);
       },
       1, "NO ES DESA @T3/NuriTerm.ini" + not_ours, unchanged("T3/NuriTerm.ini")},
      {"a user's notes", "NOTES.TXT",
       [](Target& t) {
         t.before = "Junta del 3 de mar\xC3\xA7\n";
         WriteFileBytes(t.Path("NOTES.TXT"), t.before);
       },
       1, "NO ES DESA @NOTES.TXT" + not_ours, unchanged("NOTES.TXT")},
      {"an empty file", "BUIT.TXT", [](Target& t) { WriteFileBytes(t.Path("BUIT.TXT"), ""); }, 1,
       "NO ES DESA @BUIT.TXT" + not_ours, unchanged("BUIT.TXT")},
      {"an earlier output changed since", "LLISTAT.TXT",
       [](Target& t) {
         t.before = t.Output("LLISTAT.TXT", 3) + "afegit\n";
         WriteFileBytes(t.Path("LLISTAT.TXT"), t.before);
       },
       1, "NO ES DESA @LLISTAT.TXT" + not_ours, unchanged("LLISTAT.TXT")},
      {"a link planted at the temporary file's former name", "LLISTAT.TXT",
       [](Target& t) {
         t.Output("LLISTAT.TXT", 1);
         t.before = "export PATH\n";
         WriteFileBytes(t.Path("T3/perfil"), t.before);
         Symlink(t.Path("T3/perfil"), t.Path("LLISTAT.TXT.zulprint~"));
       },
       0, saved + "@LLISTAT.TXT",
       [](Target& t) {
         EXPECT_EQ(ReadFileBytes(t.Path("T3/perfil")), t.before);
         EXPECT_EQ(TypeOf(t.Path("LLISTAT.TXT")), S_IFREG);
         EXPECT_EQ(ReadFileBytes(t.Path("LLISTAT.TXT")), Fresh(t, "REF.TXT"));
         EXPECT_EQ(TypeOf(t.Path("LLISTAT.TXT.zulprint~")), S_IFLNK);
         std::filesystem::remove(t.Path("LLISTAT.TXT.zulprint~"));
       }},
  };
  // Root makes a link that another user owns.
  if (::geteuid() == 0) {
    cases.push_back({"a link of another user", "LLISTAT.TXT",
                     [](Target& t) {
                       std::filesystem::create_directory(t.Path("ARXIU"));
                       t.before = t.Output("ARXIU/ANTIC.TXT", 1);
                       Symlink("ARXIU/ANTIC.TXT", t.Path("LLISTAT.TXT"));
                       ASSERT_EQ(::lchown(t.Path("LLISTAT.TXT").c_str(), 4242, 4242), 0);
                     },
                     1, "NO ES DESA @LLISTAT.TXT: \xC3\x89S UN ENLLA\xC3\x87 D'UN ALTRE USUARI",
                     [](Target& t) {
                       EXPECT_EQ(TypeOf(t.Path("LLISTAT.TXT")), S_IFLNK);
                       EXPECT_EQ(ReadFileBytes(t.Path("ARXIU/ANTIC.TXT")), t.before);
                     }});
  }
  RunTargetCases(cases);
}

// Without a name the user typed (the DEVICE line is the terminal's
// settings, which other members may change), the program writes only in
// the user's own folders and never a dot file; --device, typed by the
// user, may name either.
TEST(ZulprintTargetTest, DotFilesAndOtherUsersFoldersOnlyByATypedName) {
  if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user takes root to make";
  TempDir dir;
  TempDir other;  // outside the installation and the home
  ASSERT_EQ(::chown(other.path().c_str(), 4242, 4242), 0);
  const std::string outside = other.Path("SORTIDA.TXT");
  const struct {
    std::string device, args;
    int code;
    std::string told;
  } kCases[] = {
      {".perfil", "", 1, "NO ES DESA @.perfil: \xC3\x89S UN FITXER OCULT: TRIEU UN ALTRE NOM"},
      {outside, "", 1,
       "NO ES DESA " + outside + ": \xC3\x89S FORA DE LES VOSTRES CARPETES: TRIEU UN ALTRE NOM"},
      {"", "--device .perfil", 0, "1 P\xC3\x80GINA DESADA A @.perfil"},
      {"", "--device '" + outside + "'", 0, "1 P\xC3\x80GINA DESADA A " + outside},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.device + c.args);
    const bool made = c.code == 0;
    Install(dir, AddressListing(c.device, 1));
    const ToolRun run = Zulprint(dir, "HOME=/nonexistent", "--batch " + c.args);
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_EQ(run.err, "zulprint: " + InRoot(dir, c.told) + "\n");
    EXPECT_EQ(testing::FileExists(dir.Path(".perfil")) || testing::FileExists(outside), made);
    std::filesystem::remove(dir.Path(".perfil"));
    std::filesystem::remove(outside);
  }
}

// A write that fails is told with the reason of the write (not of a later
// call), naming the file; the program fails, the target stays as it was
// and no temporary file is left.
constexpr char kNoSpace[] = "No space left on device";

TEST(ZulprintTargetTest, AFullDeviceIsToldWithItsReason) {
  const std::string failed = "NO S'HA POGUT DESAR ";
  RunTargetCases({
      {"text to /dev/full", "/dev/full", [](Target&) {}, 1, failed + "/dev/full: " + kNoSpace,
       [](Target&) {}},
      {"a PDF to /dev/full", "PLE.PDF", [](Target& t) { Symlink("/dev/full", t.Path("PLE.PDF")); },
       1, failed + "@PLE.PDF: " + kNoSpace,
       [](Target& t) { EXPECT_EQ(TypeOf(t.Path("PLE.PDF")), S_IFLNK); }},
  });
}

// A file system of 64 KiB, holding an earlier output, that a long listing
// does not fit in.
TEST(ZulprintTargetTest, AFullFileSystemIsToldWithItsReason) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system takes root";
  std::vector<TargetCase> cases;
  for (const std::string name : {"PLE/LLISTAT.TXT", "PLE/LLISTAT.PDF"}) {
    cases.push_back({name, name,
                     [name](Target& t) {
                       t.Mount(t.Path("PLE"));
                       t.before = t.Output(name, 1);
                       ASSERT_NE(t.before.substr(0, 1), "<");
                     },
                     1, "NO S'HA POGUT DESAR @" + name + ": " + kNoSpace,
                     [name](Target& t) { EXPECT_EQ(ReadFileBytes(t.Path(name)), t.before); },
                     3000});
  }
  RunTargetCases(cases);
}

// Every refusal in the session's language.
TEST(ZulprintTargetTest, RefusalsAreToldInTheSessionsLanguage) {
  struct Told {
    std::string language, not_text, not_pdf, directory, no_reader, nowhere, other, not_ours, hidden;
  };
  const std::vector<Told> languages = {
      {"CAT", "NO ES DESA @D.TXT: NO \xC3\x89S UN FITXER DE TEXT",
       "NO ES DESA @D.PDF: NO \xC3\x89S UN PDF", "NO ES DESA @C.TXT: \xC3\x89S UNA CARPETA",
       "NO ES DESA @F.TXT: NING\xC3\x9A NO EL LLEGEIX",
       "NO ES DESA @L.TXT: \xC3\x89S UN ENLLA\xC3\x87 A UN FITXER QUE NO EXISTEIX",
       "NO ES DESA @S.TXT: NO \xC3\x89S UN FITXER NI UN DISPOSITIU",
       std::string("NO ES DESA @N.TXT: ") + kNotOurs,
       "NO ES DESA @.N.TXT: \xC3\x89S UN FITXER OCULT: TRIEU UN ALTRE NOM"},
      {"SPA", "NO SE GUARDA @D.TXT: NO ES UN FICHERO DE TEXTO", "NO SE GUARDA @D.PDF: NO ES UN PDF",
       "NO SE GUARDA @C.TXT: ES UNA CARPETA", "NO SE GUARDA @F.TXT: NADIE LO LEE",
       "NO SE GUARDA @L.TXT: ES UN ENLACE A UN FICHERO QUE NO EXISTE",
       "NO SE GUARDA @S.TXT: NO ES UN FICHERO NI UN DISPOSITIVO",
       "NO SE GUARDA @N.TXT: YA EXISTE Y NO LO GUARD\xC3\x93 ESTE TERMINAL: B\xC3\x93RRELO O "
       "ELIJA OTRO NOMBRE",
       "NO SE GUARDA @.N.TXT: ES UN FICHERO OCULTO: ELIJA OTRO NOMBRE"},
      {"GLG", "NON SE GARDA @D.TXT: NON \xC3\x89 UN FICHEIRO DE TEXTO",
       "NON SE GARDA @D.PDF: NON \xC3\x89 UN PDF", "NON SE GARDA @C.TXT: \xC3\x89 UN CARTAFOL",
       "NON SE GARDA @F.TXT: NINGU\xC3\x89N O LE",
       "NON SE GARDA @L.TXT: \xC3\x89 UNHA LIGAZ\xC3\x93N A UN FICHEIRO QUE NON EXISTE",
       "NON SE GARDA @S.TXT: NON \xC3\x89 UN FICHEIRO NIN UN DISPOSITIVO",
       "NON SE GARDA @N.TXT: XA EXISTE E NON O GARDOU ESTE TERMINAL: B\xC3\x93RREO OU ESCOLLA "
       "OUTRO NOME",
       "NON SE GARDA @.N.TXT: \xC3\x89 UN FICHEIRO OCULTO: ESCOLLA OUTRO NOME"},
      {"OCI", "NON S'ENREGISTRE @D.TXT: NON EI UN FICH\xC3\x88R DE T\xC3\x88XTE",
       "NON S'ENREGISTRE @D.PDF: NON EI UN PDF", "NON S'ENREGISTRE @C.TXT: EI UN REPERT\xC3\x92RI",
       "NON S'ENREGISTRE @F.TXT: NON A CAP LECTOR",
       "NON S'ENREGISTRE @L.TXT: EI UN LIGAM TA UN FICH\xC3\x88R QUE NON EXIST\xC3\x8DS",
       "NON S'ENREGISTRE @S.TXT: NON EI UN FICH\xC3\x88R NI UN DISPOSITIU",
       "NON S'ENREGISTRE @N.TXT: JA EXIST\xC3\x8DS E NON L'A ENREGISTRAT AGUESTI TERMINAU: "
       "ESCAFATZ-LO O METETZ UN AUTE NOM",
       "NON S'ENREGISTRE @.N.TXT: EI UN FICH\xC3\x88R AMAGAT: METETZ UN AUTE NOM"},
  };
  for (const Told& told : languages) {
    SCOPED_TRACE(told.language);
    Target t;
    t.DataFile("D.TXT");
    std::filesystem::copy_file(t.Path("D.TXT"), t.Path("D.PDF"));
    std::filesystem::create_directory(t.Path("C.TXT"));
    ASSERT_EQ(::mkfifo(t.Path("F.TXT").c_str(), 0666), 0);
    Symlink("ENLLOC.TXT", t.Path("L.TXT"));
    MakeSocket(t.Path("S.TXT"));
    WriteFileBytes(t.Path("N.TXT"), "Notes\n");
    const std::vector<std::pair<std::string, std::string>> runs = {
        {"D.TXT", told.not_text},  {"D.PDF", told.not_pdf}, {"C.TXT", told.directory},
        {"F.TXT", told.no_reader}, {"L.TXT", told.nowhere}, {"S.TXT", told.other},
        {"N.TXT", told.not_ours},  {".N.TXT", told.hidden}};
    for (const auto& [device, message] : runs) {
      Install(t.dir, AddressListing(device, 3), told.language);
      const ToolRun run = Zulprint(t.dir, "", "--batch");
      EXPECT_EQ(run.code, 1);
      EXPECT_EQ(run.err, "zulprint: " + InRoot(t.dir, message) + "\n");
    }
  }
}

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

  // The same document as a PDF file in the work folder, for comparison.
  Install(dir, AddressListing("SAME.PDF", 60));
  ASSERT_EQ(Zulprint(dir).code, 0);
  EXPECT_EQ(WithoutCreationDate(received),
            WithoutCreationDate(ReadFileBytes(dir.Path("T3/SAME.PDF"))));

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
