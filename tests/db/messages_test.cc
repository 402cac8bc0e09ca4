// The record layer's messages in each language: every message a user can
// meet (a file that cannot be opened, with each reason the layer gives in
// words; a locked record; a file another program holds) speaks the
// session's language, with no word only the Catalan texts use.
#include "db/messages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "core/cp850.h"
#include "core/text.h"
#include "locale/text_utils.h"
#include "platform/record_manager/status.h"
#include "tests/support/catalan_words.h"

namespace zul {
namespace {

// Every message the layer makes for `language`, each with what it is.
std::vector<std::pair<std::string, std::string>> AllMessages(const std::string& language) {
  std::vector<std::pair<std::string, std::string>> messages;
  for (int status = -1; status <= 200; ++status) {
    const int16_t s = static_cast<int16_t>(status);
    for (const int system_error : {0, EACCES, EROFS, ENOSPC, EFBIG, ENOMEM}) {
      const std::string reason(AccessReason(language, s, system_error));
      messages.emplace_back(
          "access " + std::to_string(status) + " errno " + std::to_string(system_error),
          MessageLines({AccessMessage(language, "DADES\\FinquesH", s), reason}));
    }
    messages.emplace_back("status " + std::to_string(status),
                          std::string(StatusReason(language, s)));
  }
  messages.emplace_back("lock", std::string(LockMessage(language)));
  messages.emplace_back("held", HeldFileMessage(language, "DADES\\FinquesH", 4242));
  messages.emplace_back("held, no process", HeldFileMessage(language, "DADES\\FinquesH", 0));
  messages.emplace_back("second session",
                        SessionFolderMessage(language, "/srv/nuri/T3/", "qorventa", 4242));
  return messages;
}

TEST(MessagesTest, EveryMessageSpeaksTheSessionsLanguage) {
  std::set<std::string> catalan;
  for (const auto& [what, text] : AllMessages("CAT")) {
    const std::set<std::string> found = testing::CatalanWords(Cp850ToUtf8(text));
    catalan.insert(found.begin(), found.end());
  }
  // The list finds the Catalan messages' words, so it would find them
  // anywhere else.
  for (const char* word : {"FITXER", "ESPEREU", "PLEGAR", "MALMÈS", "CONNEXIÓ", "ESTÀ"})
    EXPECT_EQ(catalan.count(word), 1u) << word;

  for (const std::string language : {"SPA", "GLG", "OCI"}) {
    for (const auto& [what, text] : AllMessages(language)) {
      const std::set<std::string> found = testing::CatalanWords(Cp850ToUtf8(text));
      EXPECT_TRUE(found.empty()) << language << " " << what << ": " << Cp850ToUtf8(text);
    }
  }
}

// A file in a terminal folder of 3,900 characters: the message names the
// file by the beginning and the end of its path, and keeps its status and
// its reason within the rows of the box on the smallest screen (80 x 24:
// 22 rows of 76 columns), the reason on the last row.
TEST(MessagesTest, AVeryLongNameIsShortenedInItsMiddleAndTheReasonStaysLast) {
  const std::string name = "/" + std::string(3900, 't') + "/DADES/FinquesH";
  for (const std::string language : {"CAT", "SPA", "GLG", "OCI"}) {
    const std::string reason(AccessReason(language, rm::kIoError, 0));
    for (const std::string& first :
         {AccessMessage(language, name, rm::kIoError), HeldFileMessage(language, name, 4242)}) {
      EXPECT_NE(first.find(" /ttt"), std::string::npos) << first;
      EXPECT_NE(first.find("tt...tt"), std::string::npos) << first;
      EXPECT_NE(first.find("t/DADES/FinquesH"), std::string::npos) << first;
      EXPECT_LT(first.size(), 6 * 76u) << language;
    }
    const std::string access = AccessMessage(language, name, rm::kIoError);
    EXPECT_NE(access.find("/DADES/FinquesH (2)"), std::string::npos) << access;
    std::string box = MessageLines({access, reason});
    JustifyText(&box, 0, 76, "i");
    ASSERT_EQ(box.size() % 76, 0u);
    EXPECT_LE(box.size() / 76, 22u) << language;
    EXPECT_EQ(Trim(box.substr(box.size() - 76)), reason) << language;
  }
  // So is the terminal folder of a second session, its advice on the box's
  // last row.
  for (const std::string language : {"CAT", "SPA", "GLG", "OCI"}) {
    std::string box =
        SessionFolderMessage(language, "/" + std::string(3900, 't') + "/T3/", "qorventa", 4242);
    EXPECT_NE(box.find("tt...tt"), std::string::npos) << box;
    EXPECT_NE(box.find("t/T3/"), std::string::npos) << box;
    JustifyText(&box, 0, 76, "i");
    EXPECT_LE(box.size() / 76, 22u) << language;
    EXPECT_NE(box.substr(box.size() - 76).find("ZULTMP"), std::string::npos) << language;
  }
  // A name that fits is shown whole.
  EXPECT_EQ(AccessMessage("CAT", std::string(300, 'n'), 94),
            "NO ES POT ACCEDIR AL FITXER " + std::string(300, 'n') + " (94)");
}

// The other session's program, as its record names it, reaches the screen
// as printable letters only.
TEST(MessagesTest, TheOtherSessionsProgramIsShownWithoutItsControls) {
  const std::string text = SessionFolderMessage("CAT", "/srv/nuri/T3/", "\x1b[2Jqor\x07", 77);
  EXPECT_EQ(text.find_first_of("\x1b\x07"), std::string::npos) << text;
  EXPECT_NE(text.find("(?[2Jqor?, PROC\x90S 77)"), std::string::npos) << text;
}

// A file grown past the size allowed to the program and memory the system
// refused are told as such, from their status or from the system's error
// behind a failed open: never as a damaged file or a full disk.
TEST(MessagesTest, AFileTooLargeAndMemoryRefusedHaveReasonsOfTheirOwn) {
  for (const std::string language : {"CAT", "SPA", "GLG", "OCI"}) {
    const std::string damaged(StatusReason(language, rm::kIoError));
    const std::string full(StatusReason(language, rm::kDiskFull));
    const std::string too_large(StatusReason(language, rm::kFileTooLarge));
    const std::string memory(StatusReason(language, rm::kOutOfMemory));
    for (const std::string& reason : {too_large, memory}) {
      EXPECT_FALSE(reason.empty()) << language;
      EXPECT_NE(reason, damaged) << language;
      EXPECT_NE(reason, full) << language;
    }
    EXPECT_NE(too_large, memory) << language;
    EXPECT_EQ(AccessReason(language, rm::kIoError, EFBIG), too_large) << language;
    EXPECT_EQ(AccessReason(language, rm::kIoError, ENOMEM), memory) << language;
  }
}

// The server's refusals (no connection now, one starting or stopping, the
// encryption, the access rules, no writes, no right for the role, a table
// altered, a statement refused) each have their own reason in every language: never a
// lost server, a damaged file or a folder's permission, which would send the user to the wrong
// remedy.
TEST(MessagesTest, EachRefusalOfTheServersHasAReasonOfItsOwn) {
  for (const std::string language : {"CAT", "SPA", "GLG", "OCI"}) {
    std::set<std::string> reasons;
    for (const int16_t status :
         {rm::kServerUnavailable, rm::kServerLoginRefused, rm::kServerBusy, rm::kServerReadOnly,
          rm::kServerPrivilege, rm::kServerTableAltered, rm::kServerRefused, rm::kServerNotReady,
          rm::kServerTlsRefused, rm::kServerNoAccessRule, rm::kIoError, rm::kPermissionDenied}) {
      const std::string reason(StatusReason(language, status));
      EXPECT_FALSE(reason.empty()) << language << " " << status;
      EXPECT_TRUE(reasons.insert(reason).second) << language << " " << status << ": " << reason;
    }
  }
}

}  // namespace
}  // namespace zul
