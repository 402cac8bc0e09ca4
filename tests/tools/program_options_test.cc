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

TEST(ProgramOptionsTest, HelpVersionAndAnUnknownOption) {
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
    TempDir dir;
    // No terminal (standard input is not one) and no ZULROOT: neither is needed.
    const std::string quiet = "</dev/null";
    ToolRun run = RunTool(
        "env", "-u ZULROOT -u ZULTMP '" + std::string(program.path) + "' --help " + quiet, dir);
    EXPECT_EQ(run.code, 0) << name << "\n" << run.err;
    EXPECT_EQ(run.out.rfind("usage: " + name, 0), 0u) << name << "\n" << run.out;
    EXPECT_NE(run.out.find("--version"), std::string::npos) << name << "\n" << run.out;
    EXPECT_EQ(run.err, "") << name;

    run = RunTool(program.path, "--version " + quiet, dir);
    EXPECT_EQ(run.code, 0) << name;
    EXPECT_EQ(run.out, name + " " + kVersion + "\n");
    EXPECT_EQ(run.err, "") << name;

    run = RunTool(program.path, "--no-such-option " + quiet, dir);
    EXPECT_EQ(run.code, 2) << name;
    EXPECT_EQ(run.out, "") << name;
    EXPECT_NE(run.err.find("usage: " + name), std::string::npos) << name << "\n" << run.err;
    EXPECT_EQ(ListNames(dir.path()), "") << name;
  }
}

}  // namespace
}  // namespace zul
