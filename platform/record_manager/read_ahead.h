// RowsAhead: what one open file has read ahead of its plain reads.
//
// Two kinds (record_manager.h, Reads): the rows that follow a walk's
// current record, and the rows that announced plain Get Equal calls will
// answer. Both are served only to the read they were read for, and only
// while fresh: rm::kReadAheadMillis from when their rows came, on the
// caller's clock, never from when they were asked for (across a slow link
// that would make every batch stale on arrival). Both keep a pace
// (PacedBatch, storage.h), so that a paused process costs a request or
// two, and one always too slow for its batches costs requests in
// proportion to its reads, never to their square. The engine drops both
// whenever a call could make them untrue. Times come from the caller's
// clock, and nothing here knows the engine that uses it.
#ifndef ZUL_PLATFORM_RECORD_MANAGER_READ_AHEAD_H_
#define ZUL_PLATFORM_RECORD_MANAGER_READ_AHEAD_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/record_manager/storage.h"

namespace zul::rm {

class RowsAhead {
 public:
  // The caller's clock, asked once the rows of a request came.
  using Clock = std::function<int64_t()>;

  // A walk: plain Get Next or Get Previous along one key in one direction.
  //
  // The walk's next row, when one along key `k` in that direction was read
  // ahead and is still fresh at `now`; false otherwise.
  bool NextOfWalk(size_t k, bool ascending, int64_t now, StoredRow* row);
  // The rows a walk along `k` asks the storage for next: kReadAhead to
  // begin, then as PacedBatch says (up to kWalkBatchCap).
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
  // the key's length). Replaces what was announced before; on a status
  // other than kOk nothing is kept.
  int16_t Announce(StoredFile& stored, size_t k, const std::vector<std::string>& values,
                   const Clock& now);
  // What a plain Get Equal from `bound` along `k` was read ahead to answer,
  // as a Seek of one row gives it; false when nothing announced after the
  // last one taken matches. A match found stale, or beyond what the last
  // request read, is read first, with the announced reads after it, as
  // many as the pace says, in one request of `stored`; false when that
  // request fails (nothing announced is kept then).
  bool TakeAnnounced(StoredFile& stored, size_t k, const std::string& bound, const Clock& now,
                     std::vector<StoredRow>* rows);
  void DropAnnounced() { announced_.clear(); }

  void DropAll() {
    EndWalk();
    DropAnnounced();
  }

 private:
  // Reads the rows of announced_[from, from + n) (up to the end) in one
  // request; they are fresh from now.
  int16_t ReadAnnounced(StoredFile& stored, size_t from, size_t n, const Clock& now);

  // The rows that follow the current record along walk_key_ in the walk's
  // direction, the next one last.
  std::vector<StoredRow> walk_rows_;
  size_t walk_key_ = 0;
  bool walk_ascending_ = true;
  int64_t walk_until_ = 0;
  int walk_batch_ = 0;  // rows the walk's last request asked for; 0: no walk

  // For each bound announced, in order, the rows a Seek of one row from it
  // answered once read; those before announced_next_ are spent, and the
  // last request read those from read_from_ to read_to_.
  struct Announced {
    std::string bound;
    std::vector<StoredRow> rows;
  };
  std::vector<Announced> announced_;
  size_t announced_next_ = 0;
  size_t read_from_ = 0;
  size_t read_to_ = 0;
  size_t announced_key_ = 0;
  int64_t announced_until_ = 0;
};

}  // namespace zul::rm

#endif  // ZUL_PLATFORM_RECORD_MANAGER_READ_AHEAD_H_
