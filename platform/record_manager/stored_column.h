// Stored columns: how a key is kept beside its record, and where a search
// along it starts.
//
// Every storage keeps, per key, a column holding the key's stored form,
// and answers searches in byte order of that column (storage.h). This file
// is the one place that says what the column holds and which bound each
// kind of read searches from, so that the engine, its read-ahead and every
// storage agree byte for byte. It promises:
//  - StoredColumn is the only encoding; IsStoredColumn accepts exactly it.
//  - Every search is "first column >= bound" (ascending) or "last column <
//    bound" (descending); the bounds below make each read find exactly the
//    records its key value names, duplicates in insertion order.
#ifndef ZUL_PLATFORM_RECORD_MANAGER_STORED_COLUMN_H_
#define ZUL_PLATFORM_RECORD_MANAGER_STORED_COLUMN_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/record_manager/file_definition.h"

namespace zul::rm {

// The value stored in key `k`'s column for a record at `pos`: the key's
// collating form, followed for a key with duplicates by the position
// (big-endian), so that equal values come back in insertion order and the
// unique index refuses only a second equal value of a key without them.
std::string StoredColumn(const FileDefinition& layout, size_t k, std::string_view record,
                         uint32_t pos);

// Whether `column` is StoredColumn(layout, k, record, pos), found without
// building it: the check a read makes of every row it is given.
bool IsStoredColumn(const FileDefinition& layout, size_t k, std::string_view record, uint32_t pos,
                    std::string_view column);

// The bounds of a key value `value` (the key's length) along key `k`. With
// a duplicates key the column carries the position after the collating
// form, so the columns of one value lie between value + 00000000 and
// value + FFFFFFFF.
//
// Below every column of the value: searched ascending, the first record
// of the value or above (Get Equal, Get Greater or Equal); descending, the
// last record below it (Get Less).
std::string BoundBelow(const FileDefinition& layout, size_t k, std::string_view value);
// Above every column of the value: searched ascending, the first record
// above it (Get Greater); descending, the last record of the value or
// below (Get Less or Equal).
std::string BoundAbove(const FileDefinition& layout, size_t k, std::string_view value);
// Whether `column` holds the value that `bound` (a BoundBelow of a value
// of `length` bytes) was made from: what Get Equal asks of the row found.
bool HoldsValueOf(std::string_view column, std::string_view bound, size_t length);

// The bounds of a walk from the record whose column is `column`: the next
// record is the first above it, the previous the last below it.
inline std::string BoundAfter(std::string_view column) { return std::string(column) + '\0'; }
inline std::string BoundBefore(std::string_view column) { return std::string(column); }
// Below every column (the first record), and above every column of a key
// of `length` bytes (searched descending: the last record).
inline std::string BoundOfFirst() { return {}; }
inline std::string BoundOfLast(size_t length) { return std::string(length + 5, '\xFF'); }

}  // namespace zul::rm

#endif  // ZUL_PLATFORM_RECORD_MANAGER_STORED_COLUMN_H_
