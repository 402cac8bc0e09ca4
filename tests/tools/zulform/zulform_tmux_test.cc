// zulform show on a real terminal: the demo installation's selection form
// in tmux, typed at, clicked and pasted into, on two terminal types.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"

namespace zul {
namespace {

using testing::FileExists;
using testing::ReadFileBytes;
using testing::Shell;
using testing::StartInTmux;
using testing::TempDir;
using testing::Tmux;
using testing::WaitFor;

class ZulformTmuxTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    Shell("cp -r '" + std::string(ZUL_SOURCE_DIR) + "/demo/template/.' '" + dir_.path() + "'");
    // What it prints, and its exit status, appear together in DIR/out.
    const std::string show = "'" + std::string(ZUL_ZULFORM) + "' show '" +
                             dir_.Path("NURI/FORMS/QORVENTA.QFM") + "' > '" + dir_.Path("out.tmp") +
                             "'\necho exit=$? >> '" + dir_.Path("out.tmp") + "'\nmv '" +
                             dir_.Path("out.tmp") + "' '" + dir_.Path("out") + "'";
    std::string said;
    tmux_ = StartInTmux(
        dir_, "export ZULROOT='" + dir_.Path("NURI") + "/' ZULTMP='" + dir_.Path("T3") + "/'\n",
        show, &said, GetParam());
    ASSERT_TRUE(tmux_) << said;
    ASSERT_TRUE(tmux_->WaitForText("NOMBRE DE C")) << Screen();
  }

  std::string Screen() { return tmux_->Capture(); }
  // What zulform printed when the form ended ("" until then).
  std::string Output() {
    WaitFor([&] { return FileExists(dir_.Path("out")); });
    return FileExists(dir_.Path("out")) ? ReadFileBytes(dir_.Path("out")) : "";
  }
  // The three characters of the copies field as the terminal shows them:
  // those after its prompt.
  std::string Field() {
    const std::string screen = Screen();
    const std::string prompt = "PIES: ";
    const size_t at = screen.find(prompt);
    return at == std::string::npos ? "" : screen.substr(at + prompt.size(), 3);
  }
  bool FieldShows(const std::string& text) {
    return WaitFor([&] { return Field() == text; });
  }

  TempDir dir_;
  std::unique_ptr<Tmux> tmux_;
};

TEST_P(ZulformTmuxTest, CopiesAreTypedInOverwriteAndInsertMode) {
  tmux_->SendKeys("2");  // overwrite: the first character replaced
  ASSERT_TRUE(FieldShows("2  ")) << Screen();
  tmux_->SendKeys("Home IC 1");  // insert: the rest moves right
  ASSERT_TRUE(FieldShows("12 ")) << Screen();
  tmux_->SendKeys("Enter");
  EXPECT_EQ(Output(), "key 000d\nform 1 field 1 NOMBRE DE C\xC3\x92PIES: = \"12 \"\nexit=0\n");
}

// Each refusal beeps and tells the range until a key is pressed.
TEST_P(ZulformTmuxTest, ZeroAndAHundredAreRefusedWithABeepAndTheRange) {
  const std::string told = "NOMBRE DE C\xC3\x92PIES: CAL UN NOMBRE D'1 A 99";
  tmux_->SendKeys("0 Enter");
  ASSERT_TRUE(WaitFor([&] { return tmux_->Bells() == 1; })) << tmux_->Bells();
  ASSERT_TRUE(tmux_->WaitForText(told)) << Screen();
  tmux_->SendKeys("Enter");
  ASSERT_TRUE(tmux_->WaitForTextGone(told)) << Screen();
  tmux_->SendKeys("C-y 1 0 0 Enter");
  ASSERT_TRUE(WaitFor([&] { return tmux_->Bells() == 2; })) << tmux_->Bells();
  ASSERT_TRUE(tmux_->WaitForText(told)) << Screen();
  tmux_->SendKeys("Escape");
  EXPECT_TRUE(FieldShows("100")) << Screen();  // still editing what was typed
  EXPECT_FALSE(FileExists(dir_.Path("out")));
  tmux_->SendKeys("C-y 9 9 Enter");
  EXPECT_EQ(Output(), "key 000d\nform 1 field 1 NOMBRE DE C\xC3\x92PIES: = \"99 \"\nexit=0\n");
  EXPECT_EQ(tmux_->Bells(), 2);
}

TEST_P(ZulformTmuxTest, ShiftTabStaysTheMouseMovesTheCursorAndTabEnds) {
  tmux_->SendKeys("1 2 BTab");  // the form's only field: Shift+Tab keeps it
  ASSERT_TRUE(FieldShows("12 ")) << Screen();
  // A click of button 1 on the field's first character (column 48, row 13,
  // 1-based), then an overwrite there.
  tmux_->SendKeys("-H 1b 5b 3c 30 3b 34 38 3b 31 33 4d 1b 5b 3c 30 3b 34 38 3b 31 33 6d");
  tmux_->SendKeys("3");
  ASSERT_TRUE(FieldShows("32 ")) << Screen();
  tmux_->SendKeys("Tab");  // returned as Enter: the form ends
  EXPECT_EQ(Output(), "key 000d\nform 1 field 1 NOMBRE DE C\xC3\x92PIES: = \"32 \"\nexit=0\n");
}

TEST_P(ZulformTmuxTest, APasteHoldingALineEndDoesNotEndTheForm) {
  tmux_->Paste("4\r\n");
  ASSERT_TRUE(FieldShows("4  ")) << Screen();
  Shell("sleep 0.3");
  EXPECT_FALSE(FileExists(dir_.Path("out")));  // the form is still open
  tmux_->SendKeys("Enter");
  EXPECT_EQ(Output(), "key 000d\nform 1 field 1 NOMBRE DE C\xC3\x92PIES: = \"4  \"\nexit=0\n");
}

INSTANTIATE_TEST_SUITE_P(Terminals, ZulformTmuxTest, ::testing::Values("xterm-256color", "screen"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param == "screen" ? std::string("Screen")
                                                         : std::string("Xterm256");
                         });

}  // namespace
}  // namespace zul
