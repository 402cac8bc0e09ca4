#include "platform/terminal/terminal_charset.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>

#include <string>

#include "platform/terminal/terminal_input.h"

namespace zul {
namespace {

using Set = TerminalCharset::Set;

TEST(TerminalCharsetTest, CodesetNamesAsTheCLibraryAndLocaleNamesWriteThem) {
  const struct {
    const char* name;
    Set set;
    bool known;
  } cases[] = {
      {"UTF-8", Set::kUtf8, true},         {"utf8", Set::kUtf8, true},
      {"ISO-8859-1", Set::kLatin1, true},  {"iso88591", Set::kLatin1, true},
      {"ISO-8859-15", Set::kLatin9, true}, {"iso885915", Set::kLatin9, true},
      {"CP1252", Set::kWindows1252, true}, {"ANSI_X3.4-1968", Set::kAscii, true},
      {"KOI8-R", Set::kAscii, false},      {"ISO-8859-2", Set::kAscii, false},
      {"EUC-JP", Set::kAscii, false},      {"", Set::kAscii, false},
  };
  for (const auto& c : cases) {
    const TerminalCharset charset = TerminalCharset::FromCodeset(c.name);
    EXPECT_EQ(charset.set(), c.set) << c.name;
    EXPECT_EQ(charset.Known(), c.known) << c.name;
    EXPECT_EQ(charset.UnknownNotice().empty(), c.known) << c.name;
  }
  EXPECT_NE(TerminalCharset::FromCodeset("KOI8-R").UnknownNotice().find("\"KOI8-R\""),
            std::string::npos);
}

// The environment's locale variables for one test, given back after it.
class LocaleVariables {
 public:
  LocaleVariables() {
    for (int i = 0; i < 3; ++i) {
      const char* value = ::getenv(kNames[i]);
      had_[i] = value != nullptr;
      if (value) saved_[i] = value;
      ::unsetenv(kNames[i]);
    }
  }
  ~LocaleVariables() {
    for (int i = 0; i < 3; ++i) {
      if (had_[i]) {
        ::setenv(kNames[i], saved_[i].c_str(), 1);
      } else {
        ::unsetenv(kNames[i]);
      }
    }
  }

 private:
  static constexpr const char* kNames[3] = {"LC_ALL", "LC_CTYPE", "LANG"};
  bool had_[3] = {};
  std::string saved_[3];
};

TEST(TerminalCharsetTest, TheLocalesCodesetComesFromTheEnvironment) {
  LocaleVariables restore;
  ::setenv("LANG", "C", 1);
  EXPECT_EQ(TerminalCharset::LocaleCodeset(), "ANSI_X3.4-1968");
  // LC_ALL before LC_CTYPE before LANG; a locale this machine lacks is taken
  // at its name's word.
  ::setenv("LC_CTYPE", "xx_QQ.ISO-8859-15@euro", 1);
  EXPECT_EQ(TerminalCharset::LocaleCodeset(), "ISO-8859-15");
  ::setenv("LC_ALL", "xx_QQ.utf8", 1);
  EXPECT_EQ(TerminalCharset::LocaleCodeset(), "utf8");
  ::setenv("LC_ALL", "xx_QQ", 1);
  EXPECT_EQ(TerminalCharset::LocaleCodeset(), "");
  // The program's own locale is left as it was.
  ::setenv("LC_ALL", "C.UTF-8", 1);
  EXPECT_EQ(TerminalCharset::FromCodeset(TerminalCharset::LocaleCodeset()).set(), Set::kUtf8);
  EXPECT_STREQ(::setlocale(LC_CTYPE, nullptr), "C");
}

// What a terminal is sent for code page 850 bytes: the set's own byte, the
// line-drawing set's (given the terminal's acsc) or the nearest ASCII one.
TEST(TerminalCharsetTest, GlyphsInEachSet) {
  constexpr char kXtermAcsc[] = "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
  constexpr char kLinuxAcsc[] =
      "+\x10,\x11-\x18.\x19"
      "0\xDB``aaffgghhjjkkllmmnnqqttuuvvwwxx~~";
  const struct {
    Set set;
    const char* acsc;
    uint8_t byte;
    const char* bytes;
    bool line_drawing;
  } cases[] = {
      {Set::kUtf8, kXtermAcsc, 0xC9, "\xE2\x95\x94", false},  // ╔ stays Unicode
      {Set::kUtf8, "", 0x80, "\xC3\x87", false},              // Ç
      {Set::kLatin9, kXtermAcsc, 0x80, "\xC7", false},        // Ç
      {Set::kLatin9, kXtermAcsc, 0x85, "\xE0", false},        // à
      {Set::kLatin9, kXtermAcsc, 0xFA, "\xB7", false},        // ·
      {Set::kLatin9, kXtermAcsc, 0xCF, "?", false},           // ¤, replaced by € in this set
      {Set::kLatin9, kXtermAcsc, 0xEF, "'", false},           // ´, likewise
      {Set::kLatin1, kXtermAcsc, 0xCF, "\xA4", false},        // ¤
      {Set::kLatin1, kXtermAcsc, 0xD5, "i", false},           // dotless i
      {Set::kWindows1252, kXtermAcsc, 0x9F, "\x83", false},   // ƒ
      {Set::kAscii, kXtermAcsc, 0x85, "a", false},            // à
      {Set::kAscii, kXtermAcsc, 0x80, "C", false},            // Ç
      {Set::kAscii, kXtermAcsc, 0xFA, ".", false},            // ·
      {Set::kAscii, kXtermAcsc, 0xB7, "A", false},            // À
      {Set::kAscii, kXtermAcsc, 0x00, " ", false},
      // Double lines in the single lines of the line-drawing set.
      {Set::kLatin9, kXtermAcsc, 0xC9, "l", true},  // ╔
      {Set::kLatin9, kXtermAcsc, 0xCD, "q", true},  // ═
      {Set::kAscii, kXtermAcsc, 0xBA, "x", true},   // ║
      {Set::kAscii, kXtermAcsc, 0xC5, "n", true},   // ┼
      {Set::kAscii, kXtermAcsc, 0xB1, "a", true},   // ▒
      // What the terminal's set lacks: xterm has no block nor arrows.
      {Set::kLatin9, kXtermAcsc, 0xDB, "#", false},  // █
      {Set::kLatin9, kXtermAcsc, 0x10, ">", false},  // ►
      {Set::kLatin9, kLinuxAcsc, 0xDB, "\xDB", true},
      {Set::kLatin9, kLinuxAcsc, 0x10, "\x10", true},
      {Set::kLatin9, kLinuxAcsc, 0x11, "\x11", true},  // ◄
      // A terminal without the set: ASCII lines.
      {Set::kAscii, "", 0xC9, "+", false},
      {Set::kAscii, "", 0xCD, "-", false},
      {Set::kAscii, "", 0xB3, "|", false},
      {Set::kAscii, "", 0xB2, "#", false},
      {Set::kAscii, "", 0x1F, "v", false},  // ▼
      {Set::kAscii, "", 0x01, "?", false},  // ☺
  };
  for (const auto& c : cases) {
    bool line_drawing = !c.line_drawing;
    EXPECT_EQ(TerminalGlyph(TerminalCharset(c.set), c.acsc, c.byte, &line_drawing), c.bytes)
        << static_cast<int>(c.set) << " byte " << static_cast<int>(c.byte);
    EXPECT_EQ(line_drawing, c.line_drawing)
        << static_cast<int>(c.set) << " byte " << static_cast<int>(c.byte);
  }
}

// Typed characters and pastes in an 8-bit set, as code page 850.
TEST(TerminalCharsetTest, TypedBytesAreDecodedFromTheTerminalsSet) {
  const struct {
    Set set;
    std::string bytes;
    std::string events;  // keys as code page 850 bytes, or the paste's text
  } cases[] = {
      {Set::kLatin9, "\xE7", "\x87"},          // ç
      {Set::kLatin9, "\xE0\xC7", "\x85\x80"},  // à Ç
      {Set::kLatin9, "\xA4", ""},              // €: code page 850 has none
      {Set::kLatin1, "\xA4", "\xCF"},          // ¤
      {Set::kWindows1252, "\x83", "\x9F"},     // ƒ
      {Set::kLatin9,
       "\x1B[200~Pla\xE7"
       "a\x1B[201~",
       "paste:Pla\x87"
       "a"},
      // Under ASCII a byte above 127 is none of the set's: UTF-8 is tried.
      {Set::kAscii, "\xC3\xA7", "\x87"},
      {Set::kUtf8, "\xC3\xA7", "\x87"},
      {Set::kUtf8, "\xE7", ""},
  };
  for (const auto& c : cases) {
    TerminalInputDecoder decoder;
    decoder.SetCharset(TerminalCharset(c.set));
    decoder.Feed(c.bytes);
    std::string events;
    InputEvent event;
    while (decoder.Next(&event, true)) {
      if (event.type == InputEvent::Type::kPaste) {
        events += "paste:" + event.text;
      } else if (event.type == InputEvent::Type::kKey && event.modifiers == 0) {
        events += static_cast<char>(event.key);
      } else {
        events += "[other]";
      }
    }
    EXPECT_EQ(events, c.events) << ::testing::PrintToString(c.bytes);
  }
}

TEST(TerminalCharsetTest, AltWithALetterOfTheSet) {
  TerminalInputDecoder decoder;
  decoder.SetCharset(TerminalCharset(Set::kLatin9));
  decoder.Feed("\x1B\xE7");
  InputEvent event;
  ASSERT_TRUE(decoder.Next(&event, true));
  EXPECT_EQ(event, InputEvent::Key(0x87, kModAlt));
}

}  // namespace
}  // namespace zul
