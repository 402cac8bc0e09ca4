// The record layer's two messages, in the session's language: "SPA", "GLG"
// and "OCI" choose theirs, any other code the Catalan text.
#ifndef ZUL_DB_MESSAGES_H_
#define ZUL_DB_MESSAGES_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace zul {

// The access message: the text, the name as the caller gave it, and the
// status in parentheses: "NO ES POT ACCEDIR AL FITXER DADES\X (94)".
std::string AccessMessage(std::string_view language, std::string_view name, int16_t status);

std::string_view LockMessage(std::string_view language);

// While a data file is kept open exclusively by another program (an import,
// a repair), the open waits; this tells so, with the other program's
// process number when it is known (0: not known), and how to give up.
std::string HeldFileMessage(std::string_view language, std::string_view name, int64_t holder);

// Why a call of the record manager failed, in words, for the statuses a
// user can act on (a damaged file, a full disk, a lost server, ...); empty
// for the others, which only their number tells.
std::string_view StatusReason(std::string_view language, int16_t status);

}  // namespace zul

#endif  // ZUL_DB_MESSAGES_H_
