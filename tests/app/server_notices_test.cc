#include "app/server_notices.h"

#include <gtest/gtest.h>

#include <string>

namespace zul {
namespace {

// The server's words reach standard error, the user's terminal: a role or
// a database name, or a notice a trigger raises, may carry an escape
// sequence, in C0 or in C1 (UTF-8 \302\235 starts an OSC on many
// terminals).
TEST(ServerNoticesTest, ControlsOfTheServersWordsAreShownNeverSent) {
  ServerNotices notices;
  notices.Add("WARNING: \x1B]52;c;cm0gLXJmIH4=\a watched");
  notices.Add(
      "NOTICE: \xC2\x9D"
      "52;c;cm0gLXJmIH4=\xC2\x9C and \xC2\x9B"
      "2J");
  notices.Add("NOTICE: role \xC3\xA0ngel, \x7F and a byte \x9B alone");
  EXPECT_EQ(notices.Text("qorventa: server: "),
            "qorventa: server: WARNING: ^[]52;c;cm0gLXJmIH4=^G watched\n"
            "qorventa: server: NOTICE: \\x9d52;c;cm0gLXJmIH4=\\x9c and \\x9b2J\n"
            "qorventa: server: NOTICE: role \xC3\xA0ngel, ^? and a byte \\x9b alone\n");
}

TEST(ServerNoticesTest, AServerThatGoesOnWarningIsCountedPastTheFirstLines) {
  ServerNotices notices;
  for (size_t i = 0; i < ServerNotices::kKept + 3; ++i)
    notices.Add("WARNING: " + std::to_string(i));
  const std::string text = notices.Text("p: ");
  EXPECT_EQ(text.rfind("p: WARNING: 0\n", 0), 0u);
  EXPECT_NE(text.find("p: WARNING: 19\np: 3 more notices\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("WARNING: 20"), std::string::npos);
}

// A server shutting down warns every session it ends, and the program has
// one for each data file open: the warning is told once.
TEST(ServerNoticesTest, WhatEverySessionHearsIsToldOnce) {
  ServerNotices notices;
  for (int session = 0; session < 3; ++session) {
    notices.Add("WARNING: terminating connection due to immediate shutdown command");
    if (session == 1) notices.Add("NOTICE: the second session's own");
  }
  EXPECT_EQ(notices.Text("p: "),
            "p: WARNING: terminating connection due to immediate shutdown command\n"
            "p: NOTICE: the second session's own\n");
}

}  // namespace
}  // namespace zul
