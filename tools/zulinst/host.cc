#include "tools/zulinst/host.h"

#include <grp.h>
#include <pwd.h>

#include <algorithm>
#include <cstdio>

#include "core/text.h"

namespace zul::zulinst {

std::string ShellWord(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string UserName(uid_t uid) {
  const passwd* pw = ::getpwuid(uid);
  return pw != nullptr ? pw->pw_name : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  const group* gr = ::getgrgid(gid);
  return gr != nullptr ? gr->gr_name : std::to_string(gid);
}

std::vector<gid_t> GroupsOf(const std::string& name, gid_t primary) {
  int count = 64;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  if (::getgrouplist(name.c_str(), primary, groups.data(), &count) < 0) {
    groups.resize(static_cast<size_t>(count));
    ::getgrouplist(name.c_str(), primary, groups.data(), &count);
  }
  groups.resize(static_cast<size_t>(std::max(count, 0)));
  return groups;
}

bool Fail(const std::string& message) {
  std::fprintf(stderr, "zulinst: %s\n", ShowControls(Utf8(message)).c_str());
  return false;
}

bool FailHost(const std::string& message) {
  std::fprintf(stderr, "zulinst: %s\n", ShowControls(message).c_str());
  return false;
}

}  // namespace zul::zulinst
