#include "tools/zulprint/output_target.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/test_env.h"
#include "tests/support/temp_dir.h"

namespace zul::print {
namespace {

using testing::TempDir;
using testing::WriteFileBytes;

std::string Repeat(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// What the text test takes for an earlier output, over files much longer
// than one read, so that characters are cut at every read's end.
TEST(OutputTargetTest, TextIsCheckedOverTheWholeFile) {
  TempDir dir;
  TestEnv env(dir.path());
  const std::string a_grave = "\xC3\x80";  // À, two bytes
  const std::string line = Repeat(
                               "PLA\xC3\x87"
                               "A DE L'" +
                                   a_grave + "NGEL, 3  ",
                               4) +
                           "\n";
  struct Case {
    std::string name;
    std::string bytes;
    TargetState state;
  };
  const std::vector<Case> cases = {
      {"listing lines with a form feed", Repeat(line, 3000) + "\f" + Repeat(line, 3000),
       TargetState::kEarlierOutput},
      // 'a' then two-byte characters puts every even offset inside one,
      // without it every odd one: whatever the read size, one is cut.
      {"characters cut at even offsets", "a" + Repeat(a_grave, 100000),
       TargetState::kEarlierOutput},
      {"characters cut at odd offsets", Repeat(a_grave, 100000), TargetState::kEarlierOutput},
      {"saved again with CR LF and tabs",
       Repeat("ADRE\xC3\x87"
              "A\tPIS\r\n",
              20000),
       TargetState::kEarlierOutput},
      {"a NUL far from the start", Repeat(line, 5000) + std::string(1, '\0'),
       TargetState::kOtherContents},
      {"an escape sequence", Repeat(line, 10) + "\x1B[1m" + line, TargetState::kOtherContents},
      {"a C1 control", Repeat(line, 10) + "\xC2\x85", TargetState::kOtherContents},
      {"a character cut at the end", Repeat(line, 5000) + "\xC3", TargetState::kOtherContents},
      {"Latin-1",
       "PLA\xC7"
       "A\n",
       TargetState::kOtherContents},
      {"empty", "", TargetState::kEmpty},
  };
  for (const Case& c : cases) {
    WriteFileBytes(dir.Path("t.txt"), c.bytes);
    EXPECT_EQ(ExamineTarget(env, "t.txt", OutputKind::kText), c.state) << c.name;
  }
  // For a PDF only the signature counts.
  WriteFileBytes(dir.Path("t.pdf"), "%PDF-1.5\n%\xB5\xED\xAE\xFB\n" + std::string(3, '\0'));
  EXPECT_EQ(ExamineTarget(env, "t.pdf", OutputKind::kPdf), TargetState::kEarlierOutput);
  EXPECT_EQ(ExamineTarget(env, "t.pdf", OutputKind::kText), TargetState::kOtherContents);
  WriteFileBytes(dir.Path("t.pdf"), "%PDF");
  EXPECT_EQ(ExamineTarget(env, "t.pdf", OutputKind::kPdf), TargetState::kOtherContents);
}

}  // namespace
}  // namespace zul::print
