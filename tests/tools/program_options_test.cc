// Every program of the package answers --help with its usage on standard
// output and --version with its name and the build's version, without a
// terminal and without an installation, and refuses an option it does not
// know.
#include <gtest/gtest.h>

#include <string>

#include "core/version.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace zul {
namespace {

using testing::ListNames;
using testing::RunTool;
using testing::TempDir;
using testing::ToolRun;

// Runs each program three times in a fresh folder (with --help, with --version, and with an option
// it does not know) and checks exit status, standard output, standard error, and that the folder
// stays empty.
TEST(ProgramOptionsTest, HelpVersionAndAnUnknownOption) {
  // One row per program: the name it must print, and the path of its build taken from a ZUL_
  // macro.
  const struct {
    const char* name;
    const char* path;
  } kPrograms[] = {
      {"qorventa", ZUL_QORVENTA}, {"zulprint", ZUL_ZULPRINT}, {"zulini", ZUL_ZULINI},
      {"zuldb", ZUL_ZULDB},       {"zulhelp", ZUL_ZULHELP},   {"zulkeys", ZUL_ZULKEYS},
      {"zulform", ZUL_ZULFORM},   {"zulinst", ZUL_ZULINST},
  };
  for (const auto& program : kPrograms) {
    const std::string name = program.name;
    // A new empty folder for each program, so the final ListNames sees only what that program
    // left.
    TempDir dir;
    // No terminal (standard input is not one) and no ZULROOT: neither is needed.
    const std::string quiet = "</dev/null";
    // The command goes through env with ZULROOT and ZULTMP removed, so --help must work without
    // either; the path is single-quoted because the arguments are one string carrying shell syntax
    // such as the redirection.
    ToolRun run = RunTool(
        "env", "-u ZULROOT -u ZULTMP '" + std::string(program.path) + "' --help " + quiet, dir);
    EXPECT_EQ(run.code, 0) << name << "\n" << run.err;
    // rfind from position 0 can only match at the start, so this holds only when the output begins
    // with "usage: NAME", e.g. "usage: zulini".
    EXPECT_EQ(run.out.rfind("usage: " + name, 0), 0u) << name << "\n" << run.out;
    EXPECT_NE(run.out.find("--version"), std::string::npos) << name << "\n" << run.out;
    EXPECT_EQ(run.err, "") << name;

    // Unlike the --help run, this one keeps the environment as it is.
    run = RunTool(program.path, "--version " + quiet, dir);
    EXPECT_EQ(run.code, 0) << name;
    // The whole of standard output is checked, e.g. "zuldb " followed by kVersion and a newline,
    // and nothing else.
    EXPECT_EQ(run.out, name + " " + kVersion + "\n");
    EXPECT_EQ(run.err, "") << name;

    run = RunTool(program.path, "--no-such-option " + quiet, dir);
    // Status 2 marks a command line the program refuses, as the next test checks for every bad
    // case.
    EXPECT_EQ(run.code, 2) << name;
    EXPECT_EQ(run.out, "") << name;
    EXPECT_EQ(run.err, name + ": unknown option '--no-such-option'\nTry '" + name +
                           " --help' for more information.\n")
        << name;
    // An empty listing means none of the three runs made anything in the folder.
    EXPECT_EQ(ListNames(dir.path()), "") << name;
  }
}

// A command line a program cannot take gets one line naming what is wrong,
// the pointer to --help, and exit status 2; nothing is made or run.
TEST(ProgramOptionsTest, EveryBadCommandLineIsNamedInOneLine) {
  const struct {
    const char* name;
    const char* path;
    const char* args;
    // Expected standard error is "NAME: " plus this text, then the line pointing to --help.
    const char* says;  // the first line after "NAME: "
  } kCases[] = {
      {"qorventa", ZUL_QORVENTA, "--bogus", "unknown option '--bogus'"},
      {"qorventa", ZUL_QORVENTA, "listing", "unexpected argument 'listing'"},
      {"zulprint", ZUL_ZULPRINT, "--bogus", "unknown option '--bogus'"},
      {"zulprint", ZUL_ZULPRINT, "--batch --device", "option '--device' needs a value"},
      {"zulprint", ZUL_ZULPRINT, "a.tmp b.tmp", "unexpected argument 'b.tmp'"},
      {"zuldb", ZUL_ZULDB, "frobnicate", "unknown command 'frobnicate'"},
      {"zuldb", ZUL_ZULDB, "", "a command is expected"},
      {"zuldb", ZUL_ZULDB, "--bogus show x", "unknown option '--bogus'"},
      {"zuldb", ZUL_ZULDB, "--server", "option '--server' needs a connection string"},
      {"zuldb", ZUL_ZULDB, "show", "too few arguments: zuldb show DATAFILE"},
      {"zuldb", ZUL_ZULDB, "copy a b c", "too many arguments: zuldb copy [--wait] FROM TO"},
      {"zuldb", ZUL_ZULDB, "export d f x", "KEY \"x\": a key number is expected"},
      {"zulini", ZUL_ZULINI, "", "get, set, encoding or convert expected"},
      {"zulini", ZUL_ZULINI, "put f s k v", "unknown command 'put'"},
      {"zulini", ZUL_ZULINI, "get f s", "too few arguments: zulini get FILE SECTION KEY"},
      {"zulini", ZUL_ZULINI, "--bogus", "unknown option '--bogus'"},
      {"zulhelp", ZUL_ZULHELP, "a", "SOURCE and OUTPUT expected"},
      {"zulhelp", ZUL_ZULHELP, "a b c", "unexpected argument 'c'"},
      {"zulhelp", ZUL_ZULHELP, "--bogus a b", "unknown option '--bogus'"},
      {"zulkeys", ZUL_ZULKEYS, "--bogus", "unknown option '--bogus'"},
      {"zulkeys", ZUL_ZULKEYS, "--log", "option '--log' needs a file name"},
      {"zulform", ZUL_ZULFORM, "frobnicate", "unknown command 'frobnicate'"},
      {"zulform", ZUL_ZULFORM, "", "check or show expected"},
      {"zulform", ZUL_ZULFORM, "check", "zulform check needs a FILE"},
      {"zulform", ZUL_ZULFORM, "show f 1 2", "unexpected argument '2'"},
      {"zulinst", ZUL_ZULINST, "frobnicate",
       "\"frobnicate\": root, terminal, user or server-office expected"},
      {"zulinst", ZUL_ZULINST, "root r --bogus x", "unknown option '--bogus' for zulinst root"},
  };
  for (const auto& c : kCases) {
    const std::string name = c.name;
    TempDir dir;
    // The arguments go in verbatim, so "a.tmp b.tmp" is two words and "" passes none at all;
    // standard input comes from /dev/null.
    const ToolRun run = RunTool(c.path, std::string(c.args) + " </dev/null", dir);
    // Names program and arguments in each failure message, e.g. "zuldb copy a b c".
    const std::string context = name + " " + c.args;
    EXPECT_EQ(run.code, 2) << context;
    EXPECT_EQ(run.out, "") << context;
    // E.g. zuldb with no arguments must write exactly "zuldb: a command is expected" and then "Try
    // 'zuldb --help' for more information.", each ending in a newline.
    EXPECT_EQ(run.err, name + ": " + c.says + "\nTry '" + name + " --help' for more information.\n")
        << context;
    // A refused command line must leave the folder empty.
    EXPECT_EQ(ListNames(dir.path()), "") << context;
  }
}

}  // namespace
}  // namespace zul
