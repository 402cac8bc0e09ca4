// Base64 (RFC 4648, with padding): bytes as the text that terminal
// sequences carry them in, such as the clipboard's.
#ifndef ZUL_CORE_BASE64_H_
#define ZUL_CORE_BASE64_H_

#include <string>
#include <string_view>

namespace zul {

std::string Base64(std::string_view data);

}  // namespace zul

#endif  // ZUL_CORE_BASE64_H_
