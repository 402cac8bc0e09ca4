/*
 * Runs zulini's get, set, encoding and convert commands on settings files in a temporary
 * directory. Files are stored in code page 850 with CRLF line ends, while the command line and the
 * output are UTF-8. File, section and key names match in any case. Empty values remove keys, an
 * empty key removes a section, and an empty section removes every section. Exit code 1 means a
 * value is not found or is empty, and 2 means a refusal or a failure; either way nothing is
 * changed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace zul {
namespace {

using testing::ReadFileBytes;
using testing::RunTool;
using testing::TempDir;
using testing::ToolRun;
using testing::WriteFileBytes;

ToolRun Zulini(const std::string& args, const TempDir& dir) {
  return RunTool(ZUL_ZULINI, args, dir);
}

TEST(ZuliniTest, GetAndSetConvertBetweenUtf8AndCodePage850) {
  TempDir dir;
  // The file does not exist yet, so set makes it with its section. Each accented character is
  // written as one code page 850 byte.
  ToolRun run = Zulini("set Nuri.ini Usuari Empresa 'Finques Ça Mà'", dir);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(ReadFileBytes(dir.Path("Nuri.ini")),
            "[Usuari]\r\nEmpresa=Finques \x80"
            "a M\x85\r\n");
  // Names differ in case from those set: "NURI.INI", "usuari" and "EMPRESA" still find the value.
  run = Zulini("get NURI.INI usuari EMPRESA", dir);
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out, "Finques Ça Mà\n");
}

TEST(ZuliniTest, EmptyValuesAndRemovals) {
  TempDir dir;
  WriteFileBytes(dir.Path("s.ini"), "; c\r\n[A]\r\nk=1\r\nj=\r\n[B]\r\nm=2\r\n");
  // A key that is present but empty answers like a missing one, with code 1.
  EXPECT_EQ(Zulini("get s.ini A j", dir).code, 1);
  EXPECT_EQ(Zulini("get s.ini A none", dir).out, "");
  EXPECT_EQ(Zulini("get missing.ini A k", dir).code, 1);
  // An empty value removes the key k. The comment and the other lines stay byte for byte.
  EXPECT_EQ(Zulini("set s.ini A k ''", dir).code, 0);
  EXPECT_EQ(ReadFileBytes(dir.Path("s.ini")), "; c\r\n[A]\r\nj=\r\n[B]\r\nm=2\r\n");
  // An empty key removes section B with all its keys.
  EXPECT_EQ(Zulini("set s.ini B '' ''", dir).code, 0);
  EXPECT_EQ(ReadFileBytes(dir.Path("s.ini")), "; c\r\n[A]\r\nj=\r\n");
  // An empty section removes every section, leaving only the comment lines before the first one.
  EXPECT_EQ(Zulini("set s.ini '' x y", dir).code, 0);
  EXPECT_EQ(ReadFileBytes(dir.Path("s.ini")), "; c\r\n");
}

TEST(ZuliniTest, FailuresAndRefusalsNameTheFileAndChangeNothing) {
  TempDir dir;
  WriteFileBytes(dir.Path("s.ini"), "[A]\r\n");
  // The euro sign has no code page 850 byte, so set refuses with code 2.
  ToolRun run = Zulini("set s.ini A k 'price 5€'", dir);
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.err.find("code page 850"), std::string::npos) << run.err;
  run = Zulini("set nodir/s.ini A k v", dir);
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.err.find("nodir/s.ini"), std::string::npos) << run.err;
  // A failed write is told on exactly one line that names the path.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
  // A value holding a line end is refused. The file stays as it was and no temporary file is left
  // beside it.
  run = Zulini("set s.ini A k \"$(printf 'a\\nb')\"", dir);
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(ReadFileBytes(dir.Path("s.ini")), "[A]\r\n");
  EXPECT_EQ(testing::ListNames(dir.path()), "s.ini");
}

// The company's name heads every page beside the page number: a name that
// would run into it is refused, and one that fits is written.
TEST(ZuliniTest, ACompanyNameLongerThanThePageHeaderHoldsIsRefused) {
  TempDir dir;
  WriteFileBytes(dir.Path("Nuri.ini"), "[Empresa]\r\nNom=Old\r\n");
  // 83 letters plus "À" make 84 characters but 85 bytes. The limit counts characters, and the
  // refusal leaves the file unchanged.
  const std::string fits(83, 'F');
  ToolRun run = Zulini("set Nuri.ini empresa NOM '" + fits + "\xC3\x80'", dir);
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.err,
            "zulini: the company name has 84 characters; the page header has room for 83\n");
  EXPECT_EQ(ReadFileBytes(dir.Path("Nuri.ini")), "[Empresa]\r\nNom=Old\r\n");
  // The same 83 letters with two spaces on each side are accepted, so the spaces are not counted.
  // Section and key are again matched in any case.
  run = Zulini("set Nuri.ini Empresa Nom '  " + fits + "  '", dir);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(ReadFileBytes(dir.Path("Nuri.ini")).find(fits), std::string::npos);
}

// A settings file an editor saved as UTF-8: zulini reads it right, tells
// its encoding, and converts it in place keeping its rights.
TEST(ZuliniTest, AFileSavedAsUtf8IsReadToldAndConverted) {
  TempDir dir;
  const std::string utf8 =
      "; Configuraci\xC3\xB3 de l'oficina\r\n[Empresa]\r\nNom=Administraci\xC3\xB3 Puig\r\n"
      "Lema=cases \xE2\x80\x94 i pisos\r\n";
  WriteFileBytes(dir.Path("Nuri.ini"), utf8);
  // Mode 0640 is set so that the check after convert can show that the rights are kept.
  ASSERT_EQ(::chmod(dir.Path("Nuri.ini").c_str(), 0640), 0);
  // Another user's file, when the test may make one: the office's
  // administrator converting it keeps its owner and group.
  const bool as_root = ::geteuid() == 0;
  if (as_root) {
    ASSERT_EQ(::chown(dir.Path("Nuri.ini").c_str(), 4321, 4322), 0);
  }
  // A UTF-8 file is read without converting it first.
  ToolRun run = Zulini("get Nuri.ini Empresa Nom", dir);
  EXPECT_EQ(run.out, "Administraci\xC3\xB3 Puig\n");

  // encoding reports the encoding, how many characters will read as "?" and the first of them with
  // its line. It leaves the file untouched.
  run = Zulini("encoding Nuri.ini", dir);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(
      run.out,
      "UTF-8\n"
      "1 character that code page 850 cannot hold reads as \"?\" (the first, \"\xE2\x80\x94\", "
      "on line 4)\n"
      "\"zulini convert Nuri.ini\" rewrites it in code page 850\n");
  EXPECT_EQ(ReadFileBytes(dir.Path("Nuri.ini")), utf8) << "only looked at";

  run = Zulini("convert Nuri.ini", dir);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(
      run.out,
      "Nuri.ini: converted from UTF-8 to code page 850\n"
      "1 character that code page 850 cannot hold reads as \"?\" (the first, \"\xE2\x80\x94\", "
      "on line 4)\n");
  // After convert, each accented character is one byte and the character outside code page 850 is
  // "?".
  EXPECT_EQ(ReadFileBytes(dir.Path("Nuri.ini")),
            "; Configuraci\xA2 de l'oficina\r\n[Empresa]\r\nNom=Administraci\xA2 Puig\r\n"
            "Lema=cases ? i pisos\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(dir.Path("Nuri.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  if (as_root) {
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
  }
  // Only Nuri.ini remains, so no temporary file of the conversion is left.
  EXPECT_EQ(testing::ListNames(dir.path()), "Nuri.ini");
  EXPECT_EQ(Zulini("get Nuri.ini Empresa Nom", dir).out, "Administraci\xC3\xB3 Puig\n");

  // A second pass finds code page 850 and rewrites nothing.
  run = Zulini("encoding Nuri.ini", dir);
  EXPECT_EQ(run.out, "code page 850\n");
  run = Zulini("convert Nuri.ini", dir);
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out, "Nuri.ini: already in code page 850; left as it was\n");

  // A language file with a byte order mark, and a file that is not there.
  WriteFileBytes(dir.Path("Q.LNG"), "\xEF\xBB\xBFP\xC3\x80GINA\r\nP\xC3\x81XINA\r\n");
  EXPECT_EQ(
      Zulini("encoding Q.LNG", dir).out,
      "UTF-8 with a byte order mark\n\"zulini convert Q.LNG\" rewrites it in code page 850\n");
  EXPECT_EQ(Zulini("convert Q.LNG", dir).code, 0);
  EXPECT_EQ(ReadFileBytes(dir.Path("Q.LNG")), "P\xB7GINA\r\nP\xB5XINA\r\n");
  // A missing file gives code 2 for both commands, and so does a command without any file.
  for (const char* command : {"encoding", "convert"}) {
    run = Zulini(std::string(command) + " Missing.ini", dir);
    EXPECT_EQ(run.code, 2) << command;
    EXPECT_NE(run.err.find("Missing.ini: the file cannot be read"), std::string::npos) << run.err;
    EXPECT_EQ(Zulini(command, dir).code, 2) << command;
  }
}

// A settings file may be anyone's: what the tool quotes of it, or of a
// name on its command line, reaches the terminal with its controls shown.
TEST(ZuliniTest, ControlsInAFileOrItsNameAreShownInTheMessages) {
  TempDir dir;
  // The value holds C1 controls in UTF-8. encoding quotes the first as \x9d, and its raw bytes
  // never reach the output.
  WriteFileBytes(dir.Path("Nuri.ini"),
                 "[Empresa]\r\nNom=Puig \xC2\x9D"
                 "52;c;eA==\xC2\x9C\r\n");
  ToolRun run = Zulini("encoding Nuri.ini", dir);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("(the first, \"\\x9d\", on line 2)"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("\xC2\x9D"), std::string::npos) << run.out;

  // printf puts ESC and BEL into the name. Every command's error must begin with the name shown as
  // ^[ and ^G.
  const std::string name = "\"$(printf 'M\\033]0;x\\007.ini')\"";
  for (const std::string& args :
       {"encoding " + name, "convert " + name, "set " + name + "/no A k v"}) {
    run = Zulini(args, dir);
    EXPECT_EQ(run.code, 2) << args;
    EXPECT_EQ(run.err.rfind("zulini: M^[]0;x^G.ini", 0), 0u) << args << ": " << run.err;
  }
  // A C1 control in the file name cannot be held in code page 850, so the name is refused before
  // any file is read.
  run = Zulini("get \"$(printf 'N\\302\\233.ini')\" A k", dir);
  EXPECT_EQ(run.err, "zulini: \"N\\x9b.ini\" holds a character that code page 850 cannot hold\n");
}

// Help exits 0 and lists the get form. Too few arguments or an unknown command give 2.
TEST(ZuliniTest, UsageAndHelp) {
  TempDir dir;
  ToolRun run = Zulini("--help", dir);
  EXPECT_EQ(run.code, 0);
  EXPECT_NE(run.out.find("zulini get FILE SECTION KEY"), std::string::npos);
  EXPECT_EQ(Zulini("get only two", dir).code, 2);
  EXPECT_EQ(Zulini("frobnicate a b c", dir).code, 2);
}

}  // namespace
}  // namespace zul
