// The lookup list: a scrolling list in a framed window from which the user
// picks one line. In data mode the module's LookupLine hook makes one line
// per record as the data file is read along a key, only as far as the user
// scrolls; the lines are kept in the work file "Browse.tmp" of WorkDir so
// that scrolling back reads no record again. In prepared-list mode the
// caller has written the work file and the list shows it as it stands.
//
// Work file entries (little-endian): previous entry's 1-based position
// (4 bytes, 0 for the first), record position or number (4), line length n
// (2), then the n bytes of the line. A damaged file is read only within its
// size and never followed round a circle.
#ifndef ZUL_FORMS_LOOKUP_LIST_H_
#define ZUL_FORMS_LOOKUP_LIST_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "forms/forms_ui.h"

namespace zul {

// The work file's suite path: WorkDir + "Browse.tmp".
std::string BrowseFilePath(const Session& session);

// Status 0 when a line was picked, -1 when cancelled, otherwise the status
// of LookupStarting or of the record read.
void RunLookup(FormsUi& f, int16_t lookup, int16_t* status);

}  // namespace zul

#endif  // ZUL_FORMS_LOOKUP_LIST_H_
