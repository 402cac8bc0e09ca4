// RowsAhead: what one open file has read ahead of its plain reads.
//
// Two kinds (record_manager.h, Reads): the rows that follow a walk's
// current record, asked for in growing batches, and the rows that announced
// plain Get Equal calls will answer, asked for in one request. Both are
// served only while fresh (rm::kReadAheadMillis on the caller's clock) and
// only to the read they were read for; the engine drops them whenever a
// call could make them untrue. Times are given by the caller, so this
// knows no clock, and nothing here knows the engine that uses it.
#ifndef ZUL_PLATFORM_RECORD_MANAGER_READ_AHEAD_H_
#define ZUL_PLATFORM_RECORD_MANAGER_READ_AHEAD_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/record_manager/storage.h"

namespace zul::rm {

class RowsAhead {
 public:
  // A walk: plain Get Next or Get Previous along one key in one direction.
  //
  // The walk's next row, when one along key `k` in that direction was read
  // ahead and is still fresh at `now`; false otherwise.
  bool NextOfWalk(size_t k, bool ascending, int64_t now, StoredRow* row);
  // The rows a walk along `k` asks the storage for next: kReadAhead to
  // begin, four times as many as the walk's last request while it goes on
  // (up to kWalkBatchCap), or what it used of a batch that went stale.
  int WalkBatch(size_t k, bool ascending) const;
  // Drops the walk's rows, keeping its pace for the next WalkBatch.
  void DropWalkRows() { walk_rows_.clear(); }
  // The walk asked for `limit` rows and got `rows`, the first of them
  // served now: the others are kept, fresh until now + kReadAheadMillis.
  void KeepWalk(size_t k, bool ascending, int limit, std::vector<StoredRow>& rows, int64_t now);
  // Forgets the walk, rows and pace.
  void EndWalk();

  // Keyed reads: reads ahead, in one request of `stored`, what plain Get
  // Equal along key `k` will answer for each of `values` (each at least
  // the key's length), fresh until now + kReadAheadMillis. Replaces what
  // was announced before; on a status other than kOk nothing is kept.
  int16_t Announce(StoredFile& stored, size_t k, const std::vector<std::string>& values,
                   int64_t now);
  // What a plain Get Equal from `bound` along `k` was read ahead to answer,
  // as a Seek of one row gives it; false when nothing announced after the
  // last one taken matches, or it is stale at `now`.
  bool TakeAnnounced(size_t k, const std::string& bound, int64_t now, std::vector<StoredRow>* rows);
  void DropAnnounced() { announced_.clear(); }

  void DropAll() {
    EndWalk();
    DropAnnounced();
  }

 private:
  // The rows that follow the current record along walk_key_ in the walk's
  // direction, the next one last.
  std::vector<StoredRow> walk_rows_;
  size_t walk_key_ = 0;
  bool walk_ascending_ = true;
  int64_t walk_until_ = 0;
  int walk_batch_ = 0;  // rows the walk's last request asked for; 0: no walk

  // For each bound announced, in order, the rows a Seek of one row from it
  // answered; those before announced_next_ are spent.
  struct Announced {
    std::string bound;
    std::vector<StoredRow> rows;
  };
  std::vector<Announced> announced_;
  size_t announced_next_ = 0;
  size_t announced_key_ = 0;
  int64_t announced_until_ = 0;
};

}  // namespace zul::rm

#endif  // ZUL_PLATFORM_RECORD_MANAGER_READ_AHEAD_H_
