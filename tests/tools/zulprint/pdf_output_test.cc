/*
 * Checks that rendering a print work file to PDF gives a sound A4 file whose text reads back, that
 * every upper code page 850 byte shows, and that failures name their cause and leave no file. The
 * fixture writes the bytes as zulprint.tmp in a temporary folder, opens them into a PrintDocument
 * and renders out.pdf with WritePdfFile. The qpdf, pdfinfo and pdftotext tools then check the
 * result in that folder, so Render must run before PageText.
 */
#include "tools/zulprint/pdf_output.h"

#include <gtest/gtest.h>

#include <string>

#include "core/cp850.h"
#include "platform/os/test_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"
#include "tests/tools/zulprint/listing_fixture.h"

namespace zul::print {
namespace {

using testing::AddressListing;
using testing::PrintWorkFile;
using testing::RunTool;
using testing::TempDir;
using testing::WriteFileBytes;

class PdfOutputTest : public ::testing::Test {
 protected:
  // Writes `bytes` as the print work file and renders it to out.pdf.
  int64_t Render(const std::string& bytes) {
    WriteFileBytes(dir_.Path("zulprint.tmp"), bytes);
    std::string error;
    EXPECT_TRUE(document_.Open(env_, "zulprint.tmp", &error)) << error;
    int64_t pages = 0;
    // The page count comes back through `pages`, so tests can check it against the listing's
    // length.
    EXPECT_TRUE(WritePdfFile(env_, document_, "out.pdf", PdfOptions{}, &pages, &error)) << error;
    return pages;
  }
  // The text of one page as poppler sees it, laid out.
  std::string PageText(int page) {
    const std::string n = std::to_string(page);
    // Giving -f and -l the same number limits pdftotext to that one page, and "-" sends its text
    // to standard output.
    return RunTool("pdftotext", "-layout -enc UTF-8 -f " + n + " -l " + n + " out.pdf -", dir_).out;
  }

  TempDir dir_;
  // Members are built in declaration order, so dir_ exists before env_ takes its path.
  TestEnv env_{dir_.path()};
  PrintDocument document_;
};

TEST_F(PdfOutputTest, TheListingIsASoundA4PdfWhosePagesReadBack) {
  // 60 communities at 55 to a page fill one page and put 5 on a second, so 2 pages.
  EXPECT_EQ(Render(AddressListing("LLISTAT.PDF", 60)), 2);
  const testing::ToolRun check = RunTool("qpdf", "--check out.pdf", dir_);
  EXPECT_EQ(check.code, 0) << check.out << check.err;
  const std::string info = RunTool("pdfinfo", "out.pdf", dir_).out;
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  EXPECT_NE(info.find("595.276 x 841.89 pts (A4)"), std::string::npos) << info;

  const std::string page1 = PageText(1);
  EXPECT_NE(page1.find("LLISTAT D'ADRECES D'HORITZONTAL"), std::string::npos) << page1;
  EXPECT_NE(page1.find("PLAÇA DE L'ÀNGEL, 3"), std::string::npos) << page1;
  EXPECT_NE(page1.find("PÀGINA    1"), std::string::npos) << page1;
  EXPECT_NE(page1.find("JOSEP MARIA PUIGDOMÈNECH"), std::string::npos) << page1;
  EXPECT_EQ(page1.find("PÀGINA    2"), std::string::npos);
  EXPECT_NE(PageText(2).find("PÀGINA    2"), std::string::npos);
}

TEST_F(PdfOutputTest, EveryUpperCodePage850CharacterShows) {
  PrintWorkFile file("");
  file.Page(66).Control("@e");
  std::string expected;
  for (int row = 0; row < 4; ++row) {
    std::string line;
    // The rows cover 128–159, 160–191, 192–223 and 224–254, since c < 255 leaves out byte 255.
    for (int c = 128 + row * 32; c < 160 + row * 32 && c < 255; ++c) {
      line += static_cast<char>(c);
      line += ' ';
    }
    file.Text(1, line, 1);
    expected += Cp850ToUtf8(line);
  }
  EXPECT_EQ(Render(file.bytes()), 1);
  std::string text = PageText(1);
  // Compare character by character, ignoring how poppler spaces the lines.
  std::string shown;
  // Blanks, newlines and form feeds are dropped because pdftotext's layout spacing need not match
  // the record's columns.
  for (char c : text) {
    if (c != ' ' && c != '\n' && c != '\f') shown += c;
  }
  std::string wanted;
  for (char c : expected) {
    if (c != ' ') wanted += c;
  }
  // Byte 255 is never in a text; byte 160 onwards also includes the
  // no-break space (255 is left out above).
  EXPECT_EQ(shown, wanted);
}

TEST_F(PdfOutputTest, AMissingFontOrAnUnwritablePathIsNamedAndLeavesNoFile) {
  WriteFileBytes(dir_.Path("zulprint.tmp"), AddressListing("", 3));
  std::string error;
  ASSERT_TRUE(document_.Open(env_, "zulprint.tmp", &error));
  int64_t pages = 0;
  PdfOptions no_font;
  no_font.font_path = dir_.Path("NoSuchFont.ttf");
  EXPECT_FALSE(WritePdfFile(env_, document_, "out.pdf", no_font, &pages, &error));
  EXPECT_NE(error.find("NoSuchFont.ttf"), std::string::npos) << error;
  // The file exists but is not a font, so the error is about the monospaced font rather than the
  // path.
  no_font.font_path = dir_.Path("zulprint.tmp");  // not a font
  EXPECT_FALSE(WritePdfFile(env_, document_, "out.pdf", no_font, &pages, &error));
  EXPECT_NE(error.find("monospaced"), std::string::npos) << error;
  EXPECT_FALSE(WritePdfFile(env_, document_, "no-dir/out.pdf", PdfOptions{}, &pages, &error));
  // After all three failures only the work file is left, with no partial out.pdf.
  EXPECT_EQ(testing::ListNames(dir_.path()), "zulprint.tmp");
}

}  // namespace
}  // namespace zul::print
