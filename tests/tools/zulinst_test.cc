// zulinst run as an office would: the tree it makes, checked against what
// the other tools make of the same shipped sources; existing files kept byte
// for byte; bad command lines and bad shipped data refused before anything
// is written.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace zul {
namespace {

using testing::FileExists;
using testing::ListNames;
using testing::ReadFileBytes;
using testing::RunTool;
using testing::TempDir;
using testing::ToolRun;
using testing::WriteFileBytes;

const std::string kSource = ZUL_SOURCE_DIR;
const std::string kPrintProgram = std::string(" --print-program '") + ZUL_ZULPRINT + "'";

ToolRun Zulinst(const std::string& args, const TempDir& dir) {
  return RunTool(ZUL_ZULINST, args, dir);
}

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

  EXPECT_EQ(ListNames(root), "AJUDA BIN DADES FORMS LOCALE Nuri.ini ddf");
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
      {"OFICINA", "", ""},
      {"MY PRINTER", "", "not a printer name CUPS accepts"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.device + (c.folder.empty() ? "" : " with " + c.folder));
    TempDir dir;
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
      {"", 2, "root or terminal expected"},
      {"install x", 2, "\"install\": root or terminal expected"},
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

}  // namespace
}  // namespace zul
