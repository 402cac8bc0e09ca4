#include "tools/zuldb/advice.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/cp850.h"
#include "core/text.h"
#include "platform/os/accounts.h"
#include "platform/os/posix_env.h"
#include "platform/record_manager/server/server_grant.h"

namespace zul::zuldb {
namespace {

// Whether the system's group list (/etc/group) puts this user in `gid`,
// whatever this session holds: a user added to a group is in it only in
// the sessions begun since.
bool ListedInGroup(uint32_t gid) {
  const passwd* user = ::getpwuid(::geteuid());
  if (user == nullptr) return false;
  const std::vector<uint32_t> groups = LoginGroupsOf(user->pw_name, user->pw_gid);
  return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

// The permission bits (of rwx) that apply to this user on a file of `o`.
uint32_t OwnBits(const FileOwnership& o) {
  if (o.user == ::geteuid()) return (o.mode >> 6) & 7;
  if (InSessionGroup(o.group)) return (o.mode >> 3) & 7;
  return o.mode & 7;
}

// Who may not use `what` and how an administrator lets this user in:
// "the file belongs to root:root, mode 640; this user (alice) is not in
// its group: ...". `need` is the bits this user lacks ("rw" or "x", say).
std::string OwnershipAdvice(const std::string& what, const std::string& name,
                            const FileOwnership& o, const std::string& need,
                            const std::string& installation_group) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(o.mode & 0777));
  const std::string user = UserNameOf(::geteuid());
  std::string text =
      what + " belongs to " + o.user_name + ":" + o.group_name + ", mode " + mode + "; ";
  if (o.user == ::geteuid()) {
    return text + "this user (" + user + ") owns it: chmod u+" + need + " " + name;
  }
  if (InSessionGroup(o.group)) {
    return text + "this user (" + user + ") is in its group, which may not use it: chmod g+" +
           need + " " + name;
  }
  if (ListedInGroup(o.group)) {
    return text + "this user (" + user + ") is in its group " + o.group_name +
           " for the system, but not in this session, which began before the user was added: "
           "log out and in again, or run newgrp " +
           o.group_name;
  }
  // A group of its own (an office's, which zulinst root gives the data
  // and closes the installation to) keeps out whoever is not in it on
  // purpose: only the group's administrator may let this user in. Never
  // advised to give the folder to another group, which would open the
  // office's data to that group.
  if (o.group != 0) {
    return text + "this user (" + user + ") is not in its group " + o.group_name +
           ", which keeps out whoever is not: if this user is one of the office's, root adds "
           "it (usermod -aG " +
           o.group_name + " " + user + ") and it logs in again";
  }
  return text + "this user (" + user +
         ") is not in its group: add the user to the group, or give it to the installation's "
         "group (chgrp " +
         installation_group + " " + name + "; chmod g+" + need + " " + name + ")";
}

}  // namespace

std::string Shown(std::string_view cp850) { return ShowControls(Cp850ToUtf8(cp850)); }

std::string ShownLines(std::string_view cp850) {
  std::string shown;
  for (size_t at = 0; at < cp850.size();) {
    const size_t end = std::min(cp850.find('\n', at), cp850.size());
    shown += Shown(cp850.substr(at, end - at));
    if (end < cp850.size()) shown += '\n';
    at = end + 1;
  }
  return shown;
}

namespace {

// A holder's text (host bytes, UTF-8 as a rule) in code page 850, as every
// message is before it is shown: bytes that are no UTF-8 stay as they
// are, and are shown as such.
std::string HolderText(const std::string& text) {
  std::string cp850;
  return Utf8ToCp850(text, &cp850) ? cp850 : text;
}

}  // namespace

std::string HolderNamed(const rm::Holder& holder) {
  const std::string process = "process " + std::to_string(holder.pid);
  // Found by its locks alone, a holder is its program and process.
  if (holder.user.empty()) {
    if (holder.pid <= 0) return "another program";
    return (holder.program.empty() ? std::string("a program") : HolderText(holder.program)) + " (" +
           process + ")";
  }
  std::vector<std::string> details;
  if (!holder.program.empty()) details.push_back(HolderText(holder.program));
  if (holder.pid > 0) details.push_back(process);
  if (!holder.terminal_folder.empty()) {
    details.push_back("terminal folder " + HolderText(holder.terminal_folder));
  }
  std::string text = HolderText(holder.user);
  for (size_t i = 0; i < details.size(); ++i) text += (i == 0 ? " (" : ", ") + details[i];
  return details.empty() ? text : text + ")";
}

std::string HoldersNamed(const std::vector<rm::Holder>& holders) {
  std::string text;
  for (size_t i = 0; i < holders.size(); ++i) {
    if (i > 0) text += i + 1 == holders.size() ? " and " : ", ";
    text += HolderNamed(holders[i]);
  }
  return text;
}

std::string HeldMessage(RecordManager& manager, const std::string& path) {
  return HeldMessage(path, manager.Holders(path));
}

std::string HeldMessage(const std::string& path, const std::vector<rm::Holder>& holders) {
  if (holders.empty()) {
    return path +
           ": another program has the file open, and this command needs it to itself: run it "
           "again once that program has ended, or with --wait";
  }
  return path + ": held by " + HoldersNamed(holders) +
         ", and this command needs the file to itself: run it again once " +
         (holders.size() == 1 ? "that program has" : "those programs have") +
         " ended, or with --wait";
}

int Refuse(const std::string& message) {
  std::fprintf(stderr, "zuldb: %s\n", Shown(message).c_str());
  return 1;
}

std::string PermissionDetail(const std::string& path) {
  // Refusals no permission bit explains, root's too: the file system, or
  // the file's own attributes, forbid every change.
  struct statvfs fs;
  if (::statvfs(path.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0) {
    return "the file system that holds it is mounted read-only, so no one may change it there: "
           "mount it read-write, or copy the file to where it can be written";
  }
  for (const char* suffix : {"", "-lck"}) {
    const std::string name = path + suffix;
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    int attributes = 0;
    const bool fixed = ::ioctl(fd, FS_IOC_GETFLAGS, &attributes) == 0 &&
                       (attributes & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
    ::close(fd);
    if (fixed) {
      return std::string(*suffix == '\0' ? "the file" : "its companion " + name) +
             " is marked immutable or append-only, so no one, root included, may change it: "
             "as root, chattr -i -a " +
             name;
    }
  }
  // The superuser is refused for no permission of a file's: nothing to tell.
  if (::geteuid() == 0) return "";
  PosixEnv env;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  // The folder's group is the installation's when this user is in it.
  FileOwnership folder_owner;
  const bool folder_known = env.OwnershipOf(folder, true, &folder_owner);
  const std::string installation_group = folder_known && InSessionGroup(folder_owner.group)
                                             ? GroupNameOf(folder_owner.group)
                                             : "GROUP";
  // Each folder from the top: a folder that cannot be searched hides all
  // below it.
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    const std::string above = path.substr(0, at);
    FileOwnership o;
    if (env.OwnershipOf(above, true, &o) && (OwnBits(o) & 1) == 0) {
      return OwnershipAdvice("the folder " + above, above, o, "x", installation_group);
    }
  }
  bool companion_missing = false;
  for (const char* suffix : {"", "-lck", "-wal", "-shm"}) {
    const std::string name = path + suffix;
    FileOwnership o;
    if (!env.OwnershipOf(name, true, &o)) {
      companion_missing = companion_missing || *suffix != '\0';
      continue;
    }
    if ((OwnBits(o) & 6) != 6) {
      return OwnershipAdvice(*suffix == '\0' ? std::string("the file") : "its companion " + name,
                             name, o, "rw", installation_group);
    }
  }
  if (companion_missing && folder_known && (OwnBits(folder_owner) & 3) != 3) {
    return OwnershipAdvice("the folder " + folder + ", where its companion files are made,", folder,
                           folder_owner, "wx", installation_group);
  }
  return "";
}

bool ServerTells(int16_t status) { return rm::IsServerRefusal(status); }

int ExitStatus(int16_t status) {
  const int server = rm::ServerExitStatus(status);
  return server != 0 ? server : 1;
}

namespace {

// The name the server keeps the file `path` under ("server:DADES\FinquesH"
// is "dades/finquesh"); empty for a path that names no server file.
std::string ServerTable(const std::string& path) {
  if (!EqualsNoCase(std::string_view(path).substr(0, rm::kServerPrefix.size()),
                    rm::kServerPrefix)) {
    return "";
  }
  return rm::ServerFileName(path.substr(rm::kServerPrefix.size()));
}

// The server's words or a role's name (UTF-8 as a rule) in code page 850,
// as every message is before it is shown; text that is no UTF-8, or that
// code page 850 cannot hold, stays as it is.
std::string FromServer(const std::string& text) {
  std::string cp850;
  return Utf8ToCp850(text, &cp850) ? cp850 : text;
}

}  // namespace

std::string StatusDetail(const std::string& path, int16_t status, const std::string& given_why,
                         const std::string& given_role) {
  const std::string why = ServerTells(status) ? FromServer(given_why) : given_why;
  const std::string role = FromServer(given_role);
  const std::string number = " (status " + std::to_string(status) + ")";
  const std::string said = why.empty() ? "" : ": " + why;
  switch (status) {
    case rm::kServerPrivilege: {
      // The role's rights, which a server administrator grants; nothing of
      // the file is wrong, and no folder is to blame.
      const std::string table = ServerTable(path);
      const std::string grant = rm::ServerGrant(why, role, table);
      return (role.empty() ? std::string("the server's role")
                           : "the server's role \"" + role + "\"") +
             " has no right to read or change " +
             (table.empty() ? "the file" : "\"" + table + "\"") + number + said +
             "; a server administrator grants it" + (grant.empty() ? "" : " (" + grant + ")");
    }
    case rm::kServerReadOnly:
      return std::string(rm::StatusText(status)) + number + said +
             "; write on the primary server (with several hosts, add "
             "target_session_attrs=read-write to the server's setting)";
    case rm::kServerTableAltered: {
      // Something added to the table (or the catalog) by a role that may
      // alter it: nothing of the records is damaged, and nothing is read
      // through it until it is gone.
      const std::string table = ServerTable(path);
      const std::string on = table.empty() ? "the file's table" : "\"" + table + "\"";
      return std::string(rm::StatusText(status)) + number + said +
             "; the file is not read until the server's administrator takes that away (ALTER "
             "TABLE ... DISABLE and NO FORCE ROW LEVEL SECURITY, DROP POLICY ... ON, DROP "
             "TRIGGER ... ON, DROP RULE ... ON, ALTER TABLE ... NO INHERIT, or a column dropped, "
             "on " +
             on + " or zul_files as named) and finds out who added it; the records are sound";
    }
    case rm::kServerRefused:
      return std::string(rm::StatusText(status)) + number + said +
             "; the server's administrator finds what refused it (a trigger, policy, rule or "
             "constraint on the file's table or the catalog zul_files, or a function they call) "
             "and takes it away; the records are sound";
    case rm::kServerBusy:
      return std::string(rm::StatusText(status)) + number + said +
             "; run the command again later; if it goes on, the server's administrator raises "
             "its max_connections, or the CONNECTION LIMIT of the role or the database";
    case rm::kServerSettingUnusable:
      return std::string(rm::StatusText(status)) + number + said +
             "; mend the setting (--server, or Servidor in section [Dades] of the "
             "installation's Nuri.ini), or install what this machine lacks; nothing of the "
             "server was asked";
    case rm::kServerNotReady:
      return std::string(rm::StatusText(status)) + number + said +
             "; run the command again in a moment; if it goes on, the server's administrator "
             "finds why it does not start (its log)";
    case rm::kServerUnavailable:
      return std::string(rm::StatusText(status)) + number + said +
             "; run the command again once the server runs and this machine reaches it";
    case rm::kServerLoginRefused:
      return std::string(rm::StatusText(status)) + number + said +
             "; for a wrong or missing password, put the role's password in ~/.pgpass (mode "
             "600; or the file PGPASSFILE names) on a line HOST:PORT:DATABASE:ROLE:PASSWORD; "
             "for a role or database the server does not know, or may not connect to, mend "
             "the server's setting or ask the server's administrator";
    case rm::kServerNoAccessRule:
      return std::string(rm::StatusText(status)) + number + said +
             "; no password changes that: the server's administrator adds a line for the "
             "database, the role and this machine's address to pg_hba.conf and reloads the "
             "server; where the line is hostssl, the setting may not say sslmode=disable";
    case rm::kServerTlsRefused:
      return std::string(rm::StatusText(status)) + number + said +
             "; where the server has no TLS, its administrator turns it on (or the setting's "
             "sslmode asks for none); where its certificate cannot be verified, each user keeps "
             "the authority that signed it in ~/.postgresql/root.crt (or the file PGSSLROOTCERT "
             "names), and the setting names the host as the certificate does";
    default:
      break;
  }
  const bool told =
      (ServerTells(status) || status == rm::kNotADataFile || status == rm::kCompanionNotAFile) &&
      !why.empty();
  std::string detail = told ? why : "";
  if (status == rm::kPermissionDenied) detail = PermissionDetail(path);
  return std::string(rm::StatusText(status)) + number + (detail.empty() ? "" : ": " + detail);
}

int RefuseStatus(const std::string& path, int16_t status, const std::string& why,
                 const std::string& role) {
  Refuse(path + ": " + StatusDetail(path, status, why, role));
  return ExitStatus(status);
}

int RefuseData(const std::string& path, int16_t status, const std::string& why,
               const std::string& role) {
  RefuseStatus(path, status, why, role);
  // Only a fault of the file's own is the check's to find: a refusal of
  // the server (no writes, a privilege) never is.
  if (status == rm::kIoError) {
    std::fprintf(stderr, "zuldb: \"zuldb check %s\" tells what is damaged\n", Shown(path).c_str());
  }
  return ExitStatus(status);
}

}  // namespace zul::zuldb
