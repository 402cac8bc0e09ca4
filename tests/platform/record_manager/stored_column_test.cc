// Search bounds over stored columns: each kind of read, searched from its
// bound the way every storage searches ("first column >= bound" or "last
// column < bound"), lands on the record the read names, duplicates in
// insertion order, on a unique binary key and on a folded key with
// duplicates alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <string>

#include "platform/record_manager/file_definition.h"
#include "platform/record_manager/stored_column.h"
#include "tests/platform/record_manager/people.h"
#include "tests/platform/record_manager/record_file.h"

namespace zul {
namespace {

using testing::People;
using testing::Person;
using testing::U16;

// A key's index as a storage keeps it: stored column to position.
class Index {
 public:
  Index(const rm::FileDefinition& layout, size_t k) {
    // Positions follow insertion: the two "ann" went in first at 1, then at 3.
    const std::string records[] = {Person(1, "ann"), Person(2, "bob"), Person(3, "Ann"),
                                   Person(4, "cid")};
    for (uint32_t pos = 1; pos <= 4; ++pos) {
      columns_[rm::StoredColumn(layout, k, records[pos - 1], pos)] = pos;
    }
  }
  // The position a search finds, 0 for none.
  uint32_t Seek(const std::string& bound, bool ascending) const {
    auto it = columns_.lower_bound(bound);
    if (ascending) return it == columns_.end() ? 0 : it->second;
    return it == columns_.begin() ? 0 : std::prev(it)->second;
  }
  const std::string& ColumnAt(uint32_t pos) const {
    for (const auto& [column, at] : columns_) {
      if (at == pos) return column;
    }
    static const std::string none;
    return none;
  }

 private:
  std::map<std::string, uint32_t> columns_;
};

TEST(StoredColumnTest, EachReadsBoundFindsTheRecordItNames) {
  rm::FileDefinition layout;
  ASSERT_EQ(rm::ParseFileDefinition(People(), &layout), 0);
  const std::string ann = "ANN     ";  // folded through the table: "ann" and "Ann" are one
  const std::string bob = "bob     ";
  const struct {
    const char* what;
    size_t key;
    std::string value;
    bool above;
    bool ascending;
    uint32_t found;
  } cases[] = {
      {"equal, unique", 0, U16(2), false, true, 2},
      {"greater, unique", 0, U16(2), true, true, 3},
      {"less or equal, unique", 0, U16(2), true, false, 2},
      {"less, unique", 0, U16(2), false, false, 1},
      {"greater than the last, unique", 0, U16(4), true, true, 0},
      {"less than the first, unique", 0, U16(1), false, false, 0},
      {"equal, duplicates: the first inserted", 1, ann, false, true, 1},
      {"greater, duplicates: past every equal one", 1, ann, true, true, 2},
      {"less or equal, duplicates: the last inserted", 1, ann, true, false, 3},
      {"less, duplicates: before every equal one", 1, bob, false, false, 3},
      {"less than the first, duplicates", 1, ann, false, false, 0},
  };
  for (const auto& c : cases) {
    const Index index(layout, c.key);
    const std::string bound =
        c.above ? rm::BoundAbove(layout, c.key, c.value) : rm::BoundBelow(layout, c.key, c.value);
    EXPECT_EQ(index.Seek(bound, c.ascending), c.found) << c.what;
  }
}

TEST(StoredColumnTest, WalksAndEndsStepFromRecordToRecordInOrder) {
  rm::FileDefinition layout;
  ASSERT_EQ(rm::ParseFileDefinition(People(), &layout), 0);
  for (size_t k = 0; k < 2; ++k) {
    const Index index(layout, k);
    // Key 0 orders by number; key 1 by name, "ann" (1, 3) before "bob" (2).
    const uint32_t order[2][4] = {{1, 2, 3, 4}, {1, 3, 2, 4}};
    EXPECT_EQ(index.Seek(rm::BoundOfFirst(), true), order[k][0]) << k;
    EXPECT_EQ(index.Seek(rm::BoundOfLast(layout.keys[k].Length()), false), order[k][3]) << k;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(index.Seek(rm::BoundAfter(index.ColumnAt(order[k][i])), true), order[k][i + 1])
          << k << " next of " << order[k][i];
      EXPECT_EQ(index.Seek(rm::BoundBefore(index.ColumnAt(order[k][i + 1])), false), order[k][i])
          << k << " previous of " << order[k][i + 1];
    }
    EXPECT_EQ(index.Seek(rm::BoundAfter(index.ColumnAt(order[k][3])), true), 0u) << k;
  }
}

TEST(StoredColumnTest, AnEqualReadAcceptsOnlyARowHoldingItsValue) {
  rm::FileDefinition layout;
  ASSERT_EQ(rm::ParseFileDefinition(People(), &layout), 0);
  const size_t length = layout.keys[1].Length();
  const Index index(layout, 1);
  const std::string& ann = index.ColumnAt(1);
  EXPECT_TRUE(rm::HoldsValueOf(ann, rm::BoundBelow(layout, 1, "Ann     "), length));
  // A search for "amy" lands on "ann", the next value: not what was asked.
  EXPECT_FALSE(rm::HoldsValueOf(ann, rm::BoundBelow(layout, 1, "amy     "), length));
  EXPECT_FALSE(rm::HoldsValueOf(ann.substr(0, 3), rm::BoundBelow(layout, 1, "ann     "), length));
}

}  // namespace
}  // namespace zul
