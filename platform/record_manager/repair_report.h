// The report of a repair (RecordManager::RepairFile), in the same words
// whichever storage keeps the file.
//
// Each storage rebuilds its indexes its own way, but the installers and
// the tools read one report: every line is written here, once, and ends in
// a newline. The words are ASCII, so they are code page 850 as they stand.
#ifndef ZUL_PLATFORM_RECORD_MANAGER_REPAIR_REPORT_H_
#define ZUL_PLATFORM_RECORD_MANAGER_REPAIR_REPORT_H_

#include <cstdint>
#include <string>

namespace zul::rm {

// Each adds one line to *report.
//
// The record at `pos` is itself damaged (its length): nothing can be
// rebuilt from it.
void ReportDamagedRecord(std::string* report, uint32_t pos);
// The record at `pos` has the value of a key without duplicates that an
// earlier record has.
void ReportDuplicateKey(std::string* report, uint32_t pos);
// The records could not be read to the end, for `status`.
void ReportUnreadable(std::string* report, int16_t status);
// The repair is done: `records` records, every index rebuilt.
void ReportRebuilt(std::string* report, int64_t records);

}  // namespace zul::rm

#endif  // ZUL_PLATFORM_RECORD_MANAGER_REPAIR_REPORT_H_
