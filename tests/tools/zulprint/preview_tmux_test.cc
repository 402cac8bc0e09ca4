// The preview's print and save prompts on a real terminal: the program in
// tmux, started as the module starts it, over an installation holding the
// community data file and, in the terminal's work folder, an earlier PDF.
// Neither prompt writes over the data file; saving over the earlier PDF
// asks first, naming it by its absolute path, and only S replaces it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"
#include "tests/support/tool_run.h"
#include "tests/tools/zulprint/listing_fixture.h"

namespace zul {
namespace {

using testing::AddressListing;
using testing::ReadFileBytes;
using testing::RunTool;
using testing::StartInTmux;
using testing::TempDir;
using testing::Tmux;
using testing::WaitFor;
using testing::WaitForLine;
using testing::WriteFileBytes;

std::string WithoutCreationDate(const std::string& pdf) {
  return std::regex_replace(pdf, std::regex(R"(/CreationDate \(D:[^)]*\))"), "");
}

class PreviewTmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.Path("T3"));
    std::filesystem::create_directories(dir_.Path("LOCALE"));
    std::filesystem::create_directories(dir_.Path("DADES"));
    std::filesystem::copy_file(ZUL_SOURCE_DIR "/demo/template/NURI/LOCALE/ZULPRINT.LNG",
                               dir_.Path("LOCALE/ZULPRINT.LNG"));
    const std::string env = "ZULROOT='" + dir_.path() + "/' ZULTMP='" + dir_.Path("T3") + "/'";
    // The community data file, made by the data tool from the demo's data.
    const std::string description = "'" ZUL_SOURCE_DIR "/demo/data/FinquesH.ini' ";
    for (const std::string& args :
         {"describe " + description + "FinquesH.xdf",
          std::string("create FinquesH.xdf DADES/FinquesH.dat"),
          "import " + description +
              "DADES/FinquesH.dat '" ZUL_SOURCE_DIR "/demo/data/FinquesH.csv'"}) {
      ASSERT_EQ(RunTool(ZUL_ZULDB, args, dir_).code, 0) << args;
    }
    data_ = ReadFileBytes(dir_.Path("DADES/FinquesH.dat"));
    // An earlier PDF, of a shorter listing than the one previewed.
    WriteFileBytes(dir_.Path("T3/zulprint.tmp"), AddressListing("T3/ANTIC.PDF", 3));
    ASSERT_EQ(RunTool("env", env + " '" ZUL_ZULPRINT "' --batch", dir_).code, 0);
    earlier_ = ReadFileBytes(dir_.Path("T3/ANTIC.PDF"));
    ASSERT_EQ(earlier_.substr(0, 5), "%PDF-");

    WriteFileBytes(dir_.Path("T3/zulprint.tmp"), AddressListing("", 60));
    std::string said;
    tmux_ = StartInTmux(dir_, "export " + env, "'" ZUL_ZULPRINT "'", &said);
    ASSERT_TRUE(tmux_) << said;
    ASSERT_TRUE(tmux_->WaitForText("P\xC3\x80GINA 1 DE 2")) << tmux_->Capture();
  }

  // What follows `label` on its line of the screen; "?" when it is not shown.
  std::string After(const std::string& label) {
    const std::string screen = tmux_->Capture();
    const size_t at = screen.find(label);
    if (at == std::string::npos) return "?";
    const size_t from = at + label.size();
    std::string rest = screen.substr(from, screen.find('\n', from) - from);
    rest.erase(rest.find_last_not_of(' ') + 1);
    return rest;
  }
  // Opens a prompt with `key`, empties it and types `text`.
  void Answer(const std::string& key, const std::string& label, const std::string& text) {
    tmux_->SendKeys(key);
    ASSERT_TRUE(tmux_->WaitForText(label)) << tmux_->Capture();
    tmux_->SendKeys("-N 200 BSpace");
    ASSERT_TRUE(WaitFor([&] { return After(label).empty(); })) << tmux_->Capture();
    tmux_->SendKeys("-l '" + text + "'");
    ASSERT_TRUE(WaitFor([&] { return After(label) == " " + text; })) << tmux_->Capture();
    tmux_->SendKeys("Enter");
  }

  TempDir dir_;
  std::unique_ptr<Tmux> tmux_;
  std::string data_;
  std::string earlier_;
};

TEST_F(PreviewTmuxTest, NeitherPromptWritesOverTheDataFile) {
  const std::string data = dir_.Path("DADES/FinquesH.dat");
  Answer("s", "DESA COM A PDF:", data);
  EXPECT_TRUE(tmux_->WaitForText("NO ES DESA " + data + ": NO \xC3\x89S UN PDF"))
      << tmux_->Capture();
  tmux_->SendKeys("Enter");
  ASSERT_TRUE(tmux_->WaitForTextGone("NO ES DESA")) << tmux_->Capture();

  Answer("p", "IMPRIMEIX A:", data);
  EXPECT_TRUE(tmux_->WaitForText("NO ES DESA " + data + ": NO \xC3\x89S UN FITXER DE TEXT"))
      << tmux_->Capture();
  tmux_->SendKeys("Enter");
  ASSERT_TRUE(tmux_->WaitForTextGone("NO ES DESA")) << tmux_->Capture();

  EXPECT_TRUE(ReadFileBytes(data) == data_);
  tmux_->SendKeys("q");
  ASSERT_TRUE(WaitForLine(dir_.Path("exit"))) << tmux_->Capture();
  EXPECT_EQ(ReadFileBytes(dir_.Path("exit")), "exit=0\n");
}

TEST_F(PreviewTmuxTest, AnExistingFileIsReplacedOnlyWhenTheUserSaysSo) {
  // A relative name is in the terminal's work folder, matched as the
  // system matches names, and the question names the file on disk.
  const std::string question = dir_.Path("T3/ANTIC.PDF") + ": JA EXISTEIX. EL SUBSTITUEIXO? (S/N)";
  Answer("s", "DESA COM A PDF:", "antic.pdf");
  ASSERT_TRUE(tmux_->WaitForText(question)) << tmux_->Capture();
  tmux_->SendKeys("x");  // neither answer: a beep, and the question stays
  ASSERT_TRUE(WaitFor([&] { return tmux_->Bells() == 1; }));
  tmux_->SendKeys("n");
  ASSERT_TRUE(tmux_->WaitForTextGone(question)) << tmux_->Capture();
  EXPECT_TRUE(tmux_->WaitForText("P\xC3\x80GINA 1 DE 2")) << tmux_->Capture();
  EXPECT_TRUE(ReadFileBytes(dir_.Path("T3/ANTIC.PDF")) == earlier_);

  Answer("s", "DESA COM A PDF:", "ANTIC.PDF");
  ASSERT_TRUE(tmux_->WaitForText(question)) << tmux_->Capture();
  tmux_->SendKeys("S");
  EXPECT_TRUE(tmux_->WaitForText("2 P\xC3\x80GINES DESADES A " + dir_.Path("T3/ANTIC.PDF")))
      << tmux_->Capture();
  const std::string replaced = ReadFileBytes(dir_.Path("T3/ANTIC.PDF"));
  EXPECT_EQ(replaced.substr(0, 5), "%PDF-");
  EXPECT_NE(WithoutCreationDate(replaced), WithoutCreationDate(earlier_));
  tmux_->SendKeys("Enter");
  ASSERT_TRUE(tmux_->WaitForTextGone("DESADES")) << tmux_->Capture();

  // An empty file holds nothing of an earlier output, but it is the user's:
  // asked too.
  WriteFileBytes(dir_.Path("T3/BUIT.PDF"), "");
  Answer("s", "DESA COM A PDF:", "BUIT.PDF");
  ASSERT_TRUE(tmux_->WaitForText(dir_.Path("T3/BUIT.PDF") + ": JA EXISTEIX")) << tmux_->Capture();
  tmux_->SendKeys("N");
  ASSERT_TRUE(tmux_->WaitForTextGone("JA EXISTEIX")) << tmux_->Capture();
  EXPECT_EQ(ReadFileBytes(dir_.Path("T3/BUIT.PDF")), "");

  tmux_->SendKeys("q");
  ASSERT_TRUE(WaitForLine(dir_.Path("exit"))) << tmux_->Capture();
  EXPECT_EQ(ReadFileBytes(dir_.Path("exit")), "exit=0\n");
}

// After a save that asked whether to replace a file, the box that tells
// how it went stands over the preview as it was before the question (on a
// terminal one row short too, where the screen's view could drop a row),
// with the status line back in place of the answered question; once the
// box is gone the preview is as it was.
TEST_F(PreviewTmuxTest, TheBoxAfterASaveStandsOverThePreviewAsItWas) {
  auto rows = [&] {
    std::vector<std::string> out;
    std::istringstream in(tmux_->Capture());
    for (std::string row; std::getline(in, row);) out.push_back(row);
    return out;
  };
  const std::string status = " P\xC3\x80GINA 1 DE 2  L\xC3\x8DNIA 1 ";
  const std::string saved = "2 P\xC3\x80GINES DESADES A " + dir_.Path("T3/ANTIC.PDF");
  for (const int height : {24, 25}) {
    SCOPED_TRACE("80x" + std::to_string(height));
    tmux_->Resize(80, height);
    ASSERT_TRUE(WaitFor([&] {
      const std::vector<std::string> now = rows();
      return now.size() == static_cast<size_t>(height) &&
             now.back().find(status) != std::string::npos;
    })) << tmux_->Capture();
    const std::vector<std::string> before = rows();
    ASSERT_EQ(before[0].rfind("FINQUES DEMO, S.L.", 0), 0u) << tmux_->Capture();

    Answer("s", "DESA COM A PDF:", "ANTIC.PDF");
    ASSERT_TRUE(tmux_->WaitForText("JA EXISTEIX. EL SUBSTITUEIXO? (S/N)")) << tmux_->Capture();
    tmux_->SendKeys("S");
    ASSERT_TRUE(tmux_->WaitForText(saved)) << tmux_->Capture();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the frame whole
    const std::vector<std::string> boxed = rows();
    ASSERT_EQ(boxed.size(), before.size()) << tmux_->Capture();
    // Only the box's rows differ, each with the box's side on it.
    int differ = 0;
    for (size_t r = 0; r < before.size(); ++r) {
      if (boxed[r] == before[r]) continue;
      ++differ;
      EXPECT_TRUE(boxed[r].find("\xE2\x94\x82") != std::string::npos ||
                  boxed[r].find("\xE2\x94\x8C") != std::string::npos ||
                  boxed[r].find("\xE2\x94\x94") != std::string::npos)
          << "row " << r + 1 << " moved or kept the question:\n"
          << tmux_->Capture();
    }
    EXPECT_GE(differ, 3) << tmux_->Capture();  // the box is there
    EXPECT_EQ(boxed.back(), before.back()) << tmux_->Capture();

    tmux_->SendKeys("Enter");
    ASSERT_TRUE(tmux_->WaitForTextGone("DESADES")) << tmux_->Capture();
    EXPECT_TRUE(WaitFor([&] { return rows() == before; })) << "after the box:\n"
                                                           << tmux_->Capture();
  }
  tmux_->SendKeys("q");
  ASSERT_TRUE(WaitForLine(dir_.Path("exit"))) << tmux_->Capture();
}

// The name prompt with the keys PuTTY sends for Home and End (ESC [1~,
// ESC [4~): they move the cursor over the proposed name, which is then
// edited rather than replaced.
TEST_F(PreviewTmuxTest, PuttysHomeAndEndMoveOverTheProposedName) {
  const std::string label = "DESA COM A PDF: ";
  tmux_->SendKeys("s");
  ASSERT_TRUE(tmux_->WaitForText(label + dir_.Path("T3/zulprint.pdf"))) << tmux_->Capture();
  const std::string end = std::to_string(label.size() + dir_.Path("T3/zulprint.pdf").size());
  ASSERT_EQ(tmux_->Format("#{cursor_x}"), end);
  tmux_->SendKeys("-l \"$(printf '\\033[1~')\"");
  ASSERT_TRUE(WaitFor([&] { return tmux_->Format("#{cursor_x}") == std::to_string(label.size()); }))
      << tmux_->Capture();
  tmux_->SendKeys("-l \"$(printf '\\033[4~')\"");
  ASSERT_TRUE(WaitFor([&] { return tmux_->Format("#{cursor_x}") == end; })) << tmux_->Capture();
  tmux_->SendKeys("C-w");
  tmux_->SendKeys("-l putty");
  ASSERT_TRUE(WaitFor([&] { return After("DESA COM A PDF:") == " " + dir_.Path("T3/putty"); }))
      << tmux_->Capture();
  tmux_->SendKeys("Enter");
  EXPECT_TRUE(tmux_->WaitForText("2 P\xC3\x80GINES DESADES A " + dir_.Path("T3/putty.pdf")))
      << tmux_->Capture();
  EXPECT_EQ(ReadFileBytes(dir_.Path("T3/putty.pdf")).substr(0, 5), "%PDF-");
  tmux_->SendKeys("Enter");
  tmux_->SendKeys("q");
  ASSERT_TRUE(WaitForLine(dir_.Path("exit"))) << tmux_->Capture();
}

// The preview of a 3-page listing on terminals of other sizes than the
// screen's.
class PreviewPagingTmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.Path("T3"));
    std::filesystem::create_directories(dir_.Path("LOCALE"));
    std::filesystem::copy_file(ZUL_SOURCE_DIR "/demo/template/NURI/LOCALE/ZULPRINT.LNG",
                               dir_.Path("LOCALE/ZULPRINT.LNG"));
    WriteFileBytes(dir_.Path("T3/zulprint.tmp"), AddressListing("", 3 * 55));
    std::string said;
    tmux_ =
        StartInTmux(dir_, "export ZULROOT='" + dir_.path() + "/' ZULTMP='" + dir_.Path("T3") + "/'",
                    "'" ZUL_ZULPRINT "'", &said);
    ASSERT_TRUE(tmux_) << said;
  }

  // The terminal's rows, as many as it has.
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    std::istringstream in(tmux_->Capture());
    for (std::string row; std::getline(in, row);) rows.push_back(row);
    return rows;
  }
  // Waits until the terminal has `count` rows and the last one holds `status`.
  bool StatusOnRow(size_t count, const std::string& status) {
    return WaitFor([&] {
      const std::vector<std::string> rows = Rows();
      return rows.size() == count && rows.back().find(status) != std::string::npos;
    });
  }

  TempDir dir_;
  std::unique_ptr<Tmux> tmux_;
};

TEST_F(PreviewPagingTmuxTest, TheWholeWidthAt132By43AndSpaceShowsEveryLineOnce) {
  tmux_->Resize(132, 43);
  ASSERT_TRUE(StatusOnRow(43, " P\xC3\x80GINA 1 DE 3  L\xC3\x8DNIA 1 ")) << tmux_->Capture();
  std::vector<std::string> rows = Rows();
  // The page number and the code column without pressing Right.
  EXPECT_NE(rows[0].find("P\xC3\x80GINA    1"), std::string::npos) << rows[0];
  EXPECT_EQ(rows[4].substr(rows[4].size() - 3), "COD") << rows[4];

  // Space only, screen by screen: the communities (1 to 165) and the page
  // headings each come into sight in order, none passed over.
  const std::regex community(
      "^(AVINGUDA DIAGONAL|CARRER DE L'ESGL\xC3\x89SIA|PLA\xC3\x87"
      "A DE L'\xC3\x80NGEL), (\\d+) ");
  const std::regex heading("P\xC3\x80GINA +(\\d+)$");
  std::vector<int> communities, headings;
  int rules = 0;
  std::string last_status;
  // Five screens of 42 rows hold the 201 rows (three pages and their rules).
  for (int screen = 0; screen < 5; ++screen) {
    if (screen > 0) {
      tmux_->SendKeys("Space");
      ASSERT_TRUE(WaitFor([&] {
        const std::vector<std::string> now = Rows();
        return now.size() == 43 && now.back() != last_status;
      })) << tmux_->Capture();
    }
    rows = Rows();
    ASSERT_EQ(rows.size(), 43u);
    last_status = rows.back();
    int first_new = -1;
    for (size_t r = 0; r + 1 < rows.size(); ++r) {
      std::smatch m;
      if (std::regex_search(rows[r], m, community)) {
        const int number = std::stoi(m[2].str());
        if (!communities.empty() && number <= communities.back()) continue;  // seen before
        if (first_new < 0) first_new = number;
        communities.push_back(number);
      } else if (std::regex_search(rows[r], m, heading)) {
        const int number = std::stoi(m[1].str());
        if (headings.empty() || number > headings.back()) headings.push_back(number);
      } else if (rows[r].rfind("\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80", 0) == 0) {
        ++rules;
      }
    }
  }
  std::vector<int> all(165);
  for (int i = 0; i < 165; ++i) all[static_cast<size_t>(i)] = i + 1;
  EXPECT_EQ(communities, all);
  EXPECT_EQ(headings, (std::vector<int>{1, 2, 3}));
  // The last screen ends with the last page's rule; the screen before it
  // ended above it, and it is seen again there, as in a pager.
  EXPECT_EQ(rows[41].rfind("\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80", 0), 0u) << rows[41];

  // At 80 x 24 the status line is on row 24.
  tmux_->Resize(80, 24);
  ASSERT_TRUE(StatusOnRow(24, " P\xC3\x80GINA 3 DE 3")) << tmux_->Capture();
  tmux_->SendKeys("q");
}

// A one-page listing's first screen, the program started on a terminal
// already of another size than 80 x 25: the status line on the last row,
// the page's whole width and its first line, before any key.
TEST(PreviewFirstScreenTmuxTest, AOnePageListingIsDrawnWholeAtEverySize) {
  struct Size {
    int columns;
    int rows;
  };
  for (const Size size : {Size{132, 43}, Size{80, 24}}) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    TempDir dir;
    std::filesystem::create_directories(dir.Path("T3"));
    std::filesystem::create_directories(dir.Path("LOCALE"));
    std::filesystem::copy_file(ZUL_SOURCE_DIR "/demo/template/NURI/LOCALE/ZULPRINT.LNG",
                               dir.Path("LOCALE/ZULPRINT.LNG"));
    WriteFileBytes(dir.Path("T3/zulprint.tmp"), AddressListing("", 20));
    // The program waits for the terminal to have its size before it starts.
    const std::string go = dir.Path("go");
    std::string said;
    const std::unique_ptr<Tmux> started =
        StartInTmux(dir,
                    "export ZULROOT='" + dir.path() + "/' ZULTMP='" + dir.Path("T3") +
                        "/'\nwhile [ ! -e '" + go + "' ]; do sleep 0.05; done",
                    "'" ZUL_ZULPRINT "'", &said);
    ASSERT_TRUE(started) << said;
    Tmux& tmux = *started;
    tmux.Resize(size.columns, size.rows);
    const std::string wanted = std::to_string(size.columns) + "x" + std::to_string(size.rows);
    ASSERT_TRUE(WaitFor([&] { return tmux.Format("#{pane_width}x#{pane_height}") == wanted; }));
    WriteFileBytes(go, "");
    auto rows = [&] {
      std::vector<std::string> out;
      std::istringstream in(tmux.Capture());
      for (std::string row; std::getline(in, row);) out.push_back(row);
      return out;
    };
    const std::string status = " P\xC3\x80GINA 1 DE 1  L\xC3\x8DNIA 1 ";
    ASSERT_TRUE(WaitFor([&] {
      const std::vector<std::string> now = rows();
      return now.size() == static_cast<size_t>(size.rows) &&
             now.back().find(status) != std::string::npos;
    })) << tmux.Capture();
    // What the terminal shows once the program waits for a key: a draw of
    // another size following the first would be there by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::vector<std::string> shown = rows();
    ASSERT_EQ(shown.size(), static_cast<size_t>(size.rows)) << tmux.Capture();
    EXPECT_NE(shown.back().find(status), std::string::npos) << tmux.Capture();
    EXPECT_EQ(shown[0].rfind("FINQUES DEMO, S.L.", 0), 0u) << tmux.Capture();
    if (size.columns >= 96) {
      // The code column, past column 80, without pressing Right.
      EXPECT_EQ(shown[4].substr(shown[4].size() - 3), "COD") << tmux.Capture();
    }
    tmux.SendKeys("q");
    ASSERT_TRUE(WaitForLine(dir.Path("exit"))) << tmux.Capture();
    EXPECT_EQ(ReadFileBytes(dir.Path("exit")), "exit=0\n");
  }
}

}  // namespace
}  // namespace zul
