// What a server administrator grants a role that the server refused a file
// (kServerPrivilege), for the programs to tell beside the server's words.
//
// The server's words name what it refused: "permission denied for table
// dades/finquesh", "... for sequence ...", "... for schema ..." (the
// storage words a schema the search path passes over the same way). The
// grant is the one that lets the role use that, as the programs use it:
// read and change a file's table, draw its positions from its sequence,
// find both in their schema. Words the server gave in another language
// name nothing this can read: the grant is then the file's table's.
#ifndef ZUL_PLATFORM_RECORD_MANAGER_SERVER_SERVER_GRANT_H_
#define ZUL_PLATFORM_RECORD_MANAGER_SERVER_SERVER_GRANT_H_

#include <string>
#include <string_view>

namespace zul::rm {

// `name` as an SQL identifier: as it is when plain lower-case letters,
// digits and underscores make it, else in double quotes.
inline std::string SqlIdentifier(std::string_view name) {
  bool plain = !name.empty() && !(name[0] >= '0' && name[0] <= '9');
  for (const char c : name) {
    plain = plain && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
  }
  if (plain) return std::string(name);
  std::string quoted = "\"";
  for (const char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// "GRANT ... TO role" for what `words` says the server refused `role`;
// `table` is the file's table (its name on the server), for words that
// name nothing readable. Empty without a role or anything to grant.
inline std::string ServerGrant(std::string_view words, std::string_view role,
                               std::string_view table) {
  if (role.empty()) return "";
  constexpr std::string_view kDenied = "permission denied for ";
  const struct {
    std::string_view object;
    std::string_view grant;
  } kObjects[] = {
      {"table ", "GRANT SELECT, INSERT, UPDATE, DELETE ON TABLE "},
      {"sequence ", "GRANT USAGE ON SEQUENCE "},
      {"schema ", "GRANT USAGE ON SCHEMA "},
  };
  const std::string to = " TO " + SqlIdentifier(role);
  if (const size_t at = words.find(kDenied); at != std::string_view::npos) {
    const std::string_view named = words.substr(at + kDenied.size());
    for (const auto& o : kObjects) {
      if (named.starts_with(o.object) && named.size() > o.object.size()) {
        return std::string(o.grant) + SqlIdentifier(named.substr(o.object.size())) + to;
      }
    }
  }
  if (table.empty()) return "";
  return std::string(kObjects[0].grant) + SqlIdentifier(table) + to;
}

}  // namespace zul::rm

#endif  // ZUL_PLATFORM_RECORD_MANAGER_SERVER_SERVER_GRANT_H_
