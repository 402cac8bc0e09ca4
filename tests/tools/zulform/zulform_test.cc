/*
 * Runs zulform's check command, and its handling of command lines, on form files written into a
 * temporary directory, and compares exit codes and the exact standard output and error. Each test
 * writes a file's bytes, runs the tool through Zulform in that directory and checks the codes it
 * answers with. 0 is for a sound file or for help, and 1 for problems found in a file or a file
 * that cannot be read. 2 is for a bad command line, or for a name that code page 850 cannot hold.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace zul {
namespace {

using testing::RunTool;
using testing::TempDir;
using testing::ToolRun;
using testing::WriteFileBytes;

// The arguments are one string, and the tests rely on a shell reading it: quoted words and
// $(printf ...) build names holding control bytes.
ToolRun Zulform(const std::string& args, const TempDir& dir) {
  return RunTool(ZUL_ZULFORM, args, dir);
}

TEST(ZulformTest, ASoundFileIsSummed) {
  TempDir dir;
  // Two forms with CRLF line ends and a code page 850 byte in a prompt. The summary counts 2
  // forms, the 3 field lines under them and the 1 line after the final count as a lookup.
  WriteFileBytes(dir.Path("Q.QFM"),
                 "' two forms\r\n"
                 "2,2\r\n"
                 "d,2,2,5,10,15,60\r\n"
                 "1,1,\"C\x92PIES:\",3,0,0,0,1,1,\"\"\r\n"
                 "2,1,NOTES,20,10,0,0,0,0,\"\"\r\n"
                 "d,1,0,17,20,21,60\r\n"
                 "1,2,\"OK?\",1,0,1,0,0,0,\"|S,S\xD6|N,NO\"\r\n"
                 "1\r\n"
                 "0,0,2,2,10,40,0,\"\",0\r\n");
  const ToolRun run = Zulform("check Q.QFM", dir);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "Q.QFM: 2 forms, 3 fields, 1 lookup\n");
  EXPECT_EQ(run.err, "");
}

TEST(ZulformTest, EveryProblemIsNamedWithItsLineInUtf8) {
  TempDir dir;
  // One form holds four problems on two lines, and checking goes on past each one. Every message
  // names its file, its line and the form or field, and quotes the options back in UTF-8. The last
  // line counts them, with the plural "problems".
  WriteFileBytes(dir.Path("bad.qfm"),
                 "1,1\r\n"
                 "d,1,1,5,10,30,60\r\n"
                 "1,1,\"C\x92PIES:\",1,0,0,0,1,0,\"S,S\xD6\"\r\n");
  const ToolRun run = Zulform("check bad.qfm", dir);
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "bad.qfm:2: form 1: windowBottom must be from 1 to 25, found 30\n"
            "bad.qfm:2: form 1: the nextForm links come back to this form: 1 -> 1\n"
            "bad.qfm:3: form 1, field 1: a number field (kind 1) needs a length of at least 2, "
            "found 1\n"
            "bad.qfm:3: form 1, field 1: options must be a list of \"|code,label\" entries, "
            "found \"S,S\xC3\x8D\"\n"
            "zulform: 4 problems found in bad.qfm\n");

  // A damaged structure stops the reading at its first problem.
  WriteFileBytes(dir.Path("cut.qfm"), "1,1\r\nd,1,0,0,0,0,0\r\n1,1,\"\xC7S\",ab\r\n");
  // "ab" where a length belongs breaks the structure, so only that one problem is told and the
  // summary uses the singular "problem".
  const ToolRun cut = Zulform("check cut.qfm", dir);
  EXPECT_EQ(cut.code, 1);
  EXPECT_EQ(cut.err,
            "cut.qfm:3: form 1, field 1: length must be a number, found \"ab\"\n"
            "zulform: 1 problem found in cut.qfm\n");
}

// A form file may come from anyone: what the check quotes of it, and the
// file's own name, reach the terminal with their controls shown.
TEST(ZulformTest, EscapeSequencesInAFileAndItsNameAreShownNeverSent) {
  TempDir dir;
  const std::string file =
      "1,1\r\n"
      "d,1,0,5,10,15,60\r\n"
      "1,1,\"N:\",\x1B]52;c;cm0gLXJmIH4=\a,0,0,0,0,0,\"\x9B\x1B[2J\"\r\n";
  WriteFileBytes(dir.Path("bad.qfm"), file);
  WriteFileBytes(dir.Path("b\x1B]0;t\a.qfm"), file);
  // The name is one shell word handed to the tool, and shown is how it must appear in every
  // message. The second case builds a name holding ESC and BEL with printf, and the messages must
  // show those as ^[ and ^G.
  const struct {
    const char* name;  // a shell word
    const char* shown;
  } cases[] = {
      {"bad.qfm", "bad.qfm"},
      {"\"$(printf 'b\\033]0;t\\007.qfm')\"", "b^[]0;t^G.qfm"},
  };
  for (const auto& c : cases) {
    const ToolRun run = Zulform(std::string("check ") + c.name, dir);
    EXPECT_EQ(run.code, 1);
    const std::string shown = c.shown;
    EXPECT_EQ(run.err, shown +
                           ":3: form 1, field 1: length must be a number, found "
                           "\"^[]52;c;cm0gLXJmIH4=^G\"\n"
                           "zulform: 1 problem found in " +
                           shown + "\n");
  }
  // The printf bytes are the UTF-8 form of a C1 control. The name is refused before any reading
  // with code 2, and the character is quoted as \x9d.
  const ToolRun missing = Zulform("check \"$(printf 'no\\302\\235.qfm')\"", dir);
  EXPECT_EQ(missing.code, 2);
  EXPECT_EQ(missing.err,
            "zulform: \"no\\x9d.qfm\" holds a character that code page 850 cannot hold\n");
  // The command word itself holds an ESC. rfind(..., 0) == 0 checks only that the error begins
  // with the shown word.
  const ToolRun unknown = Zulform("\"$(printf '\\033[2J')\"", dir);
  EXPECT_EQ(unknown.code, 2);
  EXPECT_EQ(unknown.err.rfind("zulform: unknown command '^[[2J'\n", 0), 0u) << unknown.err;
}

TEST(ZulformTest, UnreadableFilesAndCommandLines) {
  TempDir dir;
  // A file that cannot be read gives code 1. Only the message's start is fixed, because the
  // system's reason follows it.
  const ToolRun missing = Zulform("check missing.qfm", dir);
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err.rfind("zulform: cannot read missing.qfm: ", 0), 0u) << missing.err;

  const ToolRun help = Zulform("--help", dir);
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("zulform check FILE"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("zulform show FILE [FORM]"), std::string::npos) << help.out;
  // Each of these gives code 2 and the hint. The cases are no arguments, no file, two files, an
  // unknown command, and a command in the wrong case, since names are matched exactly.
  for (const char* args : {"", "check", "check a b", "frob a", "CHECK a"}) {
    const ToolRun run = Zulform(args, dir);
    EXPECT_EQ(run.code, 2) << args;
    EXPECT_NE(run.err.find("Try 'zulform --help' for more information.\n"), std::string::npos)
        << args;
  }
}

}  // namespace
}  // namespace zul
