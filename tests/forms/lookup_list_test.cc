/*
 * Tests RunLookup on FormsHarness forms. In the first mode the list comes from the work file
 * Browse.tmp. Each entry there has a 4-byte previous position, a 4-byte number, a 2-byte length
 * and then the text, and positions count from 1. In the second mode the list is built from a data
 * file through RecordAccess, and the lines are produced by the module hook. The cases check
 * scrolling, the sideways shift of the heading, damaged work files, a filter form, a nested lookup
 * and the returned status. A status of 0 means Enter was pressed; -1 means the lookup was
 * cancelled or had nothing to pick.
 */
#include "forms/lookup_list.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "console/key_codes.h"
#include "core/bytes.h"
#include "forms/form_loop.h"
#include "tests/db/record_fixture.h"
#include "tests/forms/form_loop_fixture.h"

namespace zul {
namespace {

using testing::Definition;
using testing::FileExists;
using testing::FormsHarness;
using testing::ReadFileBytes;
using testing::RecordingUi;
using testing::U16;
using testing::WriteFileBytes;

// The raw code for F4, the key that opens a nested lookup.
constexpr int16_t kKeyF4Code = 0x3E00;

// A list window of 3 rows and 12 columns at rows 2..6, columns 40..53.
Lookup ListWindow(int16_t data_file = 0) {
  // data_file 0 means a prepared list. The border leaves inner rows 3 to 5 and columns 41 to 52.
  Lookup l;
  l.data_file = data_file;
  l.window_top = 2;
  l.window_left = 40;
  l.window_bottom = 6;
  l.window_right = 53;
  return l;
}

struct Entry {
  int32_t previous;
  int32_t number;
  std::string line;
};

// Each entry takes a 10-byte head followed by its text.
std::string Encode(const std::vector<Entry>& entries) {
  std::string bytes;
  for (const Entry& e : entries) {
    AppendU32(&bytes, static_cast<uint32_t>(e.previous));
    AppendU32(&bytes, static_cast<uint32_t>(e.number));
    AppendU16(&bytes, static_cast<uint16_t>(e.line.size()));
    bytes += e.line;
  }
  return bytes;
}

// A well-formed prepared list of the given lines, numbered from 1.
std::string PreparedList(const std::vector<std::string>& lines) {
  std::vector<Entry> entries;
  // Entry positions count from 1, and each entry's previous is the position of the one before it.
  // "ONE" sits at 1 with previous 0; "TWO" sits at 1 + 10 + 3 = 14 with previous 1.
  int32_t position = 1;
  int32_t previous = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    entries.push_back({previous, static_cast<int32_t>(i + 1), lines[i]});
    previous = position;
    position += 10 + static_cast<int32_t>(lines[i].size());
  }
  return Encode(entries);
}

class LookupListTest : public ::testing::Test {
 protected:
  int16_t Run(int16_t lookup = 1) {
    // Starts at -99, so a status that RunLookup never set shows up in the check.
    int16_t status = -99;
    RunLookup(h_.forms, lookup, &status);
    return status;
  }
  // The list's rows as shown (inner columns 41..52).
  std::vector<std::string> Rows() {
    return {h_.Cells(3, 41, 12), h_.Cells(4, 41, 12), h_.Cells(5, 41, 12)};
  }
  FormsHarness h_;
};

TEST_F(LookupListTest, AnEmptyPreparedListPicksNothingButSucceeds) {
  // No Browse.tmp is written, so the list is empty.
  h_.Define({}, {ListWindow()});
  h_.input.Then([&] { EXPECT_EQ(Rows(), (std::vector<std::string>(3, std::string(12, ' ')))); });
  h_.input.Key(kKeyEnter);
  // Enter on an empty prepared list still returns 0, with number 0 and empty text.
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(h_.forms.chosen_number, 0);
  EXPECT_EQ(h_.forms.chosen_text, "");
  EXPECT_FALSE(FileExists(h_.dir.Path("Browse.tmp")));  // serves one lookup only
}

TEST_F(LookupListTest, ScrollingKeysMoveThroughAPreparedList) {
  const std::vector<std::string> lines = {"ONE", "TWO", "THREE", "FOUR", "FIVE", "SIX", "SEVEN"};
  struct Case {
    const char* name;
    std::vector<int16_t> keys;
    int32_t picked;
    std::vector<std::string> rows;  // trailing blanks cut
    int cursor_row;                 // the highlighted row, where the cursor waits
  };
  // For the highlight, row 3 is the first inner row. Pressing Down three times from ONE steps onto
  // rows 4 and 5 and then scrolls, leaving FOUR on row 5. In the PgUp case, PgDn puts FOUR on row
  // 3 and Down moves to FIVE on row 4. PgUp then goes back three entries to TWO and keeps it on
  // row 4.
  const std::vector<Case> cases = {
      {"Up on the first entry does nothing", {kKeyUp}, 1, {"ONE", "TWO", "THREE"}, 3},
      {"Down on the last row scrolls by one line",
       {kKeyDown, kKeyDown, kKeyDown},
       4,
       {"TWO", "THREE", "FOUR"},
       5},
      {"PgDn shows the next page", {kKeyPgDn}, 4, {"FOUR", "FIVE", "SIX"}, 3},
      {"PgDn near the end goes to the last entry",
       {kKeyDown, kKeyPgDn, kKeyPgDn},
       7,
       {"SEVEN", "", ""},
       3},
      {"Down on the last entry does nothing",
       {kKeyPgDn, kKeyPgDn, kKeyDown, kKeyDown},
       7,
       {"SEVEN", "", ""},
       3},
      {"PgUp keeps the highlight on the current entry's row",
       {kKeyPgDn, kKeyDown, kKeyPgUp},
       2,
       {"ONE", "TWO", "THREE"},
       4},
      {"Up on the first row scrolls back", {kKeyPgDn, kKeyUp}, 3, {"THREE", "FOUR", "FIVE"}, 3},
  };
  for (const Case& c : cases) {
    FormsHarness h;
    h.Define({}, {ListWindow()});
    WriteFileBytes(h.dir.Path("Browse.tmp"), PreparedList(lines));
    for (int16_t k : c.keys) h.input.Key(static_cast<uint16_t>(k));
    std::vector<std::string> rows;
    int cursor_row = 0, cursor_column = 0;
    // Runs once the script reaches this point, after the scroll keys and before Enter, and records
    // the screen and cursor at that moment.
    h.input.Then([&] {
      for (int r = 3; r <= 5; ++r) {
        std::string row = h.Cells(r, 41, 12);
        while (!row.empty() && row.back() == ' ') row.pop_back();
        rows.push_back(row);
      }
      cursor_row = h.input.LastFrame().cursor_row;
      cursor_column = h.input.LastFrame().cursor_column;
    });
    h.input.Key(kKeyEnter);
    int16_t status = -99;
    RunLookup(h.forms, 1, &status);
    EXPECT_EQ(status, 0) << c.name;
    EXPECT_EQ(h.forms.chosen_number, c.picked) << c.name;
    // Lines are numbered from 1, so the picked number minus one indexes `lines`.
    EXPECT_EQ(h.forms.chosen_text, lines[c.picked - 1]) << c.name;
    EXPECT_EQ(rows, c.rows) << c.name;
    EXPECT_EQ(cursor_row, c.cursor_row) << c.name;
    EXPECT_EQ(cursor_column, 41) << c.name;
  }
}

TEST_F(LookupListTest, TheHeadingShiftsWithLeftAndRight) {
  Lookup l = ListWindow();
  l.header = "CODI_NOM";
  h_.Define({}, {l});
  WriteFileBytes(h_.dir.Path("Browse.tmp"), PreparedList({"0001 A VERY LONG NAME INDEED"}));
  // The underscore in the heading is drawn as a space, and ► marks more text to the right.
  h_.input.Then([&] { EXPECT_EQ(h_.Cells(2, 40, 14), "╔CODI NOM════►"); });
  // A line of 28 characters in 12 columns. The first Right moves the view to column 8 ("ERY..."),
  // the second to 16, which is 28 minus 12. The third Right is refused, and the Lefts step back
  // 16, 8, 0 and then stop.
  h_.input.Key(kKeyRight);
  h_.input.Then([&] {
    EXPECT_EQ(h_.Cells(2, 40, 14), "◄════════════►");
    EXPECT_EQ(h_.Cells(3, 41, 12), "ERY LONG NAM");
  });
  h_.input.Key(kKeyRight);
  h_.input.Key(kKeyRight);  // refused: the widest line is already in view
  h_.input.Then([&] {
    EXPECT_EQ(h_.Cells(2, 40, 14), "◄════════════╗");
    EXPECT_EQ(h_.Cells(3, 41, 12), " NAME INDEED");
  });
  h_.input.Key(kKeyLeft);
  h_.input.Key(kKeyLeft);
  h_.input.Key(kKeyLeft);  // stops at the first column
  h_.input.Then([&] { EXPECT_EQ(h_.Cells(3, 41, 12), "0001 A VERY "); });
  h_.input.Key(kKeyEsc);
  // Esc leaves the list with status -1.
  EXPECT_EQ(Run(), -1);
}

TEST_F(LookupListTest, ADamagedWorkFileIsReadOnlyWithinItselfAndNeverInACircle) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<int16_t> keys;
    std::string picked;
  };
  const std::string good = PreparedList({"AA", "BB"});
  // In each damaged file the reader stops at the bad entry or refuses the bad link, and a valid
  // entry is still picked.
  const std::vector<Case> cases = {
      {"a length past the end",
       Encode({{0, 1, "AA"}}) + std::string("\0\0\0\0\0\0\0\0\xff\x7f", 10),
       {kKeyDown, kKeyDown},
       "AA"},
      {"a negative length",
       Encode({{0, 1, "AA"}}) + std::string("\0\0\0\0\0\0\0\0\xff\xff", 10),
       {kKeyDown},
       "AA"},
      {"a head cut short", good + std::string("\1\0\0", 3), {kKeyDown, kKeyDown}, "BB"},
      {"a previous entry after itself (a circle)",
       Encode({{0, 1, "AA"}, {13, 2, "BB"}, {13, 3, "CC"}}),
       {kKeyDown, kKeyDown, kKeyUp, kKeyUp, kKeyUp, kKeyPgUp},
       "BB"},
      {"a previous entry outside the file",
       Encode({{0, 1, "AA"}, {99999, 2, "BB"}}),
       {kKeyDown, kKeyUp, kKeyPgUp},
       "BB"},
  };
  for (const Case& c : cases) {
    FormsHarness h;
    h.Define({}, {ListWindow()});
    WriteFileBytes(h.dir.Path("Browse.tmp"), c.bytes);
    for (int16_t k : c.keys) h.input.Key(static_cast<uint16_t>(k));
    h.input.Key(kKeyEnter);
    int16_t status = -99;
    RunLookup(h.forms, 1, &status);
    EXPECT_EQ(status, 0) << c.name;
    EXPECT_EQ(h.forms.chosen_text, c.picked) << c.name;
    EXPECT_FALSE(h.input.Overrun()) << c.name;
  }
}

TEST_F(LookupListTest, AFilterFormLeftWithEscCancelsTheLookup) {
  Lookup l = ListWindow();
  // The filter form runs before the list. Esc on the filter returns -1, and the lookup's start
  // hook is never called.
  l.filter_form = 1;
  Form filter;
  filter.key_list = testing::kTestKeyList;
  FormField f;
  f.row = 20;
  f.column = 1;
  f.prompt = "DES DE: ";
  f.length = 5;
  h_.Define({{filter, {f}}}, {l});
  h_.input.Key(kKeyEsc);
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(h_.hooks.started.empty());  // the list never started
}

TEST_F(LookupListTest, F4OpensTheNestedListAndItsPickIsReported) {
  Lookup outer = ListWindow();
  // F4 in the outer list opens lookup 2, whose window covers rows 10 to 14, below the outer one.
  outer.next_lookup = 2;
  Lookup inner = ListWindow();
  inner.window_top = 10;
  inner.window_bottom = 14;
  h_.Define({}, {outer, inner});
  WriteFileBytes(h_.dir.Path("Browse.tmp"), PreparedList({"OUTER"}));
  h_.input.Key(kKeyF4Code);
  // The nested list finds no prepared file: it shows empty, over the outer.
  h_.input.Then([&] {
    EXPECT_EQ(h_.Cells(3, 41, 5), "OUTER");
    EXPECT_EQ(h_.Cells(10, 40, 1), "╔");
  });
  h_.input.Key(kKeyEnter);
  // Enter in the nested list ends both lists with 0. The chosen hook reports lookup 2, and every
  // window is closed.
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(h_.hooks.chosen, std::vector<int16_t>{2});
  EXPECT_EQ(h_.ui.windows().Depth(), 0);
}

// Data mode over a real data file: twelve names (key 0) with a number.
class DataLookupTest : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, so manager_, ui_ and table_ are ready when
  // access_ takes them. record_ is the 20-byte record buffer used by OpenDataFile and
  // InsertRecord.
  DataLookupTest()
      : manager_(h_.env), access_(h_.env, h_.session, manager_, ui_, table_), record_(20, '\0') {
    h_.forms.SetRecords(&access_);
  }

  void SetUp() override {
    ::mkdir(h_.dir.Path("ddf").c_str(), 0777);
    std::string entry;
    const std::string definition = Definition(20, {{{1, 10, 0}}});
    AppendU16(&entry, static_cast<uint16_t>(definition.size()));
    WriteFileBytes(h_.dir.Path("ddf/NAMES.xdf"), entry + definition);
    // The data file is there, as the installer or an import leaves it.
    ASSERT_EQ(testing::RecordFile(manager_).Create("NAMES.dat", definition), 0);
    int16_t status = -1;
    access_.OpenDataFile(7, "NAMES", record_, &status);
    ASSERT_EQ(status, 0);
    for (int i = 0; i < 12; ++i) {
      // Each record is a 10-character padded name from NAME10 to NAME21, then a 2-byte index, then
      // "payload.", for 20 bytes in all.
      std::string r = "NAME" + std::to_string(10 + i);
      r.resize(10, ' ');
      r += U16(static_cast<uint16_t>(i)) + "payload.";
      std::copy(r.begin(), r.end(), record_.begin());
      access_.InsertRecord(7, &status);
      ASSERT_EQ(status, 0);
    }
    h_.Define({}, {ListWindow(7)});
  }

  int16_t Run() {
    int16_t status = -99;
    RunLookup(h_.forms, 1, &status);
    return status;
  }

  FormsHarness h_;
  RecordManager manager_;
  RecordingUi ui_;
  OpenFileTable table_;
  RecordAccess access_;
  std::string record_;
};

TEST_F(DataLookupTest, LinesAreProducedAsFarAsTheUserScrollsAndKeptInTheWorkFile) {
  int produced = 0;
  // The hook builds its line from the current record in record_. The trailing blanks are cut, so
  // each line is stored with length 6.
  h_.hooks.line = [&](int16_t) {
    ++produced;
    return std::string(record_.data(), 10) + "   ";  // trailing blanks are cut
  };
  // The key range limits the list to NAME12 through NAME19, which is eight records.
  h_.hooks.start_key_value = "NAME12";
  h_.hooks.end_key_value = "NAME19";
  std::string work_file;
  // Keys typed while records are read are lost: these come once the list
  // waits for them.
  h_.input.Pause(100);
  h_.input.Key(kKeyDown);
  h_.input.Then([&] {
    work_file = ReadFileBytes(h_.dir.Path("Browse.tmp"));
    EXPECT_LE(produced, 5);  // a page of 3 and a little ahead, not the file
  });
  // Down moves to NAME13, and each PgDn moves three entries further, so the pick is NAME19.
  for (uint16_t key : {kKeyPgDn, kKeyPgDn, kKeyEnter}) {
    h_.input.Pause(100);
    h_.input.Key(key);
  }
  EXPECT_EQ(Run(), 0);
  // The pick made the record of the line current.
  EXPECT_EQ(std::string(record_.data(), 10), "NAME19    ");
  EXPECT_EQ(produced, 8);  // NAME12 .. NAME19, each once
  // The first two entries, exactly as laid out.
  ASSERT_GE(work_file.size(), 32u);
  uint32_t previous = 99;
  uint32_t number = 0;
  int16_t length = -1;
  // The first entry's head is at offsets 0, 4 and 8, with its text at 10. The second entry starts
  // at 16, that is 10 + 6, and its previous is 1, the first entry's position. Its text is at 26.
  ReadU32(work_file, 0, &previous);
  ReadU32(work_file, 4, &number);
  ReadI16(work_file, 8, &length);
  EXPECT_EQ(previous, 0u);
  EXPECT_NE(number, 0u);  // the record's physical position
  EXPECT_EQ(length, 6);
  EXPECT_EQ(work_file.substr(10, 6), "NAME12");
  ReadU32(work_file, 16, &previous);
  EXPECT_EQ(previous, 1u);
  EXPECT_EQ(work_file.substr(26, 6), "NAME13");
  // The work file is deleted once the lookup ends.
  EXPECT_FALSE(FileExists(h_.dir.Path("Browse.tmp")));
}

TEST_F(DataLookupTest, EmptyLinesLeaveEveryRecordOut) {
  int produced = 0;
  // Every line comes back empty, so every record is left out and there is nothing to pick.
  h_.hooks.line = [&](int16_t) {
    ++produced;
    return std::string();
  };
  h_.input.Key(kKeyEnter);
  // With no key range set, all 12 records are read. An empty list built from data returns -1,
  // while an empty prepared list returns 0.
  EXPECT_EQ(Run(), -1);     // nothing to pick
  EXPECT_EQ(produced, 12);  // the whole file was read
}

TEST_F(DataLookupTest, EscTypedWhileRecordsAreReadStopsTheReading) {
  int produced = 0;
  h_.hooks.line = [&](int16_t) {
    ++produced;
    return std::string();
  };
  // The Esc is already queued when reading starts, so reading stops before the end of the file.
  h_.input.Key(kKeyEsc);  // waiting before the list starts reading
  h_.input.Key(kKeyEnter);
  EXPECT_EQ(Run(), -1);
  EXPECT_LT(produced, 12);
}

}  // namespace
}  // namespace zul
