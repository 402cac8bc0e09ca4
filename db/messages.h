// The record layer's two messages, in the session's language: "SPA", "GLG"
// and "OCI" choose theirs, any other code the Catalan text.
#ifndef ZUL_DB_MESSAGES_H_
#define ZUL_DB_MESSAGES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zul {

// The access message: the text, the name as the caller gave it, and the
// status in parentheses: "NO ES POT ACCEDIR AL FITXER DADES\X (94)". A name
// longer than four rows of the message box is shortened in its middle
// ("..."), as in HeldFileMessage.
std::string AccessMessage(std::string_view language, std::string_view name, int16_t status);

std::string_view LockMessage(std::string_view language);

// While a data file is kept open exclusively by another program (an import,
// a repair), the open waits; this tells so, with the other program's
// process number when it is known (0: not known), and how to give up.
std::string HeldFileMessage(std::string_view language, std::string_view name, int64_t holder);

// Another session of this user has the terminal folder `folder` in use
// (its work file is open): who (its program and process, 0 when not
// known), and what to do: close that session, or make another folder for
// ZULTMP with zulinst. Two lines (MessageLines).
std::string SessionFolderMessage(std::string_view language, std::string_view folder,
                                 std::string_view program, int64_t pid);

// Why a call of the record manager failed, in words, for the statuses a
// user can act on (a damaged file, a full disk, a lost server, ...); empty
// for the others, which only their number tells.
std::string_view StatusReason(std::string_view language, int16_t status);

// Why a data file could not be opened, in words: the system's own error
// of the failed call (`system_error`, an errno value; 0 when not known)
// where it tells more than the status, else StatusReason. Empty when
// neither tells anything a user can act on.
std::string_view AccessReason(std::string_view language, int16_t status, int system_error);

// The lines of a message box's text, each after the first starting a row
// of its own (the box lays text out in rows of 76 columns; a longer line
// wraps first). Empty lines are left out.
std::string MessageLines(const std::vector<std::string>& lines);

}  // namespace zul

#endif  // ZUL_DB_MESSAGES_H_
