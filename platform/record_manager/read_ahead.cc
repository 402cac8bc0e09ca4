// What one open file reads ahead of its plain reads (read_ahead.h): the
// pace of a walk's batches and the announced keyed reads, on the caller's
// clock.
#include "platform/record_manager/read_ahead.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "platform/record_manager/stored_column.h"

namespace zul::rm {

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
  if (walk_rows_.empty()) return std::min(kWalkBatchCap, walk_batch_ * 4);
  // The last batch went stale before the walk used it up: a batch of what
  // it used in that time is what this walk's pace can take.
  const int used = walk_batch_ - static_cast<int>(walk_rows_.size());
  return std::max(kReadAhead, used);
}

void RowsAhead::KeepWalk(size_t k, bool ascending, int limit, std::vector<StoredRow>& rows,
                         int64_t now) {
  walk_rows_.assign(std::make_move_iterator(rows.rbegin()),
                    std::make_move_iterator(rows.rend() - 1));
  walk_key_ = k;
  walk_ascending_ = ascending;
  walk_until_ = now + kReadAheadMillis;
  walk_batch_ = limit;
}

void RowsAhead::EndWalk() {
  walk_rows_.clear();
  walk_batch_ = 0;
}

int16_t RowsAhead::Announce(StoredFile& stored, size_t k, const std::vector<std::string>& values,
                            int64_t now) {
  announced_.clear();
  const FileDefinition& layout = stored.layout();
  const size_t length = layout.keys[k].Length();
  // The bounds Get Equal searches from.
  std::vector<std::string> bounds;
  bounds.reserve(values.size());
  for (const std::string& value : values) {
    if (value.size() < length) return kKeyBufferTooShort;
    bounds.push_back(BoundBelow(layout, k, std::string_view(value).substr(0, length)));
  }
  std::vector<std::vector<StoredRow>> rows;
  const int16_t status = stored.SeekEach(k, bounds, &rows);
  if (status != kOk) return status;
  announced_.resize(bounds.size());
  for (size_t i = 0; i < bounds.size(); ++i) {
    announced_[i].bound = std::move(bounds[i]);
    announced_[i].rows = std::move(rows[i]);
  }
  announced_next_ = 0;
  announced_key_ = k;
  announced_until_ = now + kReadAheadMillis;
  return kOk;
}

bool RowsAhead::TakeAnnounced(size_t k, const std::string& bound, int64_t now,
                              std::vector<StoredRow>* rows) {
  if (announced_.empty() || announced_key_ != k) return false;
  if (now >= announced_until_) {
    announced_.clear();
    return false;
  }
  for (size_t i = announced_next_; i < announced_.size(); ++i) {
    if (announced_[i].bound != bound) continue;
    *rows = std::move(announced_[i].rows);
    announced_next_ = i + 1;
    if (announced_next_ == announced_.size()) announced_.clear();
    return true;
  }
  return false;
}

}  // namespace zul::rm
