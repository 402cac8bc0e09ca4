/*
 * Tests how PrintDocument reads a print work file into pages, notes each record it skips, lays out
 * pages, and how WriteTextFile turns those pages into UTF-8 text. Each test builds an Opened
 * fixture, and OpenBytes writes the given bytes to zulprint.tmp in the temp dir and opens them
 * through the env. Pages are then read with GetPage, or counted with CountPages, which first
 * indexes the whole file. Only the pages asked for are parsed, so Complete and KnownPages show how
 * far reading has gone.
 */
#include "tools/zulprint/print_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/test_env.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/zulprint/listing_fixture.h"
#include "tools/zulprint/text_output.h"

namespace zul::print {
namespace {

using testing::AddressListing;
using testing::PrintWorkFile;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// The order of the members matters: env is built from dir.path(), and members are constructed in
// the order they are declared, so dir must come first.
struct Opened {
  TempDir dir;
  TestEnv env{dir.path()};
  PrintDocument document;
};

// Opens `bytes` as a print work file.
void OpenBytes(Opened* o, const std::string& bytes) {
  WriteFileBytes(o->dir.Path("zulprint.tmp"), bytes);
  std::string error;
  // An ASSERT that fails here returns only from OpenBytes; the calling test goes on and its later
  // expectations fail too.
  ASSERT_TRUE(o->document.Open(o->env, "zulprint.tmp", &error)) << error;
}

int64_t CountPages(PrintDocument& document) {
  // Asking for the largest possible index makes the document parse to the end, so Complete must
  // then hold and KnownPages is the total.
  document.IndexUntil(INT64_MAX - 1);
  EXPECT_TRUE(document.Complete());
  return document.KnownPages();
}

std::vector<std::string> PageLines(PrintDocument& document, int64_t index) {
  Page page;
  EXPECT_TRUE(document.GetPage(index, &page));
  return page.Lines();
}

// count is checked against both Count(problem) and Total(), so each case holds only one kind of
// problem.
struct DamageCase {
  const char* name;
  std::string bytes;
  int64_t pages;
  Problem problem;
  int64_t count;       // how many of `problem`
  int64_t first_line;  // the line of the first note
};

TEST(PrintDocumentTest, DamagedFilesShowWhatTheyCanAndNoteEachSkippedRecord) {
  const std::string head = "DEVICE\r\nPAGE 66 \r\n";
  const std::string item = " 1 ,TEXT, 1 \r\n";
  const std::vector<DamageCase> cases = {
      {"empty file", "", 0, Problem::kNoDevice, 1, 1},
      {"no DEVICE line", "PAGE 66 \r\n" + item, 1, Problem::kNoDevice, 1, 1},
      {"cut in a record", head + item + " 1 ,TE", 1, Problem::kCut, 1, 4},
      {"cut page length", "DEVICE\r\n" + item + "PAGE 6", 1, Problem::kCut, 1, 3},
      {"unknown records", head + "HELLO\r\n" + item + "DEVICEX\r\n", 1, Problem::kUnknownRecord, 2,
       3},
      {"one comma only", head + " 1 ,TEXT\r\n" + item, 1, Problem::kUnknownRecord, 1, 3},
      {"numbers that are not", head + " 1x ,A, 1 \r\n 1 ,B, one \r\nPAGE sixty\r\n" + item, 1,
       Problem::kBadNumber, 3, 3},
      {"ten-digit number", head + " 1234567890 ,A, 1 \r\n" + item, 1, Problem::kBadNumber, 1, 3},
      {"page length of seventy digits", "DEVICE\r\nPAGE " + std::string(70, '9') + " \r\n" + item,
       1, Problem::kBadNumber, 1, 2},
      {"page length 0", "DEVICE\r\nPAGE 0 \r\n" + item, 1, Problem::kBadPageLength, 1, 2},
      {"page length 32767", "DEVICE\r\nPAGE 32767 \r\n" + item, 1, Problem::kBadPageLength, 1, 2},
      {"columns out of range", head + " 256 ,A, 1 \r\n-1 ,B, 1 \r\n 0 ,C, 1 \r\n 255 ,D, 1 \r\n", 1,
       Problem::kBadColumn, 3, 3},
      {"negative advance", head + " 1 ,A,-1 \r\n" + item, 1, Problem::kBadAdvance, 1, 3},
      {"unknown control", head + "*@x\r\n" + item, 1, Problem::kUnknownControl, 1, 3},
      {"unknown justification", head + "JUSZ\r\n" + item, 1, Problem::kUnknownJustify, 1, 3},
      {"empty line", head + "\r\n\r\n" + item, 1, Problem::kEmptyLine, 2, 3},
      {"line too long", head + std::string(5000, 'A') + "\r\n" + item, 1, Problem::kTooLong, 1, 3},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    Opened o;
    OpenBytes(&o, c.bytes);
    EXPECT_EQ(CountPages(o.document), c.pages);
    const Problems& problems = o.document.problems();
    EXPECT_EQ(problems.Count(c.problem), c.count);
    EXPECT_EQ(problems.Total(), c.count);
    ASSERT_FALSE(problems.Notes().empty());
    // Notes are in file order, so the first note carries the earliest skipped line.
    EXPECT_EQ(problems.Notes()[0].line, c.first_line);
    EXPECT_EQ(problems.Notes()[0].problem, c.problem);
  }
}

TEST(PrintDocumentTest, LineEndsOtherThanCrLfStillSeparateRecords) {
  Opened o;
  // LF, CR and CRLF each end a record. The device keeps the space after "DEVICE", and a page of
  // length 3 shows an empty third line.
  OpenBytes(&o, "DEVICE LLISTAT.TXT\nPAGE 3 \r 1 ,A, 1 \n 1 ,B, 1 \r\n");
  EXPECT_EQ(o.document.Device(), " LLISTAT.TXT");
  EXPECT_EQ(CountPages(o.document), 1);
  EXPECT_EQ(o.document.problems().Total(), 0);
  EXPECT_EQ(PageLines(o.document, 0), (std::vector<std::string>{"A", "B", ""}));
}

TEST(PrintDocumentTest, ControlBytesInATextShowAsBlanks) {
  Opened o;
  // The control bytes 0x01, 0x7F and 0xFF each become one blank, giving "A" followed by three
  // blanks and then "B".
  OpenBytes(&o,
            "DEVICE\r\nPAGE 1 \r\n 1 ,A\x01\x7F\xFF"
            "B, 1 \r\n");
  EXPECT_EQ(PageLines(o.document, 0), std::vector<std::string>{"A   B"});
}

TEST(PrintDocumentTest, AHundredThousandPagesAreReadOnlyAsFarAsAsked) {
  std::string bytes = "DEVICE\r\n";
  for (int i = 0; i < 100000; ++i) bytes += "PAGE 1 \r\n 1 ," + std::to_string(i + 1) + ", 1 \r\n";
  Opened o;
  OpenBytes(&o, bytes);
  // Showing page 0 reads only as far as the start of the next page, so KnownPages stays at 2 or
  // fewer and Complete is false until CountPages reads everything.
  EXPECT_EQ(PageLines(o.document, 0), std::vector<std::string>{"1"});
  // Page 1 needed the start of page 2 only.
  EXPECT_LE(o.document.KnownPages(), 2);
  EXPECT_FALSE(o.document.Complete());
  EXPECT_EQ(CountPages(o.document), 100000);
  EXPECT_EQ(PageLines(o.document, 99999), std::vector<std::string>{"100000"});
  EXPECT_EQ(o.document.problems().Total(), 0);
  Page page;
  // Page indexes start at 0, so 100000 is one past the last page and GetPage fails.
  EXPECT_FALSE(o.document.GetPage(100000, &page));
}

TEST(PrintDocumentTest, TenMegabytesWithoutALineEndAreOneSkippedRecord) {
  Opened o;
  OpenBytes(&o, "DEVICE\r\nPAGE 66 \r\n" + std::string(10 << 20, 'A'));
  EXPECT_EQ(CountPages(o.document), 1);
  EXPECT_EQ(o.document.problems().Count(Problem::kTooLong), 1);
  EXPECT_EQ(o.document.problems().Total(), 1);
  EXPECT_EQ(o.document.problems().Notes()[0].line, 3);
}

TEST(PageModelTest, TheListingHeaderEndsThePageNumberUnderTheRuleEnd) {
  // The header as the module writes it: the page text is given column 85
  // after "JUSD"; the rule runs from column 1 to 95.
  for (const std::string& page_text : {std::string("P\xB7GINA    1"), std::string("PAG.    1"),
                                       std::string("PAGINA NUMERO    1")}) {
    SCOPED_TRACE(page_text);
    Opened o;
    OpenBytes(&o, PrintWorkFile("")
                      .Page(66)
                      .Control("@e")
                      .Text(1, "FINQUES", 0)
                      .Justify("D")
                      .Text(85, page_text, 2)
                      .Text(32, "TITLE", 2)
                      .Text(1, std::string(95, '-'), 1)
                      .Text(1, "ADDRESS", 0)
                      .Text(93, "12", 1)
                      .bytes());
    Page page;
    ASSERT_TRUE(o.document.GetPage(0, &page));
    const std::vector<std::string> lines = page.Lines();
    ASSERT_EQ(lines.size(), 66u);
    EXPECT_EQ(lines[0], "FINQUES" + std::string(95 - 7 - page_text.size(), ' ') + page_text);
    // The justification ended with its line: the title stands at its column.
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], std::string(31, ' ') + "TITLE");
    EXPECT_EQ(lines[4], std::string(95, '-'));
    // "ADDRESS" plus 85 blanks fills columns 1 to 92, so "12" stands at column 93 as given.
    EXPECT_EQ(lines[5], "ADDRESS" + std::string(85, ' ') + "12");
    EXPECT_TRUE(page.narrow);
    EXPECT_EQ(page.Columns(), kNarrowColumns);
  }
}

TEST(PageModelTest, JustifiedItemsOnAPageWithoutOtherLinesEndAtThePitchWidth) {
  Opened o;
  // A group keeps its spacing and ends at column 80, or 96 in narrow print.
  OpenBytes(&o, PrintWorkFile("")
                    .Page(2)
                    .Justify("D")
                    .Text(1, "AB", 0)
                    .Text(5, "CD", 1)
                    .Page(1)
                    .Control("@e")
                    .Justify("D")
                    .Text(1, "AB", 1)
                    .bytes());
  // Page 0 is not narrow, so the group "AB  CD" (6 columns, its gap kept) is shifted right by 74
  // blanks to end at column 80. Page 1 comes after control "@e", so its "AB" gets 94 blanks and
  // ends at column 96.
  EXPECT_EQ(PageLines(o.document, 0),
            (std::vector<std::string>{std::string(74, ' ') + "AB  CD", ""}));
  EXPECT_EQ(PageLines(o.document, 1), std::vector<std::string>{std::string(94, ' ') + "AB"});
}

TEST(PageModelTest, AdvancesPageLengthAndItemsFallingOffThePage) {
  Opened o;
  OpenBytes(&o, PrintWorkFile("")
                    .Page(3)
                    .Text(1, "ONE", 2)
                    .Text(1, "THREE", 0)
                    .Text(3, "x", 5)  // overwrites, then runs off the page
                    .Text(1, "NEXT", 1)
                    .Text(250, "0123456789", 1)
                    .Page(1)
                    .Text(1, "LAST", 0)
                    .bytes());
  EXPECT_EQ(CountPages(o.document), 3);
  EXPECT_EQ(PageLines(o.document, 0), (std::vector<std::string>{"ONE", "", "THxEE"}));
  // The item below the last line starts a page of the same length; text
  // past column 255 is cut.
  EXPECT_EQ(PageLines(o.document, 1),
            (std::vector<std::string>{"NEXT", std::string(249, ' ') + "012345", ""}));
  EXPECT_EQ(PageLines(o.document, 2), std::vector<std::string>{"LAST"});
  EXPECT_EQ(o.document.problems().Total(), 0);
}

TEST(PageModelTest, TextBeforeTheFirstPageAndNarrowPrintChosenBeforeIt) {
  Opened o;
  // The text written before any PAGE record forms page 0, with the default length and narrow print
  // set by the earlier control. The PAGE 2 record starts page 1 with its own length and without
  // narrow print.
  OpenBytes(&o, PrintWorkFile("").Control("@e").Text(1, "A", 1).Page(2).Text(1, "B", 1).bytes());
  Page page;
  ASSERT_TRUE(o.document.GetPage(0, &page));
  EXPECT_EQ(page.length, kDefaultPageLength);
  EXPECT_TRUE(page.narrow);
  ASSERT_TRUE(o.document.GetPage(1, &page));
  EXPECT_EQ(page.length, 2);
  EXPECT_FALSE(page.narrow);
}

TEST(TextOutputTest, PagesInUtf8SeparatedByFormFeeds) {
  Opened o;
  OpenBytes(&o, PrintWorkFile("")
                    .Page(4)
                    .Text(1,
                          "PLA\x80"
                          "A DE L'\xB7NGEL, 3",
                          2)
                    .Text(3, "\xC9\xCD\xBB \xFA", 1)
                    .Page(4)
                    .Text(2, "\xA5", 1)
                    .bytes());
  int64_t pages = 0;
  std::string error;
  ASSERT_TRUE(WriteTextFile(o.env, o.document, "out.txt", &pages, &error)) << error;
  EXPECT_EQ(pages, 2);
  // Pages are joined by a form feed and each written line ends in a newline. Page 0 has length 4
  // but shows three lines, so the empty line at its end is not written.
  EXPECT_EQ(ReadFileBytes(o.dir.Path("out.txt")), "PLAÇA DE L'ÀNGEL, 3\n\n  ╔═╗ ·\n\f Ñ\n");
  // Only the output and the work file remain in the folder; no other file is left beside them.
  EXPECT_EQ(testing::ListNames(o.dir.path()), "out.txt zulprint.tmp");
}

TEST(TextOutputTest, AnUnwritablePathLeavesNoFileAndSaysWhy) {
  Opened o;
  OpenBytes(&o, AddressListing("", 3));
  int64_t pages = 0;
  std::string error;
  EXPECT_FALSE(WriteTextFile(o.env, o.document, "no-such-dir/out.txt", &pages, &error));
  EXPECT_FALSE(error.empty());
  // This makes a rename fail during the second write. After both failures the folder holds only
  // the work file, so neither out.txt nor any other file was left behind.
  o.env.FailOperation(EnvOp::kRename, 1);
  EXPECT_FALSE(WriteTextFile(o.env, o.document, "out.txt", &pages, &error));
  EXPECT_EQ(testing::ListNames(o.dir.path()), "zulprint.tmp");
}

}  // namespace
}  // namespace zul::print
