/*
 * Drives EditField through a scripted headless console and checks what it gives back (the text,
 * the cursor position and the key that ended the edit) and what it draws. Each test first queues
 * keys, clicks, pastes and Then checks in t.h.input, and EditField reads them in that order. A
 * Then check runs when the script reaches it, while the field is still on screen. Edit wraps the
 * call, installs an optional key table and requires the whole script to be read and nothing beyond
 * it. In every case the edited text keeps its length: edits move characters within it rather than
 * growing it.
 */
#include "forms/field_editor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/key_codes.h"
#include "tests/forms/forms_fixture.h"

namespace zul {
namespace {

using testing::FormsFixture;

// Control-character key codes, scripted as plain keys. Below, Ctrl+Y clears the text and Ctrl+C
// copies it to the clipboard.
constexpr int16_t kCtrlY = 0x19;
constexpr int16_t kCtrlC = 0x03;

// What one edit gives back: the edited text, the 1-based cursor position (at most one past the
// last character) and the key that ended the edit.
struct Result {
  std::string text;
  int16_t position = 0;
  int16_t key = 0;
};

// Edits `text` at row 3, column 5 of the screen with the keys the script
// holds, in an empty key table unless `table` is given.
Result Edit(FormsFixture& t, std::string text, int16_t position, int16_t width = 0,
            const char* table = nullptr) {
  // A table is installed only when given, so the null default keeps whatever key table the fixture
  // starts with.
  if (table != nullptr) t.f.key_table().SetKeyTable("ea", table);
  Result r;
  // The position goes in and comes out through the same field, so any clamping or move EditField
  // makes shows up in r.position.
  r.position = position;
  EditField(t.f, 3, 5, width, &text, &r.position, &r.key);
  r.text = text;
  // Together these two checks require the edit to read every scripted event and ask for none past
  // the end. An edit that ends too early, or keeps reading after the script is used up, fails
  // here.
  EXPECT_TRUE(t.h.input.ScriptDone());
  EXPECT_FALSE(t.h.input.Overrun());
  return r;
}

// A press of button 1, without the release (which would stay in the
// script after the press ended the edit).
void Press(FormsFixture& t, int16_t row, int16_t column) {
  t.h.input.Mouse(kMousePress, kMouseButton1, row, column);
}

// Queues raw key codes in order. A Then check queued between two calls sees the screen as the keys
// before it left it.
void Keys(FormsFixture& t, const std::vector<uint16_t>& keys) {
  for (uint16_t k : keys) t.h.input.Key(k);
}

TEST(FieldEditorTest, EditingKeys) {
  struct Case {
    const char* name;
    std::string text;
    int16_t position;
    int16_t width;
    bool insert;
    std::vector<uint16_t> keys;  // Esc follows
    std::string expected_text;
    int16_t expected_position;
  };
  // Worked examples. With insert on, typing x at 1 in "abc  " shifts the text right and drops one
  // trailing blank, giving "xabc "; once no blank is left, a typed key is ignored. With width 20 a
  // 40-character text takes two lines, so Down adds 20 to the position (5 to 25), and Up and
  // Shift+Tab take 20 off it.
  const Case cases[] = {
      {"insert takes a trailing blank", "abc  ", 1, 0, true, {'x'}, "xabc ", 2},
      {"insert into a full text is ignored", "abc  ", 1, 0, true, {'x', 'y', 'z'}, "xyabc", 3},
      {"overwrite", "abc", 2, 0, false, {'x', 'y', 'z'}, "axy", 4},
      {"Backspace at 1", "abc", 1, 0, false, {kKeyBackspace}, "abc", 1},
      {"Backspace", "abcd", 3, 0, false, {kKeyBackspace}, "acd ", 2},
      {"Del at the end", "abc", 4, 0, false, {kKeyDel}, "abc", 4},
      {"Del", "abcd", 2, 0, false, {kKeyDel}, "acd ", 2},
      {"End after the text", "ab   ", 1, 0, false, {kKeyEnd}, "ab   ", 3},
      {"End on blanks", "     ", 4, 0, false, {kKeyEnd}, "     ", 1},
      {"Home and Right stop at the end",
       "ab",
       2,
       0,
       false,
       {kKeyHome, kKeyRight, kKeyRight, kKeyRight},
       "ab",
       3},
      {"Left stops at 1", "ab", 2, 0, false, {kKeyLeft, kKeyLeft}, "ab", 1},
      {"Ctrl+Y clears", "abc", 3, 0, false, {kCtrlY}, "   ", 1},
      {"Ctrl+Home clears", "abc", 3, 0, false, {kKeyCtrlHome}, "   ", 1},
      {"Ctrl+Left twice", "ab cd", 6, 0, false, {kKeyCtrlLeft}, "ab cd", 4},
      {"Ctrl+Left to 1", "ab cd", 4, 0, false, {kKeyCtrlLeft}, "ab cd", 1},
      {"Ctrl+Left across blanks", "ab cd   ", 9, 0, false, {kKeyCtrlLeft}, "ab cd   ", 4},
      {"Ctrl+Left after a separator", ",ab cd", 4, 0, false, {kKeyCtrlLeft}, ",ab cd", 2},
      {"Ctrl+Right", "ab cd", 1, 0, false, {kKeyCtrlRight}, "ab cd", 4},
      {"Ctrl+Right to the end", "ab cd", 4, 0, false, {kKeyCtrlRight}, "ab cd", 6},
      {"Ctrl+Right from the separator", "ab;cd", 3, 0, false, {kKeyCtrlRight}, "ab;cd", 4},
      {"Down in lines", std::string(40, ' '), 5, 20, false, {kKeyDown}, std::string(40, ' '), 25},
      {"Up in lines", std::string(40, ' '), 25, 20, false, {kKeyUp}, std::string(40, ' '), 5},
      {"Shift+Tab in lines",
       std::string(40, ' '),
       30,
       20,
       false,
       {kKeyShiftTab},
       std::string(40, ' '),
       10},
      {"position clamped", "ab", 9, 0, false, {}, "ab", 3},
  };
  for (const Case& c : cases) {
    FormsFixture t;
    // The insert mode is kept on the console, not in the editor, so each case sets it before the
    // edit starts.
    t.h.console.SetInsertToggle(c.insert);
    Keys(t, c.keys);
    // Esc closes every script, so each case ends the same way and the returned key can be checked
    // against it.
    t.h.input.Key(kKeyEsc);
    const Result r = Edit(t, c.text, c.position, c.width);
    EXPECT_EQ(r.text, c.expected_text) << c.name;
    EXPECT_EQ(r.position, c.expected_position) << c.name;
    EXPECT_EQ(r.key, kKeyEsc) << c.name;
  }
}

TEST(FieldEditorTest, WaysOut) {
  struct Case {
    const char* name;
    const char* table;  // nullptr: empty
    std::string text;
    int16_t position;
    int16_t width;
    std::vector<uint16_t> keys;
    int16_t expected_key;
  };
  // A table is a key-list string. A case with a table shows which keys that table lets out and
  // what Enter, Tab or F10 become; keys the table does not list are read and ignored. The last
  // four cases leave through a move that cannot be made inside the field, such as Down on the last
  // line.
  const Case cases[] = {
      {"Tab is Enter", nullptr, "ab", 1, 0, {kKeyTab}, kKeyEnter},
      {"Shift+Tab is Up", nullptr, "ab", 1, 0, {kKeyShiftTab}, kKeyUp},
      {"Enter is End with End in the table", "4f00,d", "ab", 1, 0, {kKeyEnter}, kKeyEnd},
      {"Tab is End with End in the table", "4f00", "ab", 1, 0, {kKeyTab}, kKeyEnd},
      {"Ctrl+F4 is Esc", nullptr, "ab", 1, 0, {0x6100}, kKeyEsc},
      {"Alt+F4 is Esc", "1b", "ab", 1, 0, {0x6B00}, kKeyEsc},
      {"F10 translated to Enter", "4400=d,1b", "ab", 1, 0, {kKeyF10}, kKeyEnter},
      {"keys outside the table are ignored",
       "1b",
       "ab",
       1,
       0,
       {0x3C00, kKeyEnter, kKeyEsc},
       kKeyEsc},
      {"Down leaves the last line", nullptr, std::string(40, ' '), 25, 20, {kKeyDown}, kKeyDown},
      {"Up leaves the first line", nullptr, "ab", 2, 0, {kKeyUp}, kKeyUp},
      {"Ctrl+Left at 1 leaves", nullptr, "ab", 1, 0, {kKeyCtrlLeft}, kKeyCtrlLeft},
      {"Ctrl+Right at the end leaves", nullptr, "ab", 3, 0, {kKeyCtrlRight}, kKeyCtrlRight},
  };
  for (const Case& c : cases) {
    FormsFixture t;
    Keys(t, c.keys);
    const Result r = Edit(t, c.text, c.position, c.width, c.table);
    EXPECT_EQ(r.key, c.expected_key) << c.name;
  }
}

TEST(FieldEditorTest, InsTogglesTheModeShownByTheCursor) {
  FormsFixture t;
  // The cursor shape in the last frame drawn shows the mode: underline for overwrite, block for
  // insert, and the default shape once the edit has ended and the console has been flushed.
  auto shape = [&] { return t.h.input.LastFrame().cursor_shape; };
  t.h.input.Then([&] { EXPECT_EQ(shape(), CursorShape::kUnderline); });
  Keys(t, {'x', kKeyIns});
  t.h.input.Then([&] { EXPECT_EQ(shape(), CursorShape::kBlock); });
  Keys(t, {'y', kKeyEsc});
  // Traced: x overwrites the a at position 1, Ins switches to insert, and y is inserted at 2,
  // which pushes b right and uses up one trailing blank.
  const Result r = Edit(t, "ab   ", 1);
  EXPECT_EQ(r.text, "xyb  ");               // overwrite, then insert
  EXPECT_TRUE(t.h.console.InsertToggle());  // kept for the next field
  t.h.console.Flush();
  EXPECT_EQ(shape(), CursorShape::kDefault);
}

TEST(FieldEditorTest, DrawsInTheWindowAndLeavesTheCursorOnTheField) {
  FormsFixture t;
  // Field coordinates count from the window's corner. Row 3, column 3 in a window at row 4, column
  // 10 lands on screen row 7, column 13, and position 2 puts the cursor on column 14.
  t.h.ui.PushWindow(4, 10, 12, 60);
  t.h.input.Then([&] {
    EXPECT_EQ(t.h.Cells(7, 13, 6), "abc   ");
    EXPECT_EQ(t.h.Attr(7, 13), 0x70);  // "u"
    EXPECT_TRUE(t.h.input.LastFrame().cursor_visible);
    EXPECT_EQ(t.h.input.LastFrame().cursor_column, 14);
  });
  Keys(t, {'Z', kKeyEsc});
  std::string text = "abc   ";
  int16_t position = 2, key = 0;
  EditField(t.f, 3, 3, 0, &text, &position, &key);
  EXPECT_EQ(t.h.Cells(7, 13, 6), "aZc   ");
  EXPECT_EQ(t.h.console.Attribute(), 0x0F);  // "h" on the way out
  // On the way out the cursor is left on the field's first cell and hidden.
  EXPECT_EQ(t.h.console.CursorRow(), 7);
  EXPECT_EQ(t.h.console.CursorColumn(), 13);
  EXPECT_FALSE(t.h.console.CursorVisible());
}

TEST(FieldEditorTest, MultiLineFieldsDrawInLinesAndTakeClicks) {
  FormsFixture t;
  // With width 20, the 50 characters take three lines on rows 3 to 5. The last line holds 10
  // characters followed by a blank cell.
  t.h.input.Then([&] {
    EXPECT_EQ(t.h.Cells(3, 5, 20), std::string(20, 'a'));
    EXPECT_EQ(t.h.Cells(5, 5, 11), std::string(10, 'c') + " ");
  });
  // This click selects position 20 + 3 = 23. X overwrites the b there and moves the position on to
  // 24.
  t.h.input.Click(4, 7);  // second line, third column
  t.h.input.Key('X');
  Press(t, 5, 6);  // the third, partial line: outside
  const Result r =
      Edit(t, std::string(20, 'a') + std::string(20, 'b') + std::string(10, 'c'), 1, 20);
  EXPECT_EQ(r.text.substr(20, 5), "bbXbb");
  EXPECT_EQ(r.position, 24);
  // A press that ends the edit comes back as its own click code, which carries its row and column.
  EXPECT_EQ(r.key, MouseClickCode(5, 6));
}

TEST(FieldEditorTest, ClicksOnALine) {
  FormsFixture t;
  t.f.key_table().SetKeyTable("a", "1b");
  // On "abc" at column 5, column 7 is the c at position 3, and X overwrites it. Column 8 is
  // position 4, one past the text, so Y has nothing to overwrite there. Left then steps back to 3,
  // where Z replaces the X.
  t.h.input.Click(3, 7);
  t.h.input.Key('X');
  t.h.input.Click(3, 8);  // after the last character: still the field
  t.h.input.Key('Y');     // but nothing to overwrite there
  t.h.input.Key(kKeyLeft);
  t.h.input.Key('Z');
  Press(t, 3, 9);  // outside: returned whatever the table
  const Result r = Edit(t, "abc", 1);
  EXPECT_EQ(r.text, "abZ");
  EXPECT_EQ(r.key, MouseClickCode(3, 9));
}

TEST(FieldEditorTest, OptionFields) {
  // Codes as long as the value; labels Èxit and bé with accents.
  const char* kOptions = "|A ,Alta|B ,Baixa|E ,\xD4xit|b2,b\x82";
  struct Case {
    const char* name;
    std::string text;
    std::vector<uint16_t> keys;
    std::string expected_text;
    const char* expected_label;  // as shown, padded to the longest
  };
  // The longest label is five cells wide, so labels fill columns 5 to 9, with ◄ at 4 and ► at 10.
  // A typed letter moves to the next option whose label starts with it, ignoring case and accent
  // and wrapping past the end. The option already selected does not count as a match.
  const Case cases[] = {
      {"starts on the value's option", "B ", {}, "B ", "Baixa"},
      {"no option matches: the first", "Q ", {}, "A ", "Alta "},
      {"letter without accent, other case", "A ", {'e'}, "E ", "Èxit "},
      {"letter finds the next one", "E ", {'B'}, "b2", "bé   "},
      {"and wraps round", "b2", {'b'}, "B ", "Baixa"},
      {"accented letter typed", "A ", {0x90}, "E ", "Èxit "},  // É
      {"only the selected one matches", "A ", {'a'}, "A ", "Alta "},
      {"no match", "B ", {'z'}, "B ", "Baixa"},
      {"Left wraps to the last", "A ", {kKeyLeft}, "b2", "bé   "},
      {"Right and blank", "A ", {kKeyRight, ' '}, "E ", "Èxit "},
      {"editing keys do nothing", "A ", {kKeyBackspace, kKeyDel, kCtrlY, kKeyPaste}, "A ", "Alta "},
  };
  for (const Case& c : cases) {
    FormsFixture t;
    t.h.input.Then([&] {
      EXPECT_EQ(t.h.Cells(3, 4, 1), "◄") << c.name;
      EXPECT_EQ(t.h.Cells(3, 10, 1), "►") << c.name;
    });
    Keys(t, c.keys);
    t.h.input.Then([&] {
      EXPECT_EQ(t.h.Cells(3, 5, 5), c.expected_label) << c.name;
      // An open option field shows no text cursor.
      EXPECT_FALSE(t.h.input.LastFrame().cursor_visible);
    });
    t.h.input.Key(kKeyEsc);
    // The option list is set on the forms UI that EditField is given, and the field reads it from
    // there.
    t.f.SetOptionList(kOptions);
    const Result r = Edit(t, c.text, 1);
    EXPECT_EQ(r.text, c.expected_text) << c.name;
    EXPECT_EQ(t.h.Cells(3, 4, 1) + t.h.Cells(3, 10, 1), "  ") << c.name;  // arrows blanked
  }
}

// A question answered by one key (kFieldAnswerKeys): the first letter of a
// choice, in either case and with or without its accent, picks it and
// leaves as Enter; another letter does nothing; the arrows and Enter work
// as in any option field. Without the flag a letter only moves the choice.
TEST(FieldEditorTest, OptionFieldsAnsweredByOneKey) {
  const char* kYesNo = "|S,S\xD6|N,NO";
  const char* kAranese =
      "|S,\xE3"
      "C|N,NON";  // ÒC, NON
  struct Case {
    const char* name;
    const char* options;
    bool answer_keys;
    std::vector<uint16_t> keys;
    std::string expected_text;
    int16_t expected_key;
  };
  // Each case starts on "S", with a table that lets Enter and Esc out. Letters are matched against
  // the labels, not the codes: in the Aranese list no label starts with S, so S and x both do
  // nothing and Esc leaves.
  const Case cases[] = {
      {"S answers", kYesNo, true, {'S'}, "S", kKeyEnter},
      {"n answers, either case", kYesNo, true, {'n'}, "N", kKeyEnter},
      {"o answers with \xC3\x92"
       "C",
       kAranese,
       true,
       {'o'},
       "S",
       kKeyEnter},
      {"\xC3\x92 typed answers too", kAranese, true, {0xE3}, "S", kKeyEnter},
      {"N answers NON", kAranese, true, {'N'}, "N", kKeyEnter},
      {"a letter of no choice does nothing", kAranese, true, {'S', 'x', kKeyEsc}, "S", kKeyEsc},
      {"arrows move, Enter takes", kYesNo, true, {kKeyRight, kKeyEnter}, "N", kKeyEnter},
      {"without the flag a letter only moves", kYesNo, false, {'n', kKeyEsc}, "N", kKeyEsc},
  };
  for (const Case& c : cases) {
    FormsFixture t;
    Keys(t, c.keys);
    t.f.SetOptionList(c.options, c.answer_keys);
    const Result r = Edit(t, "S", 1, 0, "d,1b");
    EXPECT_EQ(r.text, c.expected_text) << c.name;
    EXPECT_EQ(r.key, c.expected_key) << c.name;
  }
}

TEST(FieldEditorTest, OptionFieldClicksAndCopy) {
  FormsFixture t;
  // "Three" is the longest label, so the arrows sit at columns 4 and 10. Starting on Two, ◄ moves
  // to One, a click on the label changes nothing, Ctrl+C copies the label shown, and ► moves back
  // to Two.
  t.f.SetOptionList("|1,One|2,Two|3,Three");
  t.h.input.Click(3, 4);  // ◄
  t.h.input.Click(3, 6);  // the label: nothing
  t.h.input.Key(kCtrlC);
  t.h.input.Click(3, 10);  // ►
  Press(t, 3, 11);         // outside
  const Result r = Edit(t, "2", 1);
  EXPECT_EQ(r.text, "2");
  EXPECT_EQ(r.key, MouseClickCode(3, 11));
  EXPECT_EQ(t.h.input.ClipboardWrites(), std::vector<std::string>{"One"});
}

TEST(FieldEditorTest, ClipboardAndPaste) {
  struct Case {
    const char* name;
    std::string clipboard;
    const char* paste;  // nullptr: Ctrl+V
    std::string text;
    int16_t position;
    std::string expected;
  };
  // A paste overwrites from the position without moving it and stops at the end of the text: "xyz"
  // at 5 in "abcdef" gives "abcdxy". Control characters and blanks are removed first, and a Paste
  // event's own text is used instead of the clipboard.
  const Case cases[] = {
      {"as far as the text reaches", "xyz", nullptr, "abcdef", 5, "abcdxy"},
      {"controls and blanks removed", "  x\ty\x7F\xFFz  ", nullptr, "......", 2, ".xyz.."},
      {"empty clipboard", "", nullptr, "abc", 1, "abc"},
      {"a paste, not the clipboard", "zz", "p\u00e7", "abc", 1,
       "p\x87"
       "c"},
      {"an Enter in a paste does not end the edit", "", "ab\r\ncd\x1B", "......", 1, "abcd.."},
  };
  for (const Case& c : cases) {
    FormsFixture t;
    t.h.input.SetClipboardText(c.clipboard);
    if (c.paste != nullptr) {
      t.h.input.Paste(c.paste);
    } else {
      t.h.input.Key(kKeyPaste);
    }
    t.h.input.Key(kKeyEsc);
    const Result r = Edit(t, c.text, c.position, 0, "1b");
    EXPECT_EQ(r.text, c.expected) << c.name;
    EXPECT_EQ(r.position, c.position) << c.name;
    EXPECT_EQ(r.key, kKeyEsc) << c.name;
  }
  // Ctrl+C copies the text with its leading and trailing blanks dropped.
  FormsFixture t;
  Keys(t, {kCtrlC, kKeyEsc});
  Edit(t, "  two words ", 1);
  EXPECT_EQ(t.h.input.ClipboardWrites(), std::vector<std::string>{"two words"});
}

TEST(FieldEditorTest, HiddenFieldsNeverShowTheirText) {
  for (bool insert : {true, false}) {
    FormsFixture t;
    t.h.console.SetInsertToggle(insert);
    // The "h" flag hides the field's text on screen, but typed text still reaches the value, in
    // either insert mode.
    t.f.key_table().SetKeyTable("h", "");
    Keys(t, {'s', 'e', 'c', kKeyEsc});
    const Result r = Edit(t, "     ", 1);
    EXPECT_EQ(r.text, "sec  ");
    // Each of the field's five cells shows X, its blanks too, and the cell after the field stays
    // blank.
    EXPECT_EQ(t.h.Cells(3, 5, 6), "XXXXX ") << insert;
  }
}

TEST(FieldEditorTest, OneFramePerKey) {
  FormsFixture t;
  const std::string typed = "abcdefghij";
  t.h.input.Type(typed);
  t.h.input.Key(kKeyEsc);
  // Counts the frames drawn during the edit, which may be at most one per typed key plus two more.
  const int before = t.h.input.Frames();
  Edit(t, std::string(20, ' '), 1);
  EXPECT_LE(t.h.input.Frames() - before, static_cast<int>(typed.size()) + 2);
}

}  // namespace
}  // namespace zul
