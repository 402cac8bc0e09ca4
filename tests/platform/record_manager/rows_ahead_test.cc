// The pace of a walk's read-ahead, on its own: batches grow fourfold while
// the walk goes on, up to the cap; a batch that went stale half used sets
// the next one to what the walk used; another key or direction starts
// small; and rows are served in order, only while fresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/record_manager/read_ahead.h"
#include "platform/record_manager/storage.h"

namespace zul {
namespace {

// What a walk's request of `n` rows answered: positions first..first+n-1.
std::vector<rm::StoredRow> Rows(uint32_t first, int n) {
  std::vector<rm::StoredRow> rows;
  for (int i = 0; i < n; ++i) rows.push_back({first + static_cast<uint32_t>(i), "", ""});
  return rows;
}

TEST(RowsAheadTest, AWalksBatchesGrowToTheCapAndAreServedInOrderWhileFresh) {
  rm::RowsAhead ahead;
  int64_t now = 1000;
  uint32_t next = 1;
  std::vector<int> batches;
  for (int request = 0; request < 8; ++request) {
    const int batch = ahead.WalkBatch(0, true);
    batches.push_back(batch);
    ahead.DropWalkRows();
    std::vector<rm::StoredRow> rows = Rows(next, batch);
    ++next;  // the first row is served by the request itself
    ahead.KeepWalk(0, true, batch, rows, now);
    rm::StoredRow row;
    while (ahead.NextOfWalk(0, true, now, &row)) {
      ASSERT_EQ(row.pos, next) << "request " << request;
      ++next;
    }
    ASSERT_EQ(next, rows.back().pos + 1) << "every row read ahead served once";
  }
  std::vector<int> growing{rm::kReadAhead};
  while (growing.size() < batches.size()) {
    growing.push_back(std::min(rm::kWalkBatchCap, 4 * growing.back()));
  }
  EXPECT_EQ(batches, growing);
  EXPECT_EQ(batches.back(), rm::kWalkBatchCap);
}

TEST(RowsAheadTest, AStaleBatchOrAnotherWalkSetsThePaceAnew) {
  rm::RowsAhead ahead;
  const int64_t now = 1000;
  std::vector<rm::StoredRow> rows = Rows(1, 256);
  ahead.KeepWalk(1, true, 256, rows, now);
  rm::StoredRow row;
  for (int i = 0; i < 99; ++i) ASSERT_TRUE(ahead.NextOfWalk(1, true, now, &row));
  // Another key, another direction: nothing of this walk serves them.
  EXPECT_FALSE(ahead.NextOfWalk(0, true, now, &row));
  EXPECT_FALSE(ahead.NextOfWalk(1, false, now, &row));
  EXPECT_EQ(ahead.WalkBatch(0, true), rm::kReadAhead);
  EXPECT_EQ(ahead.WalkBatch(1, false), rm::kReadAhead);
  // Stale: the walk used 100 rows of 256 (the first with the request) in
  // that time, and asks for as many.
  EXPECT_FALSE(ahead.NextOfWalk(1, true, now + rm::kReadAheadMillis, &row));
  EXPECT_EQ(ahead.WalkBatch(1, true), 100);
  // A walk that used fewer than a first batch asks for a first batch.
  rows = Rows(300, 64);
  ahead.KeepWalk(1, true, 64, rows, now);
  EXPECT_EQ(ahead.WalkBatch(1, true), rm::kReadAhead);
  ahead.EndWalk();
  EXPECT_EQ(ahead.WalkBatch(1, true), rm::kReadAhead);
  EXPECT_FALSE(ahead.NextOfWalk(1, true, now, &row));
}

}  // namespace
}  // namespace zul
