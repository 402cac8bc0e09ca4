// The keys of the terminals people use, from each terminal's documented
// bytes, decoded without the terminal's description (TERM may name another
// terminal): each must reach the form loop as the suite's key code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/key_codes.h"
#include "platform/console/pc_keys.h"
#include "platform/terminal/terminal_backend.h"
#include "platform/terminal/terminal_input.h"
#include "tests/support/pty.h"

namespace zul {
namespace {

constexpr uint8_t S = kModShift, C = kModCtrl, A = kModAlt;

// One key: what it is, the bytes the terminal sends, the code the form loop
// sees (KeyCodeWithModifiers) and the modifiers reported with it (the key
// reader needs Alt with the keypad's keys and digits).
struct Key {
  const char* name;
  const char* bytes;
  uint16_t code;
  uint8_t mods;
};

struct Terminal {
  const char* name;
  bool sco;  // TERM names an SCO terminal
  std::vector<Key> keys;
};

// The keys every xterm-like terminal sends alike (xterm's "PC-Style
// Function Keys" with the modifier parameter, normal cursor keys).
const std::vector<Key> kXtermKeys = {
    {"F1", "\x1BOP", kPcF1, 0},
    {"F4", "\x1BOS", PcFunctionKey(4), 0},
    {"F5", "\x1B[15~", PcFunctionKey(5), 0},
    {"F10", "\x1B[21~", kPcF10, 0},
    {"F11", "\x1B[23~", kPcF11, 0},
    {"F12", "\x1B[24~", kPcF12, 0},
    {"Shift+F1", "\x1B[1;2P", 0x5400, S},
    {"Shift+F10", "\x1B[21;2~", 0x5D00, S},
    {"Shift+F12", "\x1B[24;2~", 0x8800, S},
    {"Ctrl+F1", "\x1B[1;5P", 0x5E00, C},
    {"Ctrl+F3", "\x1B[1;5R", 0x6000, C},
    {"Ctrl+F11", "\x1B[23;5~", 0x8900, C},
    {"Alt+F1", "\x1B[1;3P", 0x6800, A},
    {"Alt+F9", "\x1B[20;3~", 0x7000, A},
    {"Alt+F12", "\x1B[24;3~", 0x8C00, A},
    {"Up", "\x1B[A", kPcUp, 0},
    {"Left", "\x1B[D", kPcLeft, 0},
    {"Ctrl+Left", "\x1B[1;5D", kPcCtrlLeft, C},
    {"Ctrl+Right", "\x1B[1;5C", kPcCtrlRight, C},
    {"Shift+Down", "\x1B[1;2B", kPcDown, S},
    {"Alt+Up", "\x1B[1;3A", kPcUp, A},
    {"Home", "\x1B[H", kPcHome, 0},
    {"End", "\x1B[F", kPcEnd, 0},
    {"Ctrl+Home", "\x1B[1;5H", kPcCtrlHome, C},
    {"Shift+End", "\x1B[1;2F", kPcEnd, S},
    {"Ins", "\x1B[2~", kPcIns, 0},
    {"Del", "\x1B[3~", kPcDel, 0},
    {"Shift+Del", "\x1B[3;2~", kPcDel, S},
    {"PgUp", "\x1B[5~", kPcPgUp, 0},
    {"Ctrl+PgDn", "\x1B[6;5~", kPcPgDn, C},
    {"Shift+Tab", "\x1B[Z", kPcShiftTab, 0},
    {"Alt+X", "\x1Bx", 0x2D00, A},
    {"Alt+C",
     "\x1B"
     "c",
     0x2E00, A},
    {"Alt+Shift+X", "\x1BX", 0x2D00, A},
    {"keypad 7 (numeric)", "7", '7', 0},
    {"keypad Enter (numeric)", "\r", 0x0D, 0},
    {"keypad 5 (application)", "\x1BOu", '5', 0},
    {"keypad Enter (application)", "\x1BOM", 0x0D, 0},
    {"Alt+keypad 4, Num Lock off", "\x1B[1;3D", kPcLeft, A},
    {"Alt+keypad 5, Num Lock off", "\x1B[1;3E", kPcCentre, A},
};

// PuTTY's keys common to its function-key modes: its manual ("The Keyboard
// panel": Home and End, Ctrl with the arrows toggling the cursor mode, Alt
// as an Esc before the key's sequence).
const std::vector<Key> kPuttyKeys = {
    {"Home", "\x1B[1~", kPcHome, 0},
    {"End", "\x1B[4~", kPcEnd, 0},
    {"Ins", "\x1B[2~", kPcIns, 0},
    {"Del", "\x1B[3~", kPcDel, 0},
    {"PgDn", "\x1B[6~", kPcPgDn, 0},
    {"Left", "\x1B[D", kPcLeft, 0},
    {"Ctrl+Left", "\x1BOD", kPcCtrlLeft, C},
    {"Ctrl+Right", "\x1BOC", kPcCtrlRight, C},
    {"Ctrl+Up", "\x1BOA", kPcUp, C},
    {"Alt+Left", "\x1B\x1B[D", kPcLeft, A},
    {"Alt+F6", "\x1B\x1B[17~", 0x6D00, A},
    {"Alt+X", "\x1Bx", 0x2D00, A},
    {"Alt+C",
     "\x1B"
     "c",
     0x2E00, A},
    {"Shift+Tab", "\x1B[Z", kPcShiftTab, 0},
    {"rxvt-mode Home", "\x1B[H", kPcHome, 0},
    {"rxvt-mode End", "\x1BOw", kPcEnd, 0},
};

std::vector<Key> Join(std::vector<Key> a, const std::vector<Key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<Terminal> Terminals() {
  return {
      // xterm: its control sequences document ("PC-Style Function Keys",
      // the modifier parameter, normal cursor keys), metaSendsEscape.
      {"xterm", false, kXtermKeys},
      // GNOME Terminal (VTE): the xterm keys and modifiers above.
      {"VTE", false, kXtermKeys},
      // Windows Terminal: the console's "virtual terminal sequences" input
      // tables, which are xterm's (F1-F4 SS3, F5 on CSI 15~, CSI 1;m X).
      {"Windows Terminal", false, kXtermKeys},
      // mintty: its Keycodes wiki (xterm's codes; Alt as an Esc prefix).
      {"mintty", false,
       Join(kXtermKeys,
            {{"Ctrl+F5", "\x1B[15;5~", 0x6200, C}, {"Alt+Shift+F2", "\x1B[1;4Q", 0x6900, S | A}})},
      // PuTTY, function keys "ESC[n~" (its default): its manual.
      {"PuTTY ESC[n~", false,
       Join(kPuttyKeys, {{"F1", "\x1B[11~", kPcF1, 0},
                         {"F2", "\x1B[12~", PcFunctionKey(2), 0},
                         {"F3", "\x1B[13~", PcFunctionKey(3), 0},
                         {"F4", "\x1B[14~", PcFunctionKey(4), 0},
                         {"F5", "\x1B[15~", PcFunctionKey(5), 0},
                         {"F6", "\x1B[17~", PcFunctionKey(6), 0},
                         {"F10", "\x1B[21~", kPcF10, 0},
                         {"F11", "\x1B[23~", kPcF11, 0},
                         {"F12", "\x1B[24~", kPcF12, 0},
                         {"Alt+F1", "\x1B\x1B[11~", 0x6800, A}})},
      // PuTTY, "Linux": F1-F5 as the Linux console, the rest as ESC[n~.
      {"PuTTY Linux", false,
       Join(kPuttyKeys, {{"F1", "\x1B[[A", kPcF1, 0},
                         {"F5", "\x1B[[E", PcFunctionKey(5), 0},
                         {"F6", "\x1B[17~", PcFunctionKey(6), 0},
                         {"F12", "\x1B[24~", kPcF12, 0},
                         {"Alt+F2", "\x1B\x1B[[B", 0x6900, A}})},
      // PuTTY, "Xterm R6": F1-F4 as the keypad's PF1-PF4.
      {"PuTTY Xterm R6", false,
       Join(kPuttyKeys, {{"F1", "\x1BOP", kPcF1, 0},
                         {"F4", "\x1BOS", PcFunctionKey(4), 0},
                         {"F5", "\x1B[15~", PcFunctionKey(5), 0},
                         {"Alt+F3", "\x1B\x1BOR", 0x6A00, A}})},
      // PuTTY, "VT400": the function keys as ESC[n~.
      {"PuTTY VT400", false,
       Join(kPuttyKeys, {{"F1", "\x1B[11~", kPcF1, 0}, {"F12", "\x1B[24~", kPcF12, 0}})},
      // PuTTY, "VT100+": F1-F12 as ESC O P to ESC O [.
      {"PuTTY VT100+", false,
       Join(kPuttyKeys, {{"F1", "\x1BOP", kPcF1, 0},
                         {"F5", "\x1BOT", PcFunctionKey(5), 0},
                         {"F6", "\x1BOU", PcFunctionKey(6), 0},
                         {"F9", "\x1BOX", PcFunctionKey(9), 0},
                         {"F10", "\x1BOY", kPcF10, 0},
                         {"F11", "\x1BOZ", kPcF11, 0},
                         {"F12", "\x1BO[", kPcF12, 0},
                         {"Alt+F10", "\x1B\x1BOY", 0x7100, A}})},
      // PuTTY, "SCO" (TERM=scoansi): its manual for the function keys, the
      // scoansi terminal description for the editing keys.
      {"PuTTY SCO", true,
       Join(kPuttyKeys, {{"F1", "\x1B[M", kPcF1, 0},
                         {"F2", "\x1B[N", PcFunctionKey(2), 0},
                         {"F4", "\x1B[P", PcFunctionKey(4), 0},
                         {"F10", "\x1B[V", kPcF10, 0},
                         {"F12", "\x1B[X", kPcF12, 0},
                         {"Shift+F1", "\x1B[Y", 0x5400, S},
                         {"Shift+F3", "\x1B[a", 0x5600, S},
                         {"Shift+F12", "\x1B[j", 0x8800, S},
                         {"Ctrl+F1", "\x1B[k", 0x5E00, C},
                         {"Ctrl+F12", "\x1B[v", 0x8A00, C},
                         {"Ctrl+Shift+F1", "\x1B[w", 0x5E00, C | S},
                         {"Ctrl+Shift+F6", "\x1B[[", 0x6300, C | S},
                         {"Ctrl+Shift+F12", "\x1B[{", 0x8A00, C | S},
                         {"PgUp", "\x1B[I", kPcPgUp, 0},
                         {"PgDn", "\x1B[G", kPcPgDn, 0},
                         {"Ins", "\x1B[L", kPcIns, 0},
                         {"Home", "\x1B[H", kPcHome, 0},
                         {"End", "\x1B[F", kPcEnd, 0}})},
      // The Linux console: console_codes and the "linux" terminal
      // description (Shift+F3 to F10 are its F13 to F20, ESC Tab back-tab).
      {"Linux console",
       false,
       {{"F1", "\x1B[[A", kPcF1, 0},
        {"F5", "\x1B[[E", PcFunctionKey(5), 0},
        {"F6", "\x1B[17~", PcFunctionKey(6), 0},
        {"F12", "\x1B[24~", kPcF12, 0},
        {"Shift+F3", "\x1B[25~", 0x5600, S},
        {"Shift+F10", "\x1B[34~", 0x5D00, S},
        {"Home", "\x1B[1~", kPcHome, 0},
        {"End", "\x1B[4~", kPcEnd, 0},
        {"PgUp", "\x1B[5~", kPcPgUp, 0},
        {"keypad 5", "\x1B[G", kPcCentre, 0},
        {"Up", "\x1B[A", kPcUp, 0},
        {"Shift+Tab", "\x1B\t", kPcShiftTab, 0},
        {"Alt+X", "\x1Bx", 0x2D00, A}}},
      // rxvt and urxvt: rxvt(7), "Key Codes" (Ctrl ^, Shift $, both @;
      // Ctrl with the arrows ESC O a-d, Shift ESC [ a-d).
      {"rxvt",
       false,
       {{"F1", "\x1B[11~", kPcF1, 0},
        {"F12", "\x1B[24~", kPcF12, 0},
        {"Shift+F3", "\x1B[25~", 0x5600, S},
        {"Shift+F10", "\x1B[34~", 0x5D00, S},
        {"Ctrl+F1", "\x1B[11^", 0x5E00, C},
        {"Ctrl+F10", "\x1B[21^", 0x6700, C},
        {"Ctrl+F12", "\x1B[24^", 0x8A00, C},
        {"Alt+F1", "\x1B\x1B[11~", 0x6800, A},
        {"Home", "\x1B[7~", kPcHome, 0},
        {"End", "\x1B[8~", kPcEnd, 0},
        {"Ctrl+Home", "\x1B[7^", kPcCtrlHome, C},
        {"Shift+Home", "\x1B[7$", kPcHome, S},
        {"Ctrl+Left", "\x1BOd", kPcCtrlLeft, C},
        {"Ctrl+Right", "\x1BOc", kPcCtrlRight, C},
        {"Shift+Up", "\x1B[a", kPcUp, S},
        {"Del", "\x1B[3~", kPcDel, 0},
        {"Shift+Tab", "\x1B[Z", kPcShiftTab, 0},
        {"Alt+X", "\x1Bx", 0x2D00, A},
        {"keypad 0 (application)", "\x1BOp", '0', 0},
        {"keypad 9 (application)", "\x1BOy", '9', 0},
        {"keypad Enter (application)", "\x1BOM", 0x0D, 0}}},
      // tmux: tmux(1), its keys with modifiers in xterm's form, Home and
      // End as its own description has them; extended keys (CSI u).
      {"tmux",
       false,
       {{"F1", "\x1BOP", kPcF1, 0},
        {"Shift+F1", "\x1B[1;2P", 0x5400, S},
        {"Ctrl+F12", "\x1B[24;5~", 0x8A00, C},
        {"Home", "\x1B[1~", kPcHome, 0},
        {"End", "\x1B[4~", kPcEnd, 0},
        {"Ctrl+Left", "\x1B[1;5D", kPcCtrlLeft, C},
        {"Shift+Tab", "\x1B[Z", kPcShiftTab, 0},
        {"Alt+X", "\x1Bx", 0x2D00, A},
        {"Alt+C, extended keys", "\x1B[99;3u", 0x2E00, A}}},
      // GNU screen: screen(1), "Input Translation" (k1-k9 and F1-F2, kh, @7).
      {"screen",
       false,
       {{"F1", "\x1BOP", kPcF1, 0},
        {"F5", "\x1B[15~", PcFunctionKey(5), 0},
        {"F11", "\x1B[23~", kPcF11, 0},
        {"Home", "\x1B[1~", kPcHome, 0},
        {"End", "\x1B[4~", kPcEnd, 0},
        {"PgDn", "\x1B[6~", kPcPgDn, 0},
        {"Alt+X", "\x1Bx", 0x2D00, A}}},
      // macOS Terminal: its default keyboard profile (xterm's function keys),
      // "Use Option as Meta key" for Alt.
      {"macOS Terminal",
       false,
       {{"F1", "\x1BOP", kPcF1, 0},
        {"F5", "\x1B[15~", PcFunctionKey(5), 0},
        {"F12", "\x1B[24~", kPcF12, 0},
        {"Shift+Left", "\x1B[1;2D", kPcLeft, S},
        {"Option+X", "\x1Bx", 0x2D00, A},
        {"Option+C",
         "\x1B"
         "c",
         0x2E00, A}}},
      // iTerm2: its xterm key mappings, Option as "Esc+"; the "Natural Text
      // Editing" preset's Option+Left and Right are ESC b and ESC f, which
      // are Alt+B and Alt+F here as anywhere.
      {"iTerm2",
       false,
       {{"F1", "\x1BOP", kPcF1, 0},
        {"Ctrl+F2", "\x1B[1;5Q", 0x5F00, C},
        {"Option+Left, natural",
         "\x1B"
         "b",
         0x3000, A},
        {"Option+Right, natural",
         "\x1B"
         "f",
         0x2100, A},
        {"Option+X", "\x1Bx", 0x2D00, A}}},
      // The keyboard protocol of kitty (and foot, WezTerm, Ghostty): its
      // documentation, "disambiguate" flag: CSI code;mods u, legacy
      // function keys with mods, F3 as CSI 13 ~, the keypad's own codes.
      {"kitty keyboard protocol",
       false,
       {{"Esc", "\x1B[27u", 0x1B, 0},
        {"Alt+X", "\x1B[120;3u", 0x2D00, A},
        {"Alt+C", "\x1B[99;3u", 0x2E00, A},
        {"Alt+Shift+X", "\x1B[120;4u", 0x2D00, A | S},
        {"Ctrl+C", "\x1B[99;5u", 0x03, C},
        {"Ctrl+Alt+Y", "\x1B[121;7u", 0x19, C | A},
        {"Shift+Tab", "\x1B[9;2u", kPcShiftTab, 0},
        {"Ctrl+Enter", "\x1B[13;5u", 0x0D, C},
        {"Alt+Backspace", "\x1B[127;3u", 0x08, A},
        {"F1", "\x1BOP", kPcF1, 0},
        {"Shift+F1", "\x1B[1;2P", 0x5400, S},
        {"F3", "\x1B[13~", PcFunctionKey(3), 0},
        {"Ctrl+F3", "\x1B[13;5~", 0x6000, C},
        {"Alt+F12", "\x1B[24;3~", 0x8C00, A},
        {"Ctrl+Left", "\x1B[1;5D", kPcCtrlLeft, C},
        {"Ctrl+Home", "\x1B[1;5H", kPcCtrlHome, C},
        {"Del", "\x1B[3~", kPcDel, 0},
        {"keypad 0", "\x1B[57399u", '0', 0},
        {"keypad 9", "\x1B[57408u", '9', 0},
        {"Alt+keypad 5", "\x1B[57404;3u", '5', A},
        {"keypad Enter", "\x1B[57414u", 0x0D, 0},
        {"keypad Home", "\x1B[57423u", kPcHome, 0},
        {"Alt+keypad PgDn", "\x1B[57422;3u", kPcPgDn, A},
        {"Alt+X, Num Lock on", "\x1B[120;131u", 0x2D00, A},
        {"Alt+X repeated", "\x1B[120;3:2u", 0x2D00, A}}},
      // xterm's modifyOtherKeys: its control sequences document
      // (CSI 27 ; mods ; code ~).
      {"xterm modifyOtherKeys",
       false,
       {{"Alt+X", "\x1B[27;3;120~", 0x2D00, A},
        {"Alt+C", "\x1B[27;3;99~", 0x2E00, A},
        {"Shift+Tab", "\x1B[27;2;9~", kPcShiftTab, 0},
        {"Ctrl+Enter", "\x1B[27;5;13~", 0x0D, C},
        {"Ctrl+Tab", "\x1B[27;5;9~", 0x09, C},
        {"Ctrl+A", "\x1B[27;5;97~", 0x01, C}}},
  };
}

TEST(TerminalKeysTest, EveryTerminalsKeysReachTheFormLoopAsTheSuitesCodes) {
  const std::vector<Terminal> terminals = Terminals();
  ASSERT_GE(terminals.size(), 10u);
  for (const Terminal& t : terminals) {
    for (const Key& k : t.keys) {
      TerminalInputDecoder d;
      d.SetScoKeys(t.sco);
      d.Feed(k.bytes);
      std::vector<InputEvent> events;
      InputEvent e;
      // As the backend does: what waits is taken once the wait is over.
      while (d.Next(&e)) events.push_back(e);
      while (d.Next(&e, true)) events.push_back(e);
      const std::string what = std::string(t.name) + ", " + k.name;
      if (events.size() != 1 || events[0].type != InputEvent::Type::kKey) {
        ADD_FAILURE() << what << ": " << events.size() << " events";
        continue;
      }
      EXPECT_EQ(static_cast<uint16_t>(
                    KeyCodeWithModifiers(static_cast<int16_t>(events[0].key), events[0].modifiers)),
                k.code)
          << what;
      EXPECT_EQ(events[0].modifiers, k.mods) << what;
      EXPECT_FALSE(d.HasPending()) << what;
    }
  }
}

// Where two keyboards send the same bytes for different keys, the terminal's
// type decides; what stands alone when the wait is over is a key too.
TEST(TerminalKeysTest, BytesTwoKeyboardsShareFollowTheTerminalsType) {
  struct Case {
    const char* bytes;
    bool sco;
    const char* events;  // codes the form loop sees
  };
  const Case cases[] = {
      {"\x1B[P", false, "3b00"},  // xterm's F1 in CSI form
      {"\x1B[P", true, "3e00"},   // SCO's F4
      {"\x1B[G", false, "4c00"},  // the keypad's 5
      {"\x1B[G", true, "5100"},   // SCO's PgDn
      {"\x1B[[A", false, "3b00"},
      {"\x1B[[A", true, "6300 0041"},  // SCO's Ctrl+Shift+F6, then A
      {"\x1B[Z", true, "0f00"},        // Shift+Tab under both
      {"\x1B[a", false, "4800"},       // rxvt's Shift+Up ...
      {"\x1B[a", true, "5600"},        // ... SCO's Shift+F3
      // The SCO keys no other keyboard sends mean the same under any type.
      {"\x1B[N\x1B[X\x1B[k\x1B[{", false, "3c00 8600 5e00 8a00"},
      // Under another type ESC [ M is a mouse report, or F1 when nothing
      // follows it.
      {"\x1B[M", false, "3b00"},
      {"\x1B[M", true, "3b00"},
      {"\x1B[M \x2C\x25", false, "mouse"},
  };
  for (const Case& c : cases) {
    TerminalInputDecoder d;
    d.SetScoKeys(c.sco);
    d.Feed(c.bytes);
    std::string out;
    InputEvent e;
    auto add = [&] {
      if (!out.empty()) out += " ";
      out += e.type == InputEvent::Type::kKey
                 ? KeyCodeText(KeyCodeWithModifiers(static_cast<int16_t>(e.key), e.modifiers))
                 : "mouse";
    };
    while (d.Next(&e)) add();
    while (d.Next(&e, true)) add();
    EXPECT_EQ(out, c.events) << ::testing::PrintToString(std::string(c.bytes)) << " sco " << c.sco;
  }
}

TEST(TerminalKeysTest, AMetaKeyThatSetsTheEighthBitIsAlt) {
  struct Case {
    const char* bytes;
    const char* events;
  };
  const Case cases[] = {
      {"\xF8", "2d00+2"},  // Meta+x
      {"\xE3", "2e00+2"},  // Meta+c: a lead byte nothing follows
      {"\xE1"
       "b",
       "1e00+2 0062"},       // Meta+a, then b
      {"\xB1", "0031+2"},    // Meta+1
      {"\xC3\xA9", "0082"},  // é stays é
      {"\xE2\x82\xAC", ""},  // € stays a character (not in code page 850)
  };
  for (const Case& c : cases) {
    for (const bool on : {true, false}) {
      TerminalInputDecoder d;
      d.SetEighthBitAlt(on);
      d.Feed(c.bytes);
      std::string out;
      InputEvent e;
      auto add = [&] {
        char text[32];
        std::snprintf(text, sizeof text, "%04x", e.key);
        if (!out.empty()) out += " ";
        out += text;
        if (e.modifiers) out += "+" + std::to_string(e.modifiers);
      };
      while (d.Next(&e)) add();
      while (d.Next(&e, true)) add();
      if (on) {
        EXPECT_EQ(out, c.events) << ::testing::PrintToString(std::string(c.bytes));
      } else {
        // Without a Meta key no stray byte becomes Alt.
        EXPECT_EQ(out.find("+2"), std::string::npos)
            << ::testing::PrintToString(std::string(c.bytes));
      }
    }
  }
}

TEST(TerminalKeysTest, AnswersToQueriesAndKeyReleasesAreNeverKeys) {
  TerminalInputDecoder d;
  d.Feed("\x1B[?1u\x1B[?62;22c\x1B[97;1:3u\x1B[?0u");
  InputEvent e;
  EXPECT_FALSE(d.Next(&e, true));
  EXPECT_TRUE(d.TakeKeyboardProtocolAnswer());
  EXPECT_FALSE(d.TakeKeyboardProtocolAnswer());  // once
  d.Feed("\x1B[?64;1;9c");                       // only the attributes: no protocol
  EXPECT_FALSE(d.Next(&e, true));
  EXPECT_FALSE(d.TakeKeyboardProtocolAnswer());
}

TEST(TerminalKeysTest, EachEventsBytesAreKeptForZulkeys) {
  TerminalInputDecoder d;
  d.KeepEventBytes(true);
  d.Feed("\x1B[11~x\x1B[?1u\x1B[1;5D");
  InputEvent e;
  ASSERT_TRUE(d.Next(&e));
  EXPECT_EQ(d.LastEventBytes(), "\x1B[11~");
  ASSERT_TRUE(d.Next(&e));
  EXPECT_EQ(d.LastEventBytes(), "x");
  ASSERT_TRUE(d.Next(&e));  // the answer in between is no event
  EXPECT_EQ(d.LastEventBytes(), "\x1B[1;5D");
  EXPECT_EQ(d.TakeUndecodedBytes(), "");
  // Bytes that make no key are kept apart, for the user to report.
  d.Feed("\x1B[99~z\x1B[5;9y");
  while (d.Next(&e)) {
  }
  EXPECT_EQ(d.TakeUndecodedBytes(), "\x1B[99~\x1B[5;9y");
  EXPECT_EQ(d.TakeUndecodedBytes(), "");
}

// The keyboard protocol on a pseudo-terminal: asked for once at start,
// pushed only when the terminal answers, popped on every way the terminal
// is given back and pushed again when it is taken back.
class KeyboardProtocolTest : public testing::PtyFixture {
 protected:
  // The events of what was typed, polling for up to a second.
  std::vector<InputEvent> Events(size_t wanted) {
    std::vector<InputEvent> events;
    InputEvent e;
    for (int i = 0; i < 100 && events.size() < wanted; ++i) {
      while (backend_->PollInput(&e)) events.push_back(e);
      if (events.size() < wanted) backend_->WaitForInput(10);
    }
    return events;
  }
};

TEST_F(KeyboardProtocolTest, PushedOnlyWhenTheTerminalAnswers) {
  std::string error;
  backend_ = TerminalBackend::OpenOn(slave_, "xterm-256color", &error);
  ASSERT_TRUE(backend_) << error;
  std::string sent = Sent();
  EXPECT_TRUE(Has(sent, "\x1B[?u\x1B[c")) << ::testing::PrintToString(sent);
  EXPECT_TRUE(Has(sent, "\x1B[?1l")) << ::testing::PrintToString(sent);  // normal cursor keys
  EXPECT_FALSE(Has(sent, "\x1B[>1u"));
  // A terminal without the protocol answers the attributes only; the
  // answer is no key, and the key after it comes as sent.
  Type("\x1B[?62;22c\x1B[1;5D");
  std::vector<InputEvent> events = Events(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], InputEvent::Key(kPcLeft, kModCtrl));
  EXPECT_FALSE(backend_->UsesKeyboardProtocol());
  EXPECT_FALSE(Has(Sent(), "\x1B[>1u"));
  backend_.reset();
  EXPECT_FALSE(Has(Sent(), "\x1B[<u"));
}

TEST_F(KeyboardProtocolTest, PoppedOnEveryWayOutAndPushedAgain) {
  std::string error;
  backend_ = TerminalBackend::OpenOn(slave_, "xterm-256color", &error);
  ASSERT_TRUE(backend_) << error;
  Sent();
  Type("\x1B[?0u\x1B[?62;c\x1B[120;3u");
  std::vector<InputEvent> events = Events(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], InputEvent::Key(0x2D00, kModAlt));
  EXPECT_TRUE(backend_->UsesKeyboardProtocol());
  std::string sent = Sent();
  EXPECT_TRUE(Has(sent, "\x1B[>1u")) << ::testing::PrintToString(sent);
  // Lent to a child: popped before the normal screen comes back; pushed
  // again (not asked again) when the terminal is taken back.
  backend_->Suspend();
  sent = Sent();
  const size_t pop = sent.find("\x1B[<u");
  ASSERT_NE(pop, std::string::npos) << ::testing::PrintToString(sent);
  EXPECT_LT(pop, sent.find("\x1B[?1049l")) << ::testing::PrintToString(sent);
  backend_->Resume();
  sent = Sent();
  EXPECT_TRUE(Has(sent, "\x1B[>1u")) << ::testing::PrintToString(sent);
  EXPECT_FALSE(Has(sent, "\x1B[?u"));
  // Closed: popped.
  backend_.reset();
  EXPECT_TRUE(Has(Sent(), "\x1B[<u"));
}

}  // namespace
}  // namespace zul
