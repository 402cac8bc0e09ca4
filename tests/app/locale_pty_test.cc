// The whole program on a pseudo-terminal under locales that are not UTF-8:
// the bytes it writes, as the terminal receives them. tmux would convert
// them on their way, so the terminal here is a bare pseudo-terminal.
//
// The ISO-8859-15 locale is made for the test with localedef into a folder
// of its own (LOCPATH), as machines seldom have one installed.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <optional>
#include <string>

#include "tests/app/demo_installation.h"
#include "tests/support/pty_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"

namespace zul::testing {
namespace {

class LocalePtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setup_ = MakeDemoInstallation(dir_, &said_);
    ASSERT_FALSE(setup_.empty()) << said_;
    // A company whose name has the letters to check; it heads every page.
    int status = 0;
    said_ = Shell(std::string("'") + ZUL_BINARY_DIR + "/tools/zulini' set '" +
                      dir_.Path("demo/NURI/Nuri.ini") +
                      "' Empresa Nom 'Col\xC2\xB7legi de Finques \xC3\x87"
                      "a Gr\xC3\xA0"
                      "cia' 2>&1",
                  &status);
    ASSERT_EQ(status, 0) << said_;
  }
  // A locale of code page ISO-8859-15 in the test's folder; its LOCPATH.
  std::string MakeLatin9Locale() {
    int status = 0;
    if (Shell("command -v localedef", &status).empty()) {
      ADD_FAILURE() << "localedef is needed to make an ISO-8859-15 locale for this test: install "
                       "the C library's locale tools and sources (Debian and Ubuntu: the "
                       "packages libc-bin and locales)";
      return "";
    }
    const std::string folder = dir_.Path("locale");
    const std::string made =
        Shell("mkdir -p '" + folder + "' && localedef -i ca_ES -f ISO-8859-15 '" + folder +
                  "/ca_ES.ISO-8859-15' 2>&1",
              &status);
    // localedef warns with status 1 and still writes the locale.
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
      ADD_FAILURE() << "localedef could not make ca_ES.ISO-8859-15 (the locale sources of "
                       "/usr/share/i18n, Debian's package locales, are needed): "
                    << made;
      return "";
    }
    return folder;
  }

  // Starts qorventa on a new pseudo-terminal of 100 x 30, its controlling
  // terminal, with TERM xterm-256color and the locale `lang`.
  void Start(const std::string& lang, const std::string& locpath) {
    PtyProgram::Environment environment = {
        {"LC_ALL", std::nullopt}, {"LC_CTYPE", std::nullopt}, {"LANG", lang}};
    if (!locpath.empty()) environment.push_back({"LOCPATH", locpath});
    program_.Start(setup_ + "exec '" + ZUL_QORVENTA + "'", environment);
  }
  bool Has(const std::string& part) const { return program_.Has(part); }
  const std::string& sent() const { return program_.sent(); }

  // Copies, the confirmation, and the first page of the listing in the
  // print program's preview (a program of its own on the same terminal).
  void RunToTheFirstPage(const std::string& copies_prompt, const std::string& page_one) {
    ASSERT_TRUE(program_.ReadUntil(copies_prompt)) << ::testing::PrintToString(program_.sent());
    program_.Type("\r");
    ASSERT_TRUE(program_.ReadUntil("CONFIRMEU")) << ::testing::PrintToString(program_.sent());
    program_.Type("\r");
    ASSERT_TRUE(program_.ReadUntil(page_one)) << ::testing::PrintToString(program_.sent());
  }

  TempDir dir_;
  std::string setup_;
  std::string said_;
  // The program goes before its installation.
  PtyProgram program_;
};

TEST_F(LocalePtyTest, AnIso885915LocaleGetsItsLettersAndTheLineDrawingSet) {
  const std::string locpath = MakeLatin9Locale();
  ASSERT_FALSE(locpath.empty());
  Start("ca_ES.ISO-8859-15", locpath);
  RunToTheFirstPage("C\xD2PIES", "P\xC0GINA 1");  // CÒPIES, PÀGINA
  EXPECT_TRUE(Has("GESTI\xD3 DE FINQUES"));
  EXPECT_TRUE(
      Has("Col\xB7legi de Finques \xC7"
          "a Gr\xE0"
          "cia"))
      << ::testing::PrintToString(sent());
  // The form's double frame in the line-drawing set's single lines.
  EXPECT_TRUE(Has("\x1B(0lqqqqqqqqqq")) << ::testing::PrintToString(sent());
  EXPECT_FALSE(Has("\xE2\x95")) << "box drawing in UTF-8";
  EXPECT_FALSE(Has("\xC3")) << "letters in UTF-8";
}

TEST_F(LocalePtyTest, TheCLocaleGetsPlainLettersAndTheLineDrawingSet) {
  Start("C", "");
  RunToTheFirstPage("COPIES", "PAGINA 1");
  EXPECT_TRUE(Has("GESTIO DE FINQUES"));
  EXPECT_TRUE(Has("Col.legi de Finques Ca Gracia")) << ::testing::PrintToString(sent());
  EXPECT_TRUE(Has("\x1B(0lqqqqqqqqqq")) << ::testing::PrintToString(sent());
  for (size_t i = 0; i < sent().size(); ++i) {
    ASSERT_LT(static_cast<unsigned char>(sent()[i]), 0x80)
        << "at " << i << ": " << ::testing::PrintToString(sent().substr(i > 40 ? i - 40 : 0, 80));
  }
}

// Started without a locale (Debian's su - USER gives none), the program
// says why its screens were plain and how to set a UTF-8 locale: once,
// on standard error after it gives the terminal back (out of the screen
// readers' and the listing's way), and not again from the print program
// it started on the same terminal. With a UTF-8 locale it says nothing.
TEST_F(LocalePtyTest, WithoutALocaleTheProgramSaysOnceWhyTheScreenWasPlain) {
  const std::string notice = "so the screen was shown in plain ASCII";
  struct Case {
    std::optional<std::string> lang;
    const char* copies;
    const char* page_one;
    int told;
  } const cases[] = {
      {std::nullopt, "COPIES", "PAGINA 1", 1},
      {"C.UTF-8", "C\xC3\x92PIES", "P\xC3\x80GINA 1", 0},  // CÒPIES, PÀGINA
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang.value_or("no locale"));
    PtyProgram program;
    program.Start(setup_ + "'" + ZUL_QORVENTA + "'; echo END-OF-THE-RUN",
                  {{"LC_ALL", std::nullopt}, {"LC_CTYPE", std::nullopt}, {"LANG", c.lang}});
    ASSERT_TRUE(program.ReadUntil(c.copies)) << ::testing::PrintToString(program.sent());
    program.Type("\r");
    ASSERT_TRUE(program.ReadUntil("CONFIRMEU")) << ::testing::PrintToString(program.sent());
    program.Type("\r");
    ASSERT_TRUE(program.ReadUntil(c.page_one)) << ::testing::PrintToString(program.sent());
    program.Type("q");
    ASSERT_TRUE(program.ReadUntil("END-OF-THE-RUN")) << ::testing::PrintToString(program.sent());
    const std::string& sent = program.sent();
    int told = 0;
    for (size_t at = sent.find(notice); at != std::string::npos; at = sent.find(notice, at + 1))
      ++told;
    EXPECT_EQ(told, c.told) << ::testing::PrintToString(sent);
    if (c.told > 0) {
      // After the terminal is given back (the normal screen again), with
      // the way out.
      const size_t line = sent.find("qorventa: no locale is set (LANG is empty), " + notice);
      ASSERT_NE(line, std::string::npos) << ::testing::PrintToString(sent);
      EXPECT_LT(sent.rfind("\x1B[?1049l"), line);
      EXPECT_NE(sent.find("export LANG=ca_ES.UTF-8", line), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace zul::testing
