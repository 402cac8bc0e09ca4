#include "config/file_encoding.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/cp850.h"
#include "tests/support/temp_dir.h"

namespace zul {
namespace {

// Code page 850 text of the kind the suite's files hold, each of which a
// careless rule would take for UTF-8.
const char* const kCp850Texts[] = {
    "Nom=Administraci\xA2",  // ó: a continuation byte after a letter
    "[Empresa]\r\nNom=Finques Mart\xA1 i Fill\r\n",
    "DIRECCI\xE0N",      // Ó 0xE0: a lead byte at the end
    "P\xB7GINA ",        // À 0xB7: a continuation byte alone
    "\xD4S \xD6NTEGRE",  // È Í: lead bytes before a space
    "ADRE\x80"
    "A",                 // Ç 0x80
    "\xC9\xCD\xCD\xBB",  // box drawing: lead byte before a lead byte
    "\xC3\xB3",          // ├│: what UTF-8 "ó" looks like in code page 850...
};

TEST(FileEncodingTest, TellsTheSuitesCodePageFromAnEditorsUtf8) {
  const struct {
    std::string text;
    TextFileEncoding expected;
  } cases[] = {
      {kCp850Texts[0], TextFileEncoding::kCp850},
      {kCp850Texts[1], TextFileEncoding::kCp850},
      {kCp850Texts[2], TextFileEncoding::kCp850},
      {kCp850Texts[3], TextFileEncoding::kCp850},
      {kCp850Texts[4], TextFileEncoding::kCp850},
      {kCp850Texts[5], TextFileEncoding::kCp850},
      {kCp850Texts[6], TextFileEncoding::kCp850},
      // ...is UTF-8 "ó", and is read so: the one pair that is both.
      {kCp850Texts[7], TextFileEncoding::kUtf8},
      {"Nom=Administraci\xC3\xB3", TextFileEncoding::kUtf8},
      {"\xEF\xBB\xBF[Empresa]\r\nNom=Nuri\r\n", TextFileEncoding::kUtf8Bom},
      {"plain ASCII, which reads the same either way", TextFileEncoding::kCp850},
      {"", TextFileEncoding::kCp850},
      // Not valid UTF-8: an overlong form, a surrogate, a value past
      // U+10FFFF, a sequence cut at the end, a stray continuation byte.
      {"\xC0\xAF x \xC3\xB3", TextFileEncoding::kCp850},
      {"\xED\xA0\x80 \xC3\xB3", TextFileEncoding::kCp850},
      {"\xF4\x90\x80\x80 \xC3\xB3", TextFileEncoding::kCp850},
      {"\xC3\xB3 \xE2\x82", TextFileEncoding::kCp850},
      {"\xC3\xB3\xB3", TextFileEncoding::kCp850},
      {"\xF0\x9F\x98\x80 four bytes", TextFileEncoding::kUtf8},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DetectTextFileEncoding(c.text), c.expected) << c.text;
    // Fed a byte at a time, sequences split between pieces: the same.
    Utf8Checker checker;
    for (const char byte : c.text) checker.Feed(std::string_view(&byte, 1));
    EXPECT_EQ(checker.IsUtf8(), c.expected != TextFileEncoding::kCp850) << c.text;
  }
}

// Every text file the suite ships, settings and language files, stays
// code page 850 by the rule.
TEST(FileEncodingTest, TheShippedFilesAreTheirCodePage) {
  size_t files = 0;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(std::string(ZUL_DEMO_TEMPLATE))) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".LNG") && !name.ends_with(".ini")) continue;
    const std::string text = testing::ReadFileBytes(entry.path().string());
    EXPECT_EQ(DetectTextFileEncoding(text), TextFileEncoding::kCp850) << name;
    // The same text as an editor would save it is UTF-8 whenever it holds
    // a letter beyond ASCII.
    const std::string utf8 = Cp850ToUtf8(text);
    if (utf8 != text) {
      EXPECT_EQ(DetectTextFileEncoding(utf8), TextFileEncoding::kUtf8) << name;
    }
    ++files;
  }
  EXPECT_GE(files, 3u);
}

TEST(FileEncodingTest, ConvertsToTheCodePageWithAQuestionMarkForWhatItCannotHold) {
  const Cp850Text plain = Utf8FileToCp850("\xEF\xBB\xBFNom=Administraci\xC3\xB3\r\n");
  EXPECT_EQ(plain.text, "Nom=Administraci\xA2\r\n");
  EXPECT_EQ(plain.unheld, 0u);

  const Cp850Text unheld = Utf8FileToCp850(
      "a\r\nb\nc\rQuota=5 \xE2\x82\xAC ; euros\r\n\xE2\x80\x9Cquoted\xE2\x80\x9D\r\n");
  EXPECT_EQ(unheld.text, "a\r\nb\nc\rQuota=5 ? ; euros\r\n?quoted?\r\n");
  EXPECT_EQ(unheld.unheld, 3u);
  EXPECT_EQ(unheld.first_line, 4u) << "CR LF, LF and a lone CR each end a line";
  EXPECT_EQ(unheld.first, "\xE2\x82\xAC");

  TextFileEncoding found;
  EXPECT_EQ(FileTextAsCp850("Nom=Administraci\xA2", &found), "Nom=Administraci\xA2");
  EXPECT_EQ(found, TextFileEncoding::kCp850);
}

}  // namespace
}  // namespace zul
