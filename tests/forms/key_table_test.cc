#include "forms/key_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace zul {
namespace {

TEST(KeyTableTest, ListsReadAsHexadecimalUpToTheFirstOtherCharacter) {
  struct Case {
    const char* list;
    std::vector<int16_t> accepted;
    std::vector<int16_t> returned;
  };
  const Case cases[] = {
      {"3b00,4400=d", {0x3B00, 0x4400}, {0x3B00, 0x0D}},
      {"4B00zz=1bq", {0x4B00}, {0x1B}},    // junk after the digits
      {"x,,=d", {0, 0, 0}, {0, 0, 0x0D}},  // no digits: code 0
      {"8500,8600=5300",
       {static_cast<int16_t>(0x8500), static_cast<int16_t>(0x8600)},
       {static_cast<int16_t>(0x8500), 0x5300}},  // F11, F12: beyond 7fff
      {"123456789", {0x6789}, {0x6789}},         // kept to 16 bits
      {"4f00,", {0x4F00, 0}, {0x4F00, 0}},
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    KeyTable table;
    table.SetKeyTable("a", c.list);
    EXPECT_EQ(table.Accepted(), c.accepted) << c.list;
    EXPECT_EQ(table.ReturnedAs(), c.returned) << c.list;
  }
}

TEST(KeyTableTest, LooksUpWholeCodesAndTranslates) {
  KeyTable table;
  EXPECT_TRUE(table.Empty());
  table.SetKeyTable("A", "4b4b,4400=d");
  EXPECT_TRUE(table.Contains(0x4B4B));
  EXPECT_FALSE(table.Contains(0x4B));
  EXPECT_FALSE(table.Contains(0x4B44));  // never across two entries
  EXPECT_EQ(table.Translate(0x4400), 0x0D);
  EXPECT_EQ(table.Translate(0x4B4B), 0x4B4B);
  EXPECT_EQ(table.Translate(0x1B), 0x1B);  // not accepted: itself
}

TEST(KeyTableTest, OneSavedSlot) {
  KeyTable table;
  table.SetKeyTable("a", "1b");
  table.SetKeyTable("+ea", "d");  // the form's table over the caller's
  EXPECT_TRUE(table.SlotInUse());
  EXPECT_EQ(table.Accepted(), std::vector<int16_t>{0x0D});
  table.SetKeyTable("+ea", "4f00");  // a pop-up: the slot is taken, not saved
  EXPECT_EQ(table.Accepted(), std::vector<int16_t>{0x4F00});
  table.SetKeyTable("-", "");  // back to the older table
  EXPECT_EQ(table.Accepted(), std::vector<int16_t>{0x1B});
  EXPECT_FALSE(table.SlotInUse());
  table.SetKeyTable("-", "");  // nothing saved: nothing happens
  EXPECT_EQ(table.Accepted(), std::vector<int16_t>{0x1B});
}

TEST(KeyTableTest, EchoAndOtherLetters) {
  KeyTable table;
  table.SetKeyTable("h?z", "1b");  // other letters are ignored, A is not given
  EXPECT_EQ(table.Echo(), 'X');
  EXPECT_TRUE(table.Empty());
  table.SetKeyTable("V", "");
  EXPECT_EQ(table.Echo(), 0);
  table.SetKeyTable("aE", "1b");  // left to right: added, then emptied
  EXPECT_TRUE(table.Empty());
}

}  // namespace
}  // namespace zul
