// Settings files saved as UTF-8 by an editor: read as the user meant them,
// written back whole in the suite's code page.
#include <gtest/gtest.h>

#include "config/settings.h"
#include "platform/os/test_env.h"
#include "tests/support/temp_dir.h"

namespace zul {
namespace {

using testing::ListNames;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

TEST(SettingsEncodingTest, AFileSavedAsUtf8ReadsAsTheUserMeantIt) {
  const struct {
    const char* name;
    std::string file;
    std::string company;
  } cases[] = {
      {"UTF-8", "[Empresa]\r\nNom=Administraci\xC3\xB3 Puig\r\n", "Administraci\xA2 Puig"},
      // The mark before the first header must not hide the section.
      {"UTF-8 with a byte order mark", "\xEF\xBB\xBF[Empresa]\nNom=Administraci\xC3\xB3\n",
       "Administraci\xA2"},
      {"code page 850 as always", "[Empresa]\r\nNom=Administraci\xA2\r\n", "Administraci\xA2"},
      {"a character code page 850 cannot hold", "[Empresa]\r\nNom=Gesti\xC3\xB3 \xE2\x82\xAC\r\n",
       "Gesti\xA2 ?"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    TestEnv env(dir.path());
    WriteFileBytes(dir.Path("Nuri.ini"), c.file);
    EXPECT_EQ(ReadSetting(env, "Nuri.ini", "Empresa", "Nom"), c.company) << c.name;
  }
}

TEST(SettingsEncodingTest, AWriteLeavesAFileSavedAsUtf8WholeInTheCodePage) {
  const struct {
    const char* name;
    std::string before;
    const char* key;
    const char* value;
    std::string after;
  } cases[] = {
      {"a new key", "; C\xC3\xB2pia\r\n[Empresa]\r\nNom=Administraci\xC3\xB3\r\n", "Ciutat",
       "Girona", "; C\x95pia\r\n[Empresa]\r\nNom=Administraci\xA2\r\nCiutat=Girona\r\n"},
      // Even a value already there: the file must not stay UTF-8 with a
      // code page 850 line written into it later.
      {"a value already there", "\xEF\xBB\xBF[Empresa]\r\nNom=Administraci\xC3\xB3\r\n", "Nom",
       "Administraci\xA2", "[Empresa]\r\nNom=Administraci\xA2\r\n"},
      {"what code page 850 cannot hold, as the programs read it",
       "[Empresa]\r\nNom=Nuri \xE2\x80\x94 finques ; \xE2\x82\xAC\r\n", "Nom", "Nuri",
       "[Empresa]\r\nNom=Nuri\r\n"},
      {"a comment that code page 850 cannot hold",
       "; \xE2\x82\xAC\r\n[Empresa]\r\nNom=\xC3\xA0\r\n", "Nom", "x",
       "; ?\r\n[Empresa]\r\nNom=x\r\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    TestEnv env(dir.path());
    WriteFileBytes(dir.Path("Nuri.ini"), c.before);
    EXPECT_EQ(WriteSetting(env, "Nuri.ini", "Empresa", c.key, c.value), SettingsStatus::kOk)
        << c.name;
    EXPECT_EQ(ReadFileBytes(dir.Path("Nuri.ini")), c.after) << c.name;
    EXPECT_EQ(ListNames(dir.path()), "Nuri.ini") << c.name;
  }
}

TEST(SettingsEncodingTest, ConvertRewritesOnlyTheEncoding) {
  TempDir dir;
  TestEnv env(dir.path());
  // Mixed line ends, a comment, blank lines and what follows a Ctrl-Z stay.
  WriteFileBytes(dir.Path("Nuri.ini"),
                 "\xEF\xBB\xBF; Configuraci\xC3\xB3\n\n[Empresa]\r\nNom=Adre\xC3\xA7"
                 "a \xE2\x80\x9C"
                 "1\xE2\x80\x9D\r\n\x1a\xC3\xB3 tail");
  TextFileReport report;
  ASSERT_EQ(ConvertTextFile(env, "Nuri.ini", &report), SettingsStatus::kOk);
  EXPECT_EQ(ReadFileBytes(dir.Path("Nuri.ini")),
            "; Configuraci\xA2\n\n[Empresa]\r\nNom=Adre\x87"
            "a ?1?\r\n\x1a\xC3\xB3 tail");
  EXPECT_EQ(report.encoding, TextFileEncoding::kUtf8Bom);
  EXPECT_EQ(report.unheld, 2u);
  EXPECT_EQ(report.first_unheld_line, 4u);
  EXPECT_EQ(report.first_unheld, "\xE2\x80\x9C");
  EXPECT_EQ(ListNames(dir.path()), "Nuri.ini");

  // Now code page 850: nothing to do, and a second look agrees.
  ASSERT_EQ(ConvertTextFile(env, "Nuri.ini", &report), SettingsStatus::kOk);
  EXPECT_EQ(report.encoding, TextFileEncoding::kCp850);
  ASSERT_EQ(InspectTextFile(env, "Nuri.ini", &report), SettingsStatus::kOk);
  EXPECT_EQ(report.encoding, TextFileEncoding::kCp850);
  EXPECT_EQ(ConvertTextFile(env, "Missing.ini", &report), SettingsStatus::kCannotRead);
  EXPECT_EQ(ListNames(dir.path()), "Nuri.ini");
}

}  // namespace
}  // namespace zul
