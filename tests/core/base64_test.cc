#include "core/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace zul {
namespace {

// The test vectors of RFC 4648, and bytes of the high half and NUL, which
// a clipboard of code page 850 text or a terminal's bytes hold.
TEST(Base64Test, EncodesEveryLengthWithItsPadding) {
  const struct {
    std::string data;
    const char* text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\x00\xFF\x80", 3), "AP+A"},
      {"\x1B[H\x82", "G1tIgg=="},
  };
  for (const auto& c : cases) EXPECT_EQ(Base64(c.data), c.text) << c.text;
}

}  // namespace
}  // namespace zul
