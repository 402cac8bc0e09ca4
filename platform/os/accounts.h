// The names of the system's users and groups, for messages.
#ifndef ZUL_PLATFORM_OS_ACCOUNTS_H_
#define ZUL_PLATFORM_OS_ACCOUNTS_H_

#include <cstdint>
#include <string>

namespace zul {

// A user's or group's name from the system's databases (which may be a
// network directory), or its number where it has none.
std::string UserNameOf(uint32_t uid);
std::string GroupNameOf(uint32_t gid);

}  // namespace zul

#endif  // ZUL_PLATFORM_OS_ACCOUNTS_H_
