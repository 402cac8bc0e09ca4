// The stored column of a key and the bounds every search starts from
// (stored_column.h): byte for byte what every storage keeps and searches.
#include "platform/record_manager/stored_column.h"

#include <algorithm>

namespace zul::rm {

// For a key with duplicates, a 4-byte big-endian position follows the key's collated value, so
// equal values stay distinct and sort by position; for example, position 258 appends 00 00 01 02.
std::string StoredColumn(const FileDefinition& layout, size_t k, std::string_view record,
                         uint32_t pos) {
  std::string column = CollateKey(layout, k, KeyValueOf(layout, k, record));
  if (layout.keys[k].Duplicates()) {
    for (int shift = 24; shift >= 0; shift -= 8) column += static_cast<char>((pos >> shift) & 0xFF);
  }
  return column;
}

// Rebuilds nothing; it checks the column segment by segment against the record, which makes it
// usable on rows a storage returns. A segment at position 0, or one past the record's or column's
// end, is refused.
bool IsStoredColumn(const FileDefinition& layout, size_t k, std::string_view record, uint32_t pos,
                    std::string_view column) {
  if (k >= layout.keys.size()) return false;
  size_t p = 0;  // the segment's place in the column
  for (const KeySegment& segment : layout.keys[k].segments) {
    const size_t n = segment.length;
    if (segment.position == 0 || segment.position - 1 + n > record.size() ||
        column.size() < p + n) {
      return false;
    }
    const std::string_view part = record.substr(segment.position - 1, n);
    const std::string_view stored = column.substr(p, n);
    if (segment.flags & kFlagBinary) {
      // Binary segments are stored with their bytes in reverse order, so the last record byte
      // comes first in the column.
      if (!std::equal(part.rbegin(), part.rend(), stored.begin())) return false;
    } else if ((segment.flags & kFlagAlternate) && layout.has_collating) {
      for (size_t i = 0; i < n; ++i) {
        if (stored[i] != static_cast<char>(layout.collating_table[static_cast<uint8_t>(part[i])])) {
          return false;
        }
      }
    } else if (part != stored) {
      return false;
    }
    p += n;
  }
  // The column must end exactly after the segments, plus the 4 position bytes when duplicates are
  // allowed.
  if (layout.keys[k].Duplicates()) {
    if (column.size() != p + 4) return false;
    for (int shift = 24, i = 0; shift >= 0; shift -= 8, ++i) {
      if (column[p + i] != static_cast<char>((pos >> shift) & 0xFF)) return false;
    }
    return true;
  }
  return column.size() == p;
}

// Four zero bytes sort at or before every position suffix, so an ascending Seek from this bound
// starts at the value's first record.
std::string BoundBelow(const FileDefinition& layout, size_t k, std::string_view value) {
  std::string bound = CollateKey(layout, k, value);
  if (layout.keys[k].Duplicates()) bound.append(4, '\0');
  return bound;
}

std::string BoundAbove(const FileDefinition& layout, size_t k, std::string_view value) {
  std::string bound = CollateKey(layout, k, value);
  if (layout.keys[k].Duplicates()) bound.append(4, '\xFF');
  // Four 0xFF bytes and the trailing zero byte make the bound longer than any column holding this
  // value, so in byte order it sorts after all of them, even position 0xFFFFFFFF. A descending
  // Seek then starts at the value's last record.
  return bound + '\0';
}

// Compares only the first `length` bytes, which lets a prefix of the key match whatever follows
// it.
bool HoldsValueOf(std::string_view column, std::string_view bound, size_t length) {
  return column.substr(0, length) == bound.substr(0, length);
}

}  // namespace zul::rm
