// The calculator and the calendar on a real terminal: zulform show in tmux,
// on the demo installation's selection form and on a form of the test's own
// with a text field a date fits in.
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
using testing::WriteFileBytes;

// A form with one free text field of ten characters, "DATA: ".
constexpr const char* kDateForm =
    "' A text field a date fits in\r\n"
    "1,1\r\n"
    "\"d,1b\",1,0,5,10,9,70\r\n"
    "2,4,\"DATA: \",10,0,0,0,0,0,\"\"\r\n"
    "0\r\n";

class PopupsTmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Shell("cp -r '" + std::string(ZUL_SOURCE_DIR) + "/demo/template/.' '" + dir_.path() + "'");
    WriteFileBytes(dir_.Path("NURI/FORMS/DATETEST.QFM"), kDateForm);
  }

  // zulform show on `form_file` (under NURI/FORMS), until `ready` shows.
  void Start(const std::string& form_file, const std::string& ready) {
    // What it prints, and its exit status, appear together in DIR/out.
    const std::string show = "'" + std::string(ZUL_ZULFORM) + "' show '" +
                             dir_.Path("NURI/FORMS/" + form_file) + "' > '" + dir_.Path("out.tmp") +
                             "'\necho exit=$? >> '" + dir_.Path("out.tmp") + "'\nmv '" +
                             dir_.Path("out.tmp") + "' '" + dir_.Path("out") + "'";
    std::string said;
    tmux_ = StartInTmux(
        dir_, "export ZULROOT='" + dir_.Path("NURI") + "/' ZULTMP='" + dir_.Path("T3") + "/'\n",
        show, &said);
    ASSERT_TRUE(tmux_) << said;
    ASSERT_TRUE(tmux_->WaitForText(ready)) << Screen();
  }

  std::string Screen() { return tmux_->Capture(); }
  std::string Output() {
    WaitFor([&] { return FileExists(dir_.Path("out")); });
    return FileExists(dir_.Path("out")) ? ReadFileBytes(dir_.Path("out")) : "";
  }

  TempDir dir_;
  std::unique_ptr<Tmux> tmux_;
};

TEST_F(PopupsTmuxTest, CalculatorTypesItsResultIntoTheCopiesField) {
  Start("QORVENTA.QFM", "NOMBRE DE C");
  const std::string before = Screen();
  tmux_->SendKeys("M-x");
  ASSERT_TRUE(tmux_->WaitForText("└────────────────────────┘")) << Screen();
  tmux_->SendKeys("Escape");  // leaves without a result, the screen as it was
  ASSERT_TRUE(WaitFor([&] { return Screen() == before; })) << Screen();

  tmux_->SendKeys("M-x");
  ASSERT_TRUE(tmux_->WaitForText("└────────────────────────┘")) << Screen();
  tmux_->SendKeys("2 F");
  ASSERT_TRUE(tmux_->WaitForText("PIES: 200")) << Screen();
  EXPECT_EQ(Screen().find("└────"), std::string::npos);
  EXPECT_FALSE(FileExists(dir_.Path("out")));  // the form goes on
}

TEST_F(PopupsTmuxTest, CalendarTypesADecemberDateIntoATextField) {
  Start("DATETEST.QFM", "DATA:");
  const std::string before = Screen();
  tmux_->SendKeys("M-c");
  ASSERT_TRUE(tmux_->WaitForText(" 2026 ")) << Screen();
  tmux_->SendKeys("Escape");
  ASSERT_TRUE(WaitFor([&] { return Screen() == before; })) << Screen();

  // The demo terminal's working date is 11 December 2026; PgUp leaves
  // December, End comes back to it.
  tmux_->SendKeys("M-c");
  ASSERT_TRUE(tmux_->WaitForText(" 2026 ")) << Screen();
  tmux_->SendKeys("PageUp");
  ASSERT_TRUE(tmux_->WaitForText("JULIOL")) << Screen();
  tmux_->SendKeys("End f");
  ASSERT_TRUE(tmux_->WaitForText("DATA: 11/12/2026")) << Screen();
  tmux_->SendKeys("Enter");
  EXPECT_EQ(Output(), "key 000d\nform 1 field 1 DATA: = \"11/12/2026\"\nexit=0\n");
}

}  // namespace
}  // namespace zul
