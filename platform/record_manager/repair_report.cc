// The words of a repair's report (repair_report.h), the same for every
// storage.
#include "platform/record_manager/repair_report.h"

#include "platform/record_manager/status.h"

namespace zul::rm {

// Appends one line with the position in decimal, e.g. "record at position 17: damaged itself,
// ...", ending in a newline.
void ReportDamagedRecord(std::string* report, uint32_t pos) {
  *report += "record at position " + std::to_string(pos) +
             ": damaged itself, the indexes cannot be rebuilt from it\n";
}

// Same shape as the damaged-record line; only the reason after the position differs.
void ReportDuplicateKey(std::string* report, uint32_t pos) {
  *report += "record at position " + std::to_string(pos) +
             ": another record has the same value of a key without duplicates\n";
}

// Shows the status as StatusText's words in parentheses, not as its number.
void ReportUnreadable(std::string* report, int16_t status) {
  *report += "records: cannot be read to the end (" + std::string(StatusText(status)) + ")\n";
}

// Singular only for exactly one: 1 gives "1 record", while 0 and 2 give "0 records" and "2
// records".
void ReportRebuilt(std::string* report, int64_t records) {
  *report +=
      std::to_string(records) + (records == 1 ? " record" : " records") + ", every index rebuilt\n";
}

}  // namespace zul::rm
