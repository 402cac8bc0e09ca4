#include "forms/form_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/key_codes.h"
#include "core/bytes.h"
#include "core/text.h"
#include "tests/forms/form_loop_fixture.h"

namespace zul {
namespace {

using testing::FormsHarness;
using testing::FormSpec;
using testing::kTestKeyList;
using testing::WriteFileBytes;

constexpr int16_t kCtrlY = 0x19;

FormField Text(int16_t row, std::string prompt, int16_t length, int16_t flags = 0) {
  FormField f;
  f.row = row;
  f.column = 2;
  f.prompt = std::move(prompt);
  f.length = length;
  f.flags = flags;
  return f;
}

FormField Number(int16_t row, std::string prompt) {
  FormField f = Text(row, std::move(prompt), 3);
  f.kind = kFieldKindNumber;
  return f;
}

Form Window(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t next = 0) {
  Form form;
  form.key_list = kTestKeyList;
  form.next_form = next;
  form.window_top = top;
  form.window_left = left;
  form.window_bottom = bottom;
  form.window_right = right;
  return form;
}

class FormLoopTest : public ::testing::Test {
 protected:
  // Runs `form` as a top-level form and gives the key it ended with.
  int16_t Run(int16_t form, int16_t exit_up = 0, int16_t exit_down = 0) {
    int16_t key = -32000;
    RunForm(h_.forms, &form, exit_up, exit_down, &key);
    return key;
  }
  FormsHarness h_;
};

// Three fields, the middle one drawn but never edited.
std::vector<FormSpec> ThreeFields() {
  return {{Window(5, 10, 12, 60),
           {Text(1, "NOM: ", 10), Text(2, "NOTA: ", 8, kFieldSkip), Text(3, "CIUTAT: ", 10)}}};
}

TEST_F(FormLoopTest, NavigationEndsWithTheRightKeyAndValues) {
  struct Case {
    const char* name;
    std::function<void(HeadlessBackend&)> keys;
    int16_t end_key;
    std::string first, third;
  };
  const std::vector<Case> cases = {
      {"Esc on the first field leaves at once", [](HeadlessBackend& in) { in.Key(kKeyEsc); },
       kKeyEsc, "          ", "          "},
      {"Enter passes over the Skip field and Enter on the last ends",
       [](HeadlessBackend& in) {
         in.Type("ANNA");
         in.Key(kKeyEnter);
         in.Type("VIC");
         in.Key(kKeyEnter);
       },
       kKeyEnter, "ANNA      ", "VIC       "},
      {"Down on the last field stays; Up goes back over the Skip field",
       [](HeadlessBackend& in) {
         in.Key(kKeyDown);
         in.Key(kKeyDown);  // stays on the last field
         in.Type("X");
         in.Key(kKeyUp);
         in.Type("Y");
         in.Key(kKeyEnter);
         in.Key(kKeyEnter);
       },
       kKeyEnter, "Y         ", "X         "},
      {"Esc on a later field returns to the first and keeps the stored value",
       [](HeadlessBackend& in) {
         in.Key(kKeyEnter);
         in.Type("TARRAGONA");
         in.Key(kKeyEsc);  // back to the first field, the typing dropped
         in.Key(kKeyEsc);
       },
       kKeyEsc, "          ", "          "},
  };
  for (const Case& c : cases) {
    FormsHarness h;
    h.Define(ThreeFields());
    c.keys(h.input);
    int16_t form = 1;
    int16_t key = 0;
    RunForm(h.forms, &form, 0, 0, &key);
    EXPECT_EQ(key, c.end_key) << c.name;
    EXPECT_EQ(h.Value(1, 1), c.first) << c.name;
    EXPECT_EQ(h.Value(1, 3), c.third) << c.name;
    EXPECT_EQ(h.hooks.completed, (std::vector<std::pair<int16_t, int16_t>>{{1, c.end_key}}))
        << c.name;
    EXPECT_TRUE(h.input.ScriptDone()) << c.name;
    EXPECT_FALSE(h.input.Overrun()) << c.name;
  }
}

TEST_F(FormLoopTest, TheFormIsDrawnInItsFramedWindowAndTheScreenComesBack) {
  h_.Define(ThreeFields());
  h_.Value(1, 1) = "ANNA      ";
  const ScreenFrame before = h_.console.Model();
  h_.input.Then([&] {
    EXPECT_EQ(
        h_.Cells(5, 10, 51), "╔" + std::string() + [] {
          std::string s;
          for (int i = 0; i < 49; ++i) s += "═";
          return s;
        }() + "╗");
    EXPECT_EQ(h_.Cells(6, 12, 15), "NOM: ANNA      ");
    EXPECT_EQ(h_.Cells(7, 12, 6), "NOTA: ");
    EXPECT_EQ(h_.Cells(8, 12, 8), "CIUTAT: ");
  });
  h_.input.Key(kKeyEsc);
  EXPECT_EQ(Run(1), kKeyEsc);
  EXPECT_EQ(h_.console.Model().cells, before.cells);
}

// A value outside 1 to 99, or not a whole number, is refused with a beep
// and a message naming the prompt and the range, which waits for a key;
// the field then takes the text as left.
TEST_F(FormLoopTest, ANumberFieldTakes1To99AndTellsTheRangeOtherwise) {
  h_.Define({{Window(5, 10, 12, 60), {Number(1, "COPIES: ")}}});
  h_.Value(1, 1) = "1  ";
  std::vector<std::string> told;
  auto refused = [&] {
    h_.input.Key(kKeyEnter);
    h_.input.Pause(500);
    h_.input.Then([&] { told.push_back(h_.Screen()); });
    h_.input.Key(kKeyEsc);  // the message's key, not the form's
  };
  h_.input.Type("0");
  refused();
  h_.input.Key(kCtrlY);
  h_.input.Type("100");
  refused();
  h_.input.Then([&] { EXPECT_EQ(h_.Cells(6, 20, 3), "100"); });  // the text as left
  h_.input.Key(kCtrlY);
  h_.input.Type("13/");
  refused();
  h_.input.Key(kCtrlY);
  h_.input.Type("5");
  h_.input.Key(kKeyEnter);
  EXPECT_EQ(Run(1), kKeyEnter);
  EXPECT_TRUE(h_.input.ScriptDone());
  EXPECT_EQ(h_.input.Beeps(), 3);
  ASSERT_EQ(told.size(), 3u);
  for (const std::string& screen : told) {
    EXPECT_NE(screen.find("COPIES: CAL UN NOMBRE D'1 A 99"), std::string::npos) << screen;
  }
  EXPECT_EQ(h_.Screen().find("CAL UN NOMBRE"), std::string::npos) << "the message is removed";
  EXPECT_EQ(h_.Value(1, 1), "5  ");
  // Shown through "Z9"; with no window open, at screen row 1, column 10.
  ShowFieldValue(h_.forms, 1, 1);
  EXPECT_EQ(h_.Cells(1, 10, 3), " 5 ");
}

TEST_F(FormLoopTest, StartEmptyAndHiddenFieldsKeepTheirValueWhenLeftBlank) {
  h_.Define({{Window(5, 10, 12, 60),
              {Text(1, "A: ", 6, kFieldStartEmpty), Text(2, "B: ", 6, kFieldHidden),
               Text(3, "C: ", 6, kFieldStartEmpty)}}});
  h_.Value(1, 1) = "OLD   ";
  h_.Value(1, 2) = "SECRET";
  h_.Value(1, 3) = "OLD   ";
  h_.input.Then([&] {
    EXPECT_EQ(h_.Cells(6, 15, 6), "      ");  // A starts empty
    EXPECT_EQ(h_.Cells(7, 15, 6), "      ");  // B is never shown
  });
  h_.input.Key(kKeyEnter);  // A left blank: keeps OLD
  h_.input.Type("PW");
  h_.input.Then([&] { EXPECT_EQ(h_.Cells(7, 15, 2), "XX"); });  // echoed as X
  h_.input.Key(kKeyEnter);
  h_.input.Type("NEW");
  h_.input.Key(kKeyEnter);
  EXPECT_EQ(Run(1), kKeyEnter);
  EXPECT_EQ(h_.Value(1, 1), "OLD   ");
  EXPECT_EQ(h_.Value(1, 2), "PW    ");
  EXPECT_EQ(h_.Value(1, 3), "NEW   ");
  EXPECT_EQ(h_.forms.key_table().Echo(), 0);  // echo back to normal
  EXPECT_FALSE(h_.forms.key_table().SlotInUse());
}

TEST_F(FormLoopTest, AnOptionFieldShowsTheLabelOfTheMatchingCodeOnly) {
  FormField option = Text(1, "OK: ", 1);
  option.options = "|S,SI|N,NO";
  option.label_width = 2;
  h_.Define({{Window(5, 10, 12, 60), {option}}});
  h_.Value(1, 1) = "N";
  DrawForm(h_.forms, 1);
  EXPECT_EQ(h_.Cells(1, 6, 3), "NO ");  // no window pushed: screen coordinates
  h_.Value(1, 1) = "X";
  h_.console.SetCursor(1, 6);
  h_.console.Write("...");
  ShowFieldValue(h_.forms, 1, 1);
  EXPECT_EQ(h_.Cells(1, 6, 3), "...");  // no option matches: nothing drawn
}

TEST_F(FormLoopTest, AMultiLineFieldIsShownInLinesOfItsWidth) {
  FormField notes = Text(2, "NOTES: ", 12);
  notes.line_width = 5;
  h_.Define({{Form{}, {notes}}});
  h_.Value(1, 1) = "ABCDEFGHIJKL";
  ShowFieldValue(h_.forms, 1, 1);
  EXPECT_EQ(h_.Cells(2, 9, 5), "ABCDE");
  EXPECT_EQ(h_.Cells(3, 9, 5), "FGHIJ");
  EXPECT_EQ(h_.Cells(4, 9, 5), "KL   ");
}

// Form 1 continues in form 2, a linked sub-form with its own window.
std::vector<FormSpec> Chain() {
  return {{Window(3, 5, 8, 50, 2), {Text(1, "A: ", 4), Text(2, "B: ", 4)}},
          {Window(10, 5, 14, 50), {Text(1, "C: ", 4), Text(2, "D: ", 4)}}};
}

TEST_F(FormLoopTest, ALinkedSubFormBehavesAsPartOfOneLongForm) {
  h_.Define(Chain());
  h_.input.Key(kKeyEnter);
  h_.input.Key(kKeyEnter);  // past the last field of form 1: form 2 opens
  h_.input.Type("C");
  h_.input.Key(kKeyUp);  // Up on the sub-form's first field: back to form 1's last
  h_.input.Type("B");
  h_.input.Key(kKeyDown);  // into the sub-form again
  h_.input.Key(kKeyDown);
  h_.input.Type("D");
  h_.input.Key(kKeyEnter);  // Enter on the chain's last field ends it all
  EXPECT_EQ(Run(1), kKeyEnter);
  EXPECT_EQ(h_.Value(1, 2), "B   ");
  EXPECT_EQ(h_.Value(2, 1), "C   ");
  EXPECT_EQ(h_.Value(2, 2), "D   ");
  // Each form's end is reported: form 2 twice (Esc, then Enter), form 1 once.
  EXPECT_EQ(h_.hooks.completed, (std::vector<std::pair<int16_t, int16_t>>{
                                    {2, kKeyEsc}, {2, kKeyEnter}, {1, kKeyEnter}}));
  EXPECT_EQ(h_.ui.windows().Depth(), 0);
}

TEST_F(FormLoopTest, PgDnLeavesAChainThatAllowsItAndTheNextRunResumesThere) {
  h_.Define(Chain());
  h_.input.Key(kKeyPgDn);  // to form 1's last field
  h_.input.Key(kKeyDown);  // into form 2
  h_.input.Key(kKeyPgDn);  // to form 2's last field
  h_.input.Key(kKeyPgDn);  // leaves the chain
  EXPECT_EQ(Run(1, 1, 1), kKeyPgDn);
  EXPECT_EQ(h_.forms.resume_form, 2);

  h_.input.Type("D");  // lands straight on form 2's first field
  h_.input.Key(kKeyEnter);
  h_.input.Key(kKeyEnter);
  EXPECT_EQ(Run(1, 1, 1), kKeyEnter);
  EXPECT_EQ(h_.Value(2, 1), "D   ");
  EXPECT_EQ(h_.Value(1, 1), "    ");
  EXPECT_EQ(h_.forms.resume_form, 0);
}

TEST_F(FormLoopTest, AClickOnAFieldMakesItCurrent) {
  h_.Define(ThreeFields());
  h_.input.Click(8, 25);  // "CIUTAT: " row 3 of the window at rows 5..12, columns 10..
  h_.input.Type("REUS");
  h_.input.Key(kKeyEnter);
  EXPECT_EQ(Run(1), kKeyEnter);
  EXPECT_EQ(h_.Value(1, 3), "REUS      ");
  EXPECT_EQ(h_.Value(1, 1), "          ");
}

// F1 opens the help; so does Alt+H, for a terminal in a web browser, which
// keeps F1 for its own help.
TEST_F(FormLoopTest, F1OpensTheMenuHelpAndDropsWhatWasTyped) {
  struct Case {
    uint16_t key;
    uint8_t modifiers;
  } const cases[] = {{static_cast<uint16_t>(kKeyF1), 0},
                     {static_cast<uint16_t>(kKeyAltH), kModAlt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(KeyCodeText(static_cast<int16_t>(c.key)));
    FormsHarness h([](SessionValues& v) { v.menu_name = "TOPIC   "; });
    h.Define(ThreeFields());
    // A help file of one 80-byte record.
    std::string record = "HELP TEXT";
    record.resize(80, ' ');
    ::mkdir(h.dir.Path("AJUDA").c_str(), 0777);
    WriteFileBytes(h.dir.Path("AJUDA/TOPIC.HLP"), record);
    bool helped = false;
    h.input.Type("LOST");
    h.input.Key(c.key, c.modifiers);
    h.input.Then([&] { helped = h.Screen().find("HELP TEXT") != std::string::npos; });
    h.input.Key(kKeyEsc);  // closes the help
    h.input.Key(kKeyEnter);
    h.input.Key(kKeyEnter);
    int16_t form = 1;
    int16_t key = 0;
    RunForm(h.forms, &form, 0, 0, &key);
    EXPECT_TRUE(helped);
    EXPECT_EQ(key, kKeyEnter);
    EXPECT_EQ(h.Value(1, 1), "          ");
  }
}

TEST_F(FormLoopTest, AFormWithoutEditableFieldsReportsTheCallersKey) {
  h_.Define({{Window(5, 10, 12, 60), {Text(1, "A: ", 4, kFieldSkip)}}});
  int16_t form = -1;  // as a sub-form
  int16_t key = kKeyDown;
  RunForm(h_.forms, &form, 0, 0, &key);
  EXPECT_EQ(form, 1);
  EXPECT_EQ(key, kKeyDown);
  EXPECT_EQ(h_.hooks.completed, (std::vector<std::pair<int16_t, int16_t>>{{1, kKeyDown}}));
  EXPECT_EQ(h_.ui.windows().Depth(), 0);
}

TEST_F(FormLoopTest, ACompletionHookCanRunTheFormAgain) {
  h_.Define(ThreeFields());
  int runs = 0;
  h_.hooks.on_completed = [&](int16_t, int16_t) { return ++runs < 2; };
  h_.input.Type("A");
  h_.input.Key(kKeyEnter);
  h_.input.Key(kKeyEnter);
  h_.input.Type("B");  // back on the first field
  h_.input.Key(kKeyEsc);
  EXPECT_EQ(Run(1), kKeyEsc);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(h_.Value(1, 1), "A         ");  // Esc keeps the stored value
}

// A prepared lookup list of the lines given, as the caller writes it.
void WritePreparedList(FormsHarness& h, const std::vector<std::string>& lines) {
  std::string bytes;
  uint32_t previous = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const uint32_t position = static_cast<uint32_t>(bytes.size() + 1);
    AppendU32(&bytes, previous);
    AppendU32(&bytes, static_cast<uint32_t>(100 + i));
    AppendU16(&bytes, static_cast<uint16_t>(lines[i].size()));
    bytes += lines[i];
    previous = position;
  }
  WriteFileBytes(h.dir.Path("Browse.tmp"), bytes);
}

TEST_F(FormLoopTest, F4PicksFromTheLookupAndMovesOn) {
  FormField town = Text(1, "CIUTAT: ", 10);
  town.lookup = 1;
  Lookup list;
  list.window_top = 2;
  list.window_left = 40;
  list.window_bottom = 8;
  list.window_right = 70;
  h_.Define({{Window(10, 5, 14, 35), {town, Text(2, "CP: ", 5)}}}, {list});
  h_.hooks.on_chosen = [&](int16_t*, int16_t* form, int16_t* field) {
    h_.Value(*form, *field) = FitText(h_.forms.chosen_text, 10);
  };
  WritePreparedList(h_, {"GIRONA", "OLOT"});
  h_.input.Type("TYPED");
  h_.input.Key(kKeyF4);
  h_.input.Key(kKeyDown);
  h_.input.Key(kKeyEnter);  // picks OLOT; the form moves to the next field
  h_.input.Type("17800");
  h_.input.Key(kKeyEnter);
  EXPECT_EQ(Run(1), kKeyEnter);
  EXPECT_EQ(h_.hooks.chosen, std::vector<int16_t>{1});
  EXPECT_EQ(h_.forms.chosen_number, 101);
  EXPECT_EQ(h_.Value(1, 1), "OLOT      ");
  EXPECT_EQ(h_.Value(1, 2), "17800");
}

}  // namespace
}  // namespace zul
