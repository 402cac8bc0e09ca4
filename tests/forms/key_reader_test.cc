/*
 * Tests KeyReader against the scripted input of ConsoleHarness. Each test queues keys, mouse
 * events, pastes and pauses on h.input, then reads them through ReadKey or WaitKey and compares
 * the codes that come out. ReadOnce wraps a single ReadKey call. KeysUntilDone repeats it, waiting
 * on the console after each empty read, until the script is spent and the reader holds no pending
 * input. The cases cover modifier translation, the order of pending input, mouse reporting, Alt
 * plus keypad numbers, hot-key pop-ups and pastes.
 */
#include "forms/key_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/key_codes.h"
#include "tests/support/console_harness.h"

namespace zul {
namespace {

using testing::ConsoleHarness;

// The four outputs of one ReadKey call, zeroed so that an output the call leaves alone reads as 0.
struct Read {
  int16_t key = 0, button = 0, row = 0, column = 0;
};

// A key of 0 means no key was read; a mouse event also gives key 0, with its button, row and
// column.
Read ReadOnce(KeyReader& keys) {
  Read r;
  keys.ReadKey(&r.key, &r.button, &r.row, &r.column);
  return r;
}

// Every key ReadKey gives until the script is done and nothing is waiting.
std::vector<int16_t> KeysUntilDone(ConsoleHarness& h, KeyReader& keys) {
  std::vector<int16_t> out;
  // Capped at 1000 rounds, so a reader that never runs dry fails the test instead of hanging it.
  for (int i = 0; i < 1000; ++i) {
    const Read r = ReadOnce(keys);
    if (r.key != 0) out.push_back(r.key);
    // All three conditions are needed: a finished script can still leave bytes queued, such as a
    // pop-up's result, and a non-zero key may be followed by more.
    if (h.input.ScriptDone() && keys.PendingInput().empty() && r.key == 0) break;
    // After an empty read it waits up to 50 ms for input, so scripted pauses pass between reads.
    if (r.key == 0) h.console.WaitForInput(50);
  }
  return out;
}

TEST(KeyReaderTest, ModifierFormsOfKeys) {
  struct Case {
    uint16_t key;
    uint8_t modifiers;
    int16_t expected;
  };
  // Right Ctrl counts as Ctrl. Alt on the scan code 0x1200 yields the character code 213, not a
  // key code. Shift on a plain character leaves it unchanged.
  const Case cases[] = {
      {0x3B00, kModAlt, 0x6800},        // Alt+F1
      {0x3B00, kModRightCtrl, 0x5E00},  // Ctrl+F1
      {0x4400, kModShift, 0x5D00},      // Shift+F10
      {0x4700, kModCtrl, 0x7700},       // Ctrl+Home
      {0x4B00, kModCtrl, 0x7300},       // Ctrl+Left
      {0x1200, kModAlt, 213},           // Alt+E types a character
      {'a', kModShift, 'a'},
  };
  for (const Case& c : cases) {
    // A new harness and reader for each case, so no queued input carries over from one case to the
    // next.
    ConsoleHarness h;
    KeyReader keys(h.console);
    h.input.Key(c.key, c.modifiers);
    EXPECT_EQ(ReadOnce(keys).key, c.expected) << std::hex << c.key;
  }
}

// A terminal in a web browser never gets the keys the browser keeps (F1
// opens the browser's help): an action on such a key has a second key,
// which arrives as the action's own. Only that one changes: h typed alone
// is a letter, Alt with F1 keeps its own code.
TEST(KeyReaderTest, AnActionsSecondKeyArrivesAsTheActionsKey) {
  struct Case {
    uint16_t key;
    uint8_t modifiers;
    int16_t expected;
  };
  // Both Alt keys turn Alt+H into F1, while h and Shift+H stay letters and Alt+F1 keeps 0x6800.
  const Case cases[] = {
      {static_cast<uint16_t>(kKeyAltH), kModAlt, kKeyF1},       // help
      {static_cast<uint16_t>(kKeyAltH), kModRightAlt, kKeyF1},  // help
      {static_cast<uint16_t>(kKeyF1), 0, kKeyF1},
      {'h', 0, 'h'},
      {'H', kModShift, 'H'},
      {0x3B00, kModAlt, 0x6800},  // Alt+F1
  };
  for (const Case& c : cases) {
    ConsoleHarness h;
    KeyReader keys(h.console);
    h.input.Key(c.key, c.modifiers);
    EXPECT_EQ(ReadOnce(keys).key, c.expected) << std::hex << c.key;
  }
}

TEST(KeyReaderTest, PendingInputComesFirst) {
  ConsoleHarness h;
  KeyReader keys(h.console);
  h.input.Key('z');
  // Queued after the scripted 'z', yet read before it; the byte 0x82 arrives as 130.
  keys.AddPendingInput("1\x82");
  EXPECT_EQ(KeysUntilDone(h, keys), (std::vector<int16_t>{'1', 0x82, 'z'}));
}

TEST(KeyReaderTest, MouseReportingIsOnWhileWaitingAndOffAfterAnEvent) {
  ConsoleHarness h;
  KeyReader keys(h.console);
  // The first empty read turns mouse reporting on while it waits.
  EXPECT_EQ(ReadOnce(keys).key, 0);
  EXPECT_TRUE(h.input.MouseReporting());
  h.input.Mouse(kMousePress, kMouseButton1, 5, 10);
  h.input.Mouse(kMouseRelease, 0, 5, 10);
  // Once an event has been read, reporting stays off until the next ReadKey call.
  const Read press = ReadOnce(keys);
  EXPECT_EQ(press.button, kMouseButton1);
  EXPECT_EQ(press.row, 5);
  EXPECT_EQ(press.column, 10);
  EXPECT_FALSE(h.input.MouseReporting());  // until the next call
  // The release comes back with button 0 and key 0, and this call turns reporting back on.
  const Read release = ReadOnce(keys);
  EXPECT_EQ(release.button, 0);
  EXPECT_EQ(release.key, 0);
  EXPECT_TRUE(h.input.MouseReporting());
}

TEST(KeyReaderTest, WithoutAMouseReportingStaysOff) {
  ConsoleHarness h;
  // With no mouse buttons set before the reader is built, reporting is never turned on.
  h.input.SetMouseButtons(0);
  KeyReader keys(h.console);
  h.input.Key('a');
  EXPECT_EQ(ReadOnce(keys).key, 'a');
  EXPECT_EQ(ReadOnce(keys).key, 0);
  EXPECT_FALSE(h.input.MouseReporting());
}

TEST(KeyReaderTest, AltWithKeypadDigitsTypesACharacter) {
  struct Case {
    const char* name;
    std::vector<uint16_t> digits;  // keypad keys held with Alt
    bool pause;                    // a pause after them, before 'x'
    std::vector<int16_t> expected;
  };
  // The digits form a decimal number that wraps modulo 256. End, PgDn and Ins are 1, 3 and 0,
  // giving 130. PgDn, Ins, Ins gives 300, which becomes 44. The digits 5678942 give 94.
  const Case cases[] = {
      {"130 then a key", {kKeyEnd, kKeyPgDn, kKeyIns}, false, {130, 'x'}},
      {"ended by a pause", {kKeyEnd, kKeyPgDn}, true, {13, 'x'}},
      {"mod 256", {kKeyPgDn, kKeyIns, kKeyIns}, false, {44, 'x'}},
      {"digits with Num Lock on", {'1', kKeyPgDn, '0'}, false, {130, 'x'}},
      {"every digit",
       {kKeyCentre, kKeyRight, kKeyHome, kKeyUp, kKeyPgUp, kKeyLeft, kKeyDown},
       false,
       {static_cast<int16_t>(5678942 % 256), 'x'}},
  };
  for (const Case& c : cases) {
    ConsoleHarness h;
    KeyReader keys(h.console);
    // Every digit is held with Alt; the plain 'x' that follows ends the number and is read after
    // it.
    for (uint16_t digit : c.digits) h.input.Key(digit, kModAlt);
    // 1500 ms is longer than the wait for a further digit, so the number ends as 13.
    if (c.pause) h.input.Pause(1500);
    h.input.Key('x');
    EXPECT_EQ(KeysUntilDone(h, keys), c.expected) << c.name;
  }
}

TEST(KeyReaderTest, AltKeypadNumberWaitsAboutASecondForTheNextDigit) {
  ConsoleHarness h;
  KeyReader keys(h.console);
  h.input.Key(kKeyEnd, kModAlt);
  h.input.Pause(600);
  h.input.Key(kKeyPgDn, kModAlt);  // still the same number
  const int64_t start = h.env.MonotonicMillis();
  EXPECT_EQ(ReadOnce(keys).key, 13);
  const int64_t waited = h.env.MonotonicMillis() - start;
  // 600 ms between the two digits plus about 1000 ms after the last one: the wait starts again
  // after each digit.
  EXPECT_GE(waited, 1600);
  EXPECT_LT(waited, 1700);
  // A mouse press ends a number too, and is not lost.
  h.input.Key(kKeyEnd, kModAlt);
  // A mouse press ends the number 1 at once, and the press itself is given by the next read.
  h.input.Mouse(kMousePress, kMouseButton1, 3, 4);
  EXPECT_EQ(ReadOnce(keys).key, 1);
  EXPECT_EQ(ReadOnce(keys).button, kMouseButton1);
}

// Stands in for the calculator and date pop-ups. Each records its call, checks that the reader
// reports its pop-up as open, reads one key through WaitKey and returns text for the reader to
// type.
class RecordingPopups : public HotKeyPopups {
 public:
  explicit RecordingPopups(KeyReader& keys) : keys_(keys) {}
  std::string RunCalculator() override {
    calls.push_back("calculator");
    EXPECT_TRUE(keys_.CalculatorOpen());
    // The calculator reads its own keys; Alt+X in it is only a key.
    inner_keys.push_back(keys_.WaitKey());
    // The reader types this result as the keys '1', '2', ',' and '5', after the hot key itself.
    return "12,5";
  }
  std::string PickDate() override {
    calls.push_back("date");
    EXPECT_TRUE(keys_.DateOpen());
    inner_keys.push_back(keys_.WaitKey());
    return "";
  }
  std::vector<std::string> calls;
  std::vector<int16_t> inner_keys;

 private:
  KeyReader& keys_;
};

TEST(KeyReaderTest, HotKeysOpenTheirPopUpsOnceAndTypeTheResult) {
  ConsoleHarness h;
  KeyReader keys(h.console);
  RecordingPopups popups(keys);
  keys.SetPopups(&popups);
  // The second Alt+X is taken by the calculator's WaitKey, so the calculator does not open again.
  h.input.Key(kKeyAltX, kModAlt);
  h.input.Key(kKeyAltX, kModAlt);  // read inside the calculator
  h.input.Key(kKeyAltC, kModAlt);
  h.input.Key(kKeyEsc);  // read inside the calendar
  h.input.Key('q');
  EXPECT_EQ(KeysUntilDone(h, keys),
            (std::vector<int16_t>{kKeyAltX, '1', '2', ',', '5', kKeyAltC, 'q'}));
  EXPECT_EQ(popups.calls, (std::vector<std::string>{"calculator", "date"}));
  EXPECT_EQ(popups.inner_keys, (std::vector<int16_t>{kKeyAltX, kKeyEsc}));
  EXPECT_FALSE(keys.CalculatorOpen());
  EXPECT_FALSE(keys.DateOpen());
}

TEST(KeyReaderTest, WithoutPopUpsHotKeysAreKeys) {
  ConsoleHarness h;
  KeyReader keys(h.console);
  // With no pop-ups set, hot keys come back as ordinary key codes.
  h.input.Key(kKeyAltX, kModAlt);
  h.input.Key(kKeyAltC, kModAlt);
  EXPECT_EQ(KeysUntilDone(h, keys), (std::vector<int16_t>{kKeyAltX, kKeyAltC}));
}

TEST(KeyReaderTest, APasteIsOneKeyWithItsTextAside) {
  ConsoleHarness h;
  KeyReader keys(h.console);
  // The CR and ESC in the paste stay text; they are never read as keys.
  h.input.Paste(
      "a\r\x1B"
      "b");
  h.input.Key(kKeyPaste);  // Ctrl+V typed
  // A paste is read as a single kKeyPaste. Its text is held aside until TakePaste, and TakePaste
  // empties it.
  EXPECT_EQ(ReadOnce(keys).key, kKeyPaste);
  EXPECT_EQ(keys.TakePaste(),
            "a\r\x1B"
            "b");
  EXPECT_EQ(keys.TakePaste(), "");
  // A typed Ctrl+V also gives kKeyPaste but carries no text.
  EXPECT_EQ(ReadOnce(keys).key, kKeyPaste);
  EXPECT_EQ(keys.TakePaste(), "");  // Ctrl+V: the clipboard's turn
}

TEST(KeyReaderTest, WaitKeyPassesOverPastesAndCodesClicks) {
  ConsoleHarness h;
  KeyReader keys(h.console);
  h.input.Paste("x\r");
  h.input.Key('k');
  h.input.Pause(300);
  h.input.Click(7, 30);
  EXPECT_EQ(keys.WaitKey(), 'k');
  // A click at row 7, column 30 is coded as column * 256 + button * 64 + row. The earlier paste
  // was skipped and its text dropped.
  EXPECT_EQ(keys.WaitKey(), 30 * 256 + kMouseButton1 * 64 + 7);
  EXPECT_EQ(keys.TakePaste(), "");
}

}  // namespace
}  // namespace zul
