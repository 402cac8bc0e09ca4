// What one open file reads ahead of its plain reads (read_ahead.h): the
// pace of a walk's batches and of the announced keyed reads, on the
// caller's clock.
#include "platform/record_manager/read_ahead.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "platform/record_manager/stored_column.h"

namespace zul::rm {

// The rows are kept in reverse, so the next row of the walk is the last one and is taken with a
// pop. A different key or direction, or a clock at or past walk_until_, leaves the rows in place
// and the caller reads from storage.
bool RowsAhead::NextOfWalk(size_t k, bool ascending, int64_t now, StoredRow* row) {
  if (walk_rows_.empty() || walk_key_ != k || walk_ascending_ != ascending || now >= walk_until_) {
    return false;
  }
  *row = std::move(walk_rows_.back());
  walk_rows_.pop_back();
  return true;
}

int RowsAhead::WalkBatch(size_t k, bool ascending) const {
  const bool going_on = walk_batch_ > 0 && walk_key_ == k && walk_ascending_ == ascending;
  if (!going_on) return kReadAhead;
  // walk_rows_ holds the rows of the last batch that were not yet served, so asked minus its size
  // counts the rows used, including the first one. For example, a batch of 10 with 3 rows left has
  // used 7.
  const auto asked = static_cast<size_t>(walk_batch_);
  // Rows left over went stale before the walk used them.
  return static_cast<int>(
      PacedBatch(asked, asked - walk_rows_.size(), !walk_rows_.empty(), kWalkBatchCap));
}

void RowsAhead::KeepWalk(size_t k, bool ascending, int limit, std::vector<StoredRow>& rows,
                         int64_t now) {
  // rows must hold at least one row. rows.front() was already served, so only the rest is kept,
  // reversed: a, b, c becomes c, b, which leaves b last as the next row.
  walk_rows_.assign(std::make_move_iterator(rows.rbegin()),
                    std::make_move_iterator(rows.rend() - 1));
  walk_key_ = k;
  walk_ascending_ = ascending;
  walk_until_ = now + kReadAheadMillis;
  // Setting walk_batch_ to a non-zero value here is what lets WalkBatch treat the next step as the
  // same walk.
  walk_batch_ = limit;
}

void RowsAhead::EndWalk() {
  walk_rows_.clear();
  // Resetting walk_batch_ to zero makes the next WalkBatch start again at kReadAhead.
  walk_batch_ = 0;
}

int16_t RowsAhead::Announce(StoredFile& stored, size_t k, const std::vector<std::string>& values,
                            const Clock& now) {
  // Clearing first means that an early return on a short value leaves nothing announced.
  announced_.clear();
  const FileDefinition& layout = stored.layout();
  const size_t length = layout.keys[k].Length();
  // The bounds Get Equal searches from.
  std::vector<Announced> announced(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i].size() < length) return kKeyBufferTooShort;
    announced[i].bound = BoundBelow(layout, k, std::string_view(values[i]).substr(0, length));
  }
  announced_ = std::move(announced);
  announced_key_ = k;
  announced_next_ = 0;
  // The caller chose how many to announce: the first request reads them all.
  return ReadAnnounced(stored, 0, announced_.size(), now);
}

int16_t RowsAhead::ReadAnnounced(StoredFile& stored, size_t from, size_t n, const Clock& now) {
  const size_t to = std::min(announced_.size(), from + n);
  std::vector<std::string> bounds;
  bounds.reserve(to - from);
  for (size_t i = from; i < to; ++i) bounds.push_back(announced_[i].bound);
  std::vector<std::vector<StoredRow>> rows;
  const int16_t status = stored.SeekEach(announced_key_, bounds, &rows);
  // On failure every announcement is dropped, not only the range that was asked for.
  if (status != kOk) {
    announced_.clear();
    return status;
  }
  for (size_t i = from; i < to; ++i) announced_[i].rows = std::move(rows[i - from]);
  read_from_ = from;
  read_to_ = to;
  // The freshness clock starts once SeekEach has returned, not when the request was sent.
  announced_until_ = now() + kReadAheadMillis;
  return kOk;
}

bool RowsAhead::TakeAnnounced(StoredFile& stored, size_t k, const std::string& bound,
                              const Clock& now, std::vector<StoredRow>* rows) {
  if (announced_.empty() || announced_key_ != k) return false;
  size_t i = announced_next_;
  while (i < announced_.size() && announced_[i].bound != bound) ++i;
  if (i == announced_.size()) return false;
  // A match at or past read_to_ was never read by the last request.
  const bool beyond = i >= read_to_;
  if (beyond || now() >= announced_until_) {
    const size_t asked = read_to_ - read_from_;
    // For a stale match, the rows used are i - read_from_. For example, if rows 0 to 10 were read
    // and the match is at 4, then 4 were used, 6 were left over, and the new read starts at 4.
    const size_t n = PacedBatch(asked, beyond ? asked : i - read_from_, !beyond, announced_.size());
    if (ReadAnnounced(stored, i, n, now) != kOk) return false;
  }
  *rows = std::move(announced_[i].rows);
  announced_next_ = i + 1;
  // Once the last announcement has been taken, everything is cleared, so TakeAnnounced returns
  // false until the next Announce.
  if (announced_next_ == announced_.size()) announced_.clear();
  return true;
}

}  // namespace zul::rm
