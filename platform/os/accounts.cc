/*
 * Turns user and group numbers into names through the system's reentrant database lookups, falling
 * back to the decimal number. It also lists a user's login groups and checks the groups this
 * process holds now. No state is shared between the functions.
 */
#include "platform/os/accounts.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace zul {

std::string UserNameOf(uint32_t uid) {
  std::vector<char> buffer(4096);
  passwd entry;
  passwd* found = nullptr;
  if (::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr) {
    return found->pw_name;
  }
  // Reached when there is no entry or it does not fit the 4096-byte buffer: uid 1234 then gives
  // "1234".
  return std::to_string(uid);
}

std::string GroupNameOf(uint32_t gid) {
  // A group of many members needs more room than a user.
  std::vector<char> buffer(16384);
  group entry;
  group* found = nullptr;
  if (::getgrgid_r(static_cast<gid_t>(gid), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr) {
    return found->gr_name;
  }
  return std::to_string(gid);
}

std::vector<uint32_t> LoginGroupsOf(const std::string& name, uint32_t primary) {
  int count = 64;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  if (::getgrouplist(name.c_str(), static_cast<gid_t>(primary), groups.data(), &count) < 0) {
    // Too many for the first guess: count holds how many there are.
    groups.resize(static_cast<size_t>(std::max(count, 0)));
    if (::getgrouplist(name.c_str(), static_cast<gid_t>(primary), groups.data(), &count) < 0) {
      // A second failure leaves only the primary group.
      return {primary};
    }
  }
  // Trims the buffer to the count filled: three groups leave 3 of the 64 entries.
  groups.resize(static_cast<size_t>(std::max(count, 0)));
  return std::vector<uint32_t>(groups.begin(), groups.end());
}

bool InSessionGroup(uint32_t gid) {
  // The effective group is checked first, because the supplementary list need not include it.
  if (::getegid() == static_cast<gid_t>(gid)) return true;
  // A size of zero asks only for the count.
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  // Only the first `got` entries are searched.
  const int got = ::getgroups(count, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, static_cast<gid_t>(gid)) !=
                        groups.begin() + got;
}

}  // namespace zul
