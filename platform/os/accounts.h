// The names of the system's users and groups, for messages.
#ifndef ZUL_PLATFORM_OS_ACCOUNTS_H_
#define ZUL_PLATFORM_OS_ACCOUNTS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace zul {

// A user's or group's name from the system's databases (which may be a
// network directory), or its number where it has none.
std::string UserNameOf(uint32_t uid);
std::string GroupNameOf(uint32_t gid);

// The groups the system gives the user `name` (whose own group is
// `primary`) at login: its own, and every group the databases list it in.
std::vector<uint32_t> LoginGroupsOf(const std::string& name, uint32_t primary);

// Whether this process holds the group `gid` now, as its own or one of its
// others. A user added to a group holds it only in the sessions begun
// since: until then LoginGroupsOf has it and this does not.
bool InSessionGroup(uint32_t gid);

}  // namespace zul

#endif  // ZUL_PLATFORM_OS_ACCOUNTS_H_
