#include "platform/terminal/terminal_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console/pc_keys.h"

namespace zul {
namespace {

// The events of `bytes` as text: keys as four hex digits with "+mods" when
// modifiers are held, mouse events as "m<kind>/<buttons>@row,column",
// pastes as "paste[text]".
std::string Decode(TerminalInputDecoder& d, const std::string& bytes,
                   bool take_incomplete = false) {
  d.Feed(bytes);
  std::string out;
  InputEvent e;
  while (d.Next(&e, take_incomplete)) {
    char text[64];
    if (e.type == InputEvent::Type::kPaste) {
      out += "paste[" + e.text + "]";
    } else if (e.type == InputEvent::Type::kKey) {
      std::snprintf(text, sizeof text, "%04x", e.key);
      out += text;
      if (e.modifiers) out += "+" + std::to_string(e.modifiers);
    } else {
      std::snprintf(text, sizeof text, "m%d/%d@%d,%d", e.mouse_kind, e.buttons, e.row, e.column);
      out += text;
      if (e.modifiers) out += "+" + std::to_string(e.modifiers);
    }
    out += " ";
  }
  return out;
}

TEST(TerminalInputTest, KeySequencesOfTheCommonTerminals) {
  struct Case {
    const char* bytes;
    const char* events;
  };
  const Case cases[] = {
      {"a", "0061 "},
      {"\r", "000d "},
      {"\t", "0009 "},
      {"\x7F", "0008 "},
      {"\x03", "0003+8 "},    // Ctrl+C
      {"\x16", "0016+8 "},    // Ctrl+V
      {"\xC3\xA9", "0082 "},  // é
      {"\xE2\x82\xAC", ""},   // € has no code page 850 form
      {"\x1BOP", "3b00 "},    // F1, xterm
      {"\x1B[11~", "3b00 "},  // F1, rxvt
      {"\x1B[[A", "3b00 "},   // F1, Linux console
      {"\x1B[21~\x1B[23~\x1B[24~", "4400 8500 8600 "},
      {"\x1B[1;5D", "4b00+8 "},   // Ctrl+Left
      {"\x1B[1;2C", "4d00+16 "},  // Shift+Right
      {"\x1B[1;3P", "3b00+2 "},   // Alt+F1
      {"\x1B[15;5~", "3f00+8 "},  // Ctrl+F5
      {"\x1B[A\x1B[B\x1B[C\x1B[D", "4800 5000 4d00 4b00 "},
      // The cursor keys are kept in normal mode: ESC O C is Ctrl+Right.
      {"\x1BOC\x1BOD", "4d00+8 4b00+8 "},
      {"\x1B[H\x1B[F\x1B[1~\x1B[4~\x1B[7~\x1B[8~", "4700 4f00 4700 4f00 4700 4f00 "},
      {"\x1B[5~\x1B[6~\x1B[2~\x1B[3~", "4900 5100 5200 5300 "},
      {"\x1B[E\x1BOE", "4c00 4c00 "},
      {"\x1B[Z", "0f00 "},   // Shift+Tab
      {"\x1Bx", "2d00+2 "},  // Alt+X
      {"\x1B"
       "C",
       "2e00+2 "},  // Alt+Shift+C still Alt+C
      {"\x1B"
       "1",
       "0031+2 "},
      {"\x1B\xC3\xA9", "0082+2 "},
      {"\x1B[99~\x1B[1;5y", ""},                              // unknown sequences are dropped
      {"\x1BO5A\x1BO99999999999999999999A", "4800+8 4800 "},  // endless modifier digits
      {"\x1B[<0;12;5M\x1B[<32;13;5M\x1B[<0;13;5m", "m4/1@5,12 m1/1@5,13 m8/0@5,13 "},
      {"\x1B[<2;1;1M\x1B[<2;1;1m", "m4/2@1,1 m8/0@1,1 "},
      {"\x1B[M \x2C\x25\x1B[M#\x2C\x25", "m4/1@5,12 m8/0@5,12 "},
  };
  for (const Case& c : cases) {
    TerminalInputDecoder d;
    EXPECT_EQ(Decode(d, c.bytes), c.events) << testing::PrintToString(std::string(c.bytes));
    EXPECT_FALSE(d.HasPending()) << testing::PrintToString(std::string(c.bytes));
  }
}

TEST(TerminalInputTest, KeysOfRxvtAndTheLinuxConsoleWithTheirModifiers) {
  struct Case {
    const char* bytes;
    const char* events;
  };
  const Case cases[] = {
      {"\x1BOd\x1BOc\x1BOa\x1BOb", "4b00+8 4d00+8 4800+8 5000+8 "},      // Ctrl+arrows
      {"\x1B[d\x1B[c\x1B[a\x1B[b", "4b00+16 4d00+16 4800+16 5000+16 "},  // Shift+arrows
      {"\x1B[7^\x1B[8^\x1B[5^\x1B[3^", "4700+8 4f00+8 4900+8 5300+8 "},
      {"\x1B[11^\x1B[21^\x1B[24^", "3b00+8 4400+8 8600+8 "},   // Ctrl+F1, F10, F12
      {"\x1B[7$\x1B[2$\x1B[23$", "4700+16 5200+16 8500+16 "},  // Shift+Home, Ins, F11
      {"\x1B[7@\x1B[11@", "4700+24 3b00+24 "},                 // Ctrl+Shift
      // The Linux console's and rxvt's Shift+F3 to F10 (F13 to F20).
      {"\x1B[25~\x1B[26~\x1B[28~\x1B[29~\x1B[31~\x1B[32~\x1B[33~\x1B[34~",
       "3d00+16 3e00+16 3f00+16 4000+16 4100+16 4200+16 4300+16 4400+16 "},
      {"\x1B[25^", "3d00+24 "},
      // An Esc before a key's sequence is Alt with it.
      {"\x1B\x1B[11~\x1B\x1BOP\x1B\x1B[A", "3b00+2 3b00+2 4800+2 "},
      {"\x1B\x1B[1;5D\x1B\x1BOd\x1B\x1B[7^", "4b00+10 4b00+10 4700+10 "},
      // Not before a character, a mouse report or a paste: Esc, then that.
      {"\x1B\x1Bx", "001b 2d00+2 "},
      {"\x1B\x1B[<0;3;4M", "001b m4/1@4,3 "},
      {"\x1B\x1B[200~a\x1B[201~", "001b paste[a] "},
      {"\x1B[7x\x1B[99^\x1B[7;5^", ""},  // unknown forms are dropped
  };
  for (const Case& c : cases) {
    TerminalInputDecoder d;
    EXPECT_EQ(Decode(d, c.bytes), c.events) << testing::PrintToString(std::string(c.bytes));
    EXPECT_FALSE(d.HasPending()) << testing::PrintToString(std::string(c.bytes));
  }
  // The terminal description's sequences take Alt the same way.
  TerminalInputDecoder d;
  d.AddSequence("\x1B[[B", PcFunctionKey(2));
  EXPECT_EQ(Decode(d, "\x1B\x1B[[B"), "3c00+2 ");
}

TEST(TerminalInputTest, AnEscBeforeAnUnfinishedSequenceWaitsWithIt) {
  TerminalInputDecoder d;
  EXPECT_EQ(Decode(d, "\x1B\x1B"), "");
  EXPECT_EQ(Decode(d, "[1"), "");
  EXPECT_EQ(Decode(d, "1~"), "3b00+2 ");
  // Esc twice with nothing after: two Esc keys once the owner stops waiting.
  EXPECT_EQ(Decode(d, "\x1B\x1B"), "");
  EXPECT_EQ(Decode(d, "", true), "001b 001b ");
  EXPECT_FALSE(d.HasPending());
}

TEST(TerminalInputTest, OnlyTheLeftAndRightButtonsOnTheScreenAndTheWheelAreReported) {
  struct Case {
    const char* bytes;
    const char* events;
  };
  const Case cases[] = {
      // The wheel, up and down, anywhere (a larger terminal too), also in
      // X10 form; not sideways, and no extra buttons.
      {"\x1B[<64;1;1M\x1B[<65;120;40M\x1B[M`%%\x1B[Ma%%",
       "m16/1@1,1 m16/2@40,120 m16/1@5,5 m16/2@5,5 "},
      {"\x1B[<66;1;1M\x1B[<67;1;1M\x1B[<128;1;1M\x1B[<64;1;1m\x1B[<64;0;3M", ""},
      {"\x1B[<1;4;4M\x1B[<33;5;4M\x1B[<1;5;4m", ""},  // the middle button, release too
      {"\x1B[M!%%\x1B[M#%%", ""},                     // the same in X10 form
      // A larger terminal: beyond column 80 or row 25 nothing is clicked.
      {"\x1B[<0;350;50M\x1B[<32;351;50M\x1B[<0;350;50m", ""},
      {"\x1B[<0;81;1M\x1B[<0;1;26M\x1B[<0;0;0M\x1B[<2;80;1m", ""},
      {"\x1B[<0;80;25M\x1B[<32;81;25M\x1B[<0;81;25m\x1B[<2;5;5M",
       "m4/1@25,80 m4/2@5,5 "},                          // let go beyond the screen: no longer held
      {"\x1B[<0;81;1M\x1B[<32;80;1M\x1B[<0;80;1m", ""},  // pressed beyond it
      {"\x1B[M \xFF\x25\x1B[M#\xFF\x25", ""},            // X10, column 223
      {"\x1B[<0;1;1M\x1B[<2;2;2M\x1B[<0;3;3m\x1B[<2;4;4m", "m4/1@1,1 m4/3@2,2 m8/2@3,3 m8/0@4,4 "},
  };
  for (const Case& c : cases) {
    TerminalInputDecoder d;
    EXPECT_EQ(Decode(d, c.bytes), c.events) << testing::PrintToString(std::string(c.bytes));
    EXPECT_FALSE(d.HasPending()) << testing::PrintToString(std::string(c.bytes));
  }
}

TEST(TerminalInputTest, ALoneEscWaitsUntilTheOwnerGivesUpWaiting) {
  TerminalInputDecoder d;
  EXPECT_EQ(Decode(d, "\x1B"), "");
  EXPECT_TRUE(d.HasPending());
  EXPECT_EQ(Decode(d, "", true), "001b ");
  EXPECT_EQ(Decode(d,
                   "\x1B\x1B"
                   "1"),
            "001b 0031+2 ");  // twice: the first at once
}

TEST(TerminalInputTest, SequencesSplitAcrossReadsAreJoined) {
  TerminalInputDecoder d;
  EXPECT_EQ(Decode(d, "\x1B["), "");
  EXPECT_EQ(Decode(d, "1;5"), "");
  EXPECT_EQ(Decode(d, "D"), "4b00+8 ");
  EXPECT_EQ(Decode(d, "\xC3"), "");
  EXPECT_EQ(Decode(d, "\xA0"), "0085 ");  // à
  EXPECT_EQ(Decode(d, "\x1B[<0;1"), "");
  EXPECT_EQ(Decode(d, ";2M"), "m4/1@2,1 ");
}

TEST(TerminalInputTest, GivingUpOnAnIncompleteSequence) {
  TerminalInputDecoder d;
  EXPECT_EQ(Decode(d, "\x1B[1;", true), "001b 005b 0031 003b ");
  EXPECT_EQ(Decode(d, "\xC3", true), "");
  EXPECT_FALSE(d.HasPending());
}

TEST(TerminalInputTest, SequencesOfTheTerminalDescriptionComeFirst) {
  TerminalInputDecoder d;
  d.AddSequence("\x1B[25~", 0x5400);  // a Shift+F1 some terminals send
  d.AddSequence("\x1BOw", kPcHome);
  EXPECT_EQ(Decode(d, "\x1B[25~\x1BOw"), "5400 4700 ");
}

TEST(TerminalInputTest, APasteIsOneEventAndNeverKeys) {
  struct Case {
    const char* bytes;
    const char* events;
  };
  const Case cases[] = {
      {"\x1B[200~ab\rc\x1B[201~x", "paste[ab\rc] 0078 "},
      // Esc, a key sequence and UTF-8 inside: all of it text.
      {"\x1B[200~\x1B\x1B[A\xC3\xA9\xE2\x82\xAC\x1B[201~", "paste[\x1B\x1B[A\x82] "},
      {"\x1B[200~\x1B[201~\r", "000d "},  // an empty paste is nothing
      {"\x1B[201~", ""},                  // an end without a start
  };
  for (const Case& c : cases) {
    TerminalInputDecoder d;
    EXPECT_EQ(Decode(d, c.bytes), c.events) << testing::PrintToString(std::string(c.bytes));
    EXPECT_FALSE(d.HasPending());
  }
}

TEST(TerminalInputTest, APasteSplitAcrossReadsOrCutShort) {
  TerminalInputDecoder d;
  EXPECT_EQ(Decode(d, "\x1B[200~ab\x1B[20"), "");
  EXPECT_TRUE(d.InPaste());
  EXPECT_EQ(Decode(d, "1~"), "paste[ab] ");
  // The end never comes: the owner gives up waiting and has what came.
  EXPECT_EQ(Decode(d, "\x1B[200~abc\x1B[2"), "");
  EXPECT_TRUE(d.HasPending());
  EXPECT_EQ(Decode(d, "", true), "paste[abc\x1B[2] ");
  EXPECT_FALSE(d.InPaste());
  EXPECT_EQ(Decode(d, "z"), "007a ");
}

TEST(TerminalInputTest, ALongPasteComesInBoundedPieces) {
  TerminalInputDecoder d;
  // A two-byte character straddles the cap: it goes whole into the second piece.
  const std::string text = std::string(kMaxPasteBytes - 1, 'a') + "\xC3\xA9" +
                           std::string(kMaxPasteBytes + 10, 'b') + "\r";
  d.Feed("\x1B[200~" + text);
  std::vector<std::string> pieces;
  InputEvent e;
  while (d.Next(&e)) pieces.push_back(e.text);
  d.Feed("\x1B[201~");
  while (d.Next(&e)) pieces.push_back(e.text);
  ASSERT_EQ(pieces.size(), 3u);
  for (const std::string& piece : pieces) EXPECT_LE(piece.size(), kMaxPasteBytes);
  EXPECT_EQ(pieces[0], std::string(kMaxPasteBytes - 1, 'a'));
  EXPECT_EQ(pieces[1].substr(0, 2),
            "\x82"
            "b");
  EXPECT_EQ(pieces[0].size() + pieces[1].size() + pieces[2].size(), text.size() - 1);
  EXPECT_EQ(pieces[2].back(), '\r');
  EXPECT_FALSE(d.HasPending());
}

TEST(TerminalInputTest, KeypadCentreInEveryForm) {
  TerminalInputDecoder d;
  // Alt + keypad 5 is how a terminal reports the digit 5 of Alt + keypad.
  EXPECT_EQ(Decode(d, "\x1B[1;3E\x1B[E\x1BOE\x1BO3E"), "4c00+2 4c00 4c00 4c00+2 ");
  EXPECT_EQ(Decode(d, "\x1B[1;3F\x1B[1;3B\x1B[6;3~\x1B[2;3~"), "4f00+2 5000+2 5100+2 5200+2 ");
}

TEST(TerminalInputTest, GarbageNeverStopsTheDecoder) {
  TerminalInputDecoder d;
  std::string noise;
  for (int i = 0; i < 4096; ++i) noise.push_back(static_cast<char>((i * 37 + 11) % 256));
  Decode(d, noise);
  Decode(d, "", true);
  EXPECT_FALSE(d.HasPending());
  EXPECT_EQ(Decode(d, "z"), "007a ");
}

}  // namespace
}  // namespace zul
