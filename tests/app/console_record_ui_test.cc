// The record layer's messages as the user sees them on the console.
#include "app/console_record_ui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "console/key_codes.h"
#include "console/message_window.h"
#include "db/messages.h"
#include "db/record_access.h"
#include "platform/record_manager/record_manager.h"
#include "tests/support/console_harness.h"

namespace zul {
namespace {

using testing::ConsoleHarness;

TEST(ConsoleRecordUiTest, AFileThatCannotBeOpenedStopsWithTheAccessMessage) {
  ConsoleHarness h([](SessionValues& v) { v.language_code = "SPA"; });
  RecordManager manager(h.env);
  OpenFileTable table;
  std::vector<std::string> events;
  ConsoleRecordUi record_ui(
      h.ui, [&] { events.push_back("close files"); },
      [&](int code) { events.push_back("end " + std::to_string(code)); });
  RecordAccess access(h.env, h.session, manager, record_ui, table);

  std::string shown;
  h.input.Key('x');  // typed ahead: must not answer the message
  h.input.Pause(500);
  h.input.Then([&] { shown = h.Screen(); });
  h.input.Key(kKeyEnter);

  std::string record(160, ' ');
  int16_t status = 0;
  access.OpenDataFile(511, "DADES\\FinquesH", record, &status);

  // The access message for row 12 and, on the box's next row, why: here the
  // folder DADES is missing. A box over rows 9 to 12.
  const std::string text = "NO SE PUEDE ACCEDER AL FICHERO DADES\\FinquesH (35)";
  const std::string reason = "LA CARPETA DEL FICHERO NO EXISTE O NO ES UNA CARPETA";
  EXPECT_NE(shown.find(text), std::string::npos) << shown;
  EXPECT_NE(shown.find("┌"), std::string::npos) << shown;
  const size_t line = shown.find(text);
  EXPECT_EQ(std::count(shown.begin(), shown.begin() + line, '\n'), 9) << "text on row 10";
  const size_t second = shown.find(reason);
  ASSERT_NE(second, std::string::npos) << shown;
  EXPECT_EQ(std::count(shown.begin(), shown.begin() + second, '\n'), 10) << "reason on row 11";
  EXPECT_EQ(shown.find(reason), shown.rfind(reason)) << shown;
  EXPECT_EQ(h.input.Beeps(), 1);
  EXPECT_FALSE(h.input.Overrun()) << "the message must wait for Enter, not for the typed-ahead key";
  EXPECT_TRUE(h.input.ScriptDone());
  EXPECT_EQ(events, (std::vector<std::string>{"close files", "end 0"}));
  EXPECT_EQ(h.Screen().find(text), std::string::npos) << "the box is removed before the end";
}

TEST(ConsoleRecordUiTest, TheReasonStartsARowOfItsOwnWhateverTheNameLength) {
  const std::string reason = "LA CARPETA DEL FITXER NO EXISTEIX O NO \x90S UNA CARPETA";
  const std::string shown_reason = "LA CARPETA DEL FITXER NO EXISTEIX O NO \xC3\x89S UNA CARPETA";
  for (const size_t length : {5u, 40u, 46u, 47u, 48u, 60u, 120u}) {
    ConsoleHarness h;
    // A path of `length` characters: one word, cut where it meets the frame.
    std::string name = "/";
    while (name.size() < length) name += name.size() % 10 == 0 ? "/" : "x";
    const std::string first = AccessMessage("CAT", name, 35);
    ShowMessage(h.ui, 12, MessageLines({first, reason}));
    int reason_row = 0;
    for (int row = 1; row <= 25; ++row) {
      const std::string text = h.Row(row);
      if (text.find(shown_reason) != std::string::npos) {
        reason_row = row;
        EXPECT_EQ(text.substr(text.find("\xE2\x94\x82") + 3, 1 + shown_reason.size()),
                  " " + shown_reason)
            << "length " << length << ": the reason begins its row\n"
            << h.Screen();
      }
    }
    EXPECT_NE(reason_row, 0) << "length " << length << "\n" << h.Screen();
  }
}

// Unattended, the messages that would wait for a key are told, each once
// as one line, and nothing is drawn nor read from the keyboard: the open
// that fails stops the program in order all the same.
TEST(ConsoleRecordUiTest, UnattendedAFileThatCannotBeOpenedIsToldAsOneLineWithoutAKey) {
  ConsoleHarness h([](SessionValues& v) { v.language_code = "SPA"; });
  RecordManager manager(h.env);
  OpenFileTable table;
  std::vector<std::string> events;
  ConsoleRecordUi record_ui(
      h.ui, [&] { events.push_back("close files"); },
      [&](int code) { events.push_back("end " + std::to_string(code)); });
  std::vector<std::string> told;
  record_ui.SetUnattended([&](const std::string& line) { told.push_back(line); });
  RecordAccess access(h.env, h.session, manager, record_ui, table);

  std::string record(160, ' ');
  int16_t status = 0;
  access.OpenDataFile(511, "DADES\\FinquesH", record, &status);

  EXPECT_EQ(told, std::vector<std::string>{
                      "NO SE PUEDE ACCEDER AL FICHERO DADES\\FinquesH (35): LA CARPETA DEL "
                      "FICHERO NO EXISTE O NO ES UNA CARPETA"});
  EXPECT_EQ(events, (std::vector<std::string>{"close files", "end 0"}));
  EXPECT_FALSE(record_ui.GaveUp()) << "nobody chose to stop";
  EXPECT_EQ(h.input.Beeps(), 0);
  EXPECT_FALSE(h.input.Overrun()) << "no key was waited for";
  EXPECT_EQ(h.Screen().find("FICHERO"), std::string::npos) << h.Screen();
}

// A file another program keeps to itself is retried as the record layer
// does, every 3 s: unattended, the wait ends after its bound, told once
// with the holder and how long it was waited for, never with the key that
// would give it up; a file freed within the bound is simply opened.
TEST(ConsoleRecordUiTest, UnattendedTheWaitForAHeldFileIsBounded) {
  const struct {
    const char* what;
    int freed_after;  // retries; 0: never
    bool gives_up;
    int64_t waited_ms;
  } cases[] = {
      {"never freed", 0, true, kUnattendedHeldFileWaitMillis},
      {"freed in time", 5, false, 5 * 3000},
      {"freed at the last retry", 20, false, kUnattendedHeldFileWaitMillis},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ConsoleHarness h;
    ConsoleRecordUi record_ui(h.ui, nullptr, [](int) {});
    std::vector<std::string> told;
    record_ui.SetUnattended([&](const std::string& line) { told.push_back(line); });
    const int64_t start = h.env.MonotonicMillis();
    record_ui.ShowMessage(12, HeldFileMessage("CAT", "DADES\\FinquesH", 4242));
    bool gave_up = false;
    for (int retry = 1; !gave_up && (c.freed_after == 0 || retry <= c.freed_after); ++retry) {
      gave_up = record_ui.WaitUnlessCancelled(3000);
      ASSERT_LT(retry, 100) << "the wait never ends";
    }
    record_ui.PopWindow();
    EXPECT_EQ(gave_up, c.gives_up);
    EXPECT_EQ(h.env.MonotonicMillis() - start, c.waited_ms);
    EXPECT_FALSE(record_ui.GaveUp()) << "giving up unattended is no choice of the user's";
    if (!c.gives_up) {
      EXPECT_TRUE(told.empty());
      continue;
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0],
              "EL FITXER DADES\\FinquesH EL T\xC3\x89 OBERT UN ALTRE PROGRAMA (PROC\xC3\x89S 4242) "
              "(waited 60 s, gave up)");
  }
}

// A message's rows, as MessageLines asks the box to break them, joined on
// one line; blanks within a row are kept as one.
TEST(ConsoleRecordUiTest, OneLineJoinsTheRowsOfAMessage) {
  const struct {
    std::string message;
    std::string line;
  } cases[] = {
      {MessageLines({"FIRST ROW", "SECOND ROW"}), "FIRST ROW: SECOND ROW"},
      {MessageLines({"ONE", "TWO", "THREE"}), "ONE: TWO: THREE"},
      {"  PADDED   WORDS  ", "PADDED WORDS"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(OneLine(c.message), c.line) << c.message;
}

}  // namespace
}  // namespace zul
