#include "platform/os/trust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/text.h"
#include "platform/os/accounts.h"

namespace zul {
namespace {

// The most symbolic links one path may pass through, as the system's own.
constexpr int kMaxLinks = 40;

// A path in single quotes, as a shell takes it.
std::string Quoted(const std::string& path) {
  std::string out = "'";
  for (const char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string Described(const std::string& host, const struct stat& st) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return ShowControls(host) + " (owner " + ShowControls(UserNameOf(st.st_uid)) + ", group " +
         ShowControls(GroupNameOf(st.st_gid)) + ", mode " + mode + ")";
}

// Whether the host path `host` is the folder `folder` or lies below it.
bool Within(const std::string& host, const std::string& folder) {
  if (folder.empty()) return false;
  if (folder == "/") return true;
  return host == folder || host.starts_with(folder + "/");
}

class Walk {
 public:
  explicit Walk(const TrustedUsers& trusted) : trusted_(trusted) {}

  // Judges `host`, an absolute host path, one component at a time from
  // the top, following links as the system would; "" when trusted.
  std::string Judge(const std::string& host) {
    std::vector<std::string> pending = Components(host);
    std::string at = "/";
    if (std::string problem = JudgeOne(at, /*last=*/pending.empty()); !problem.empty())
      return problem;
    int links = 0;
    while (!pending.empty()) {
      const std::string name = pending.back();
      pending.pop_back();
      if (name == ".") continue;
      if (name == "..") {
        const size_t slash = at.find_last_of('/');
        at = slash == 0 ? "/" : at.substr(0, slash);
        continue;
      }
      const std::string next = at == "/" ? "/" + name : at + "/" + name;
      struct stat st;
      if (::lstat(next.c_str(), &st) != 0) {
        // The rest does not exist: it is judged by the folder that would
        // hold it, judged already, unless only its stickiness let it pass:
        // anyone may put the missing entry there.
        if (errno == ENOENT) return JudgeOne(at, /*last=*/true);
        return ShowControls(next) + " cannot be examined: " + std::strerror(errno);
      }
      if (S_ISLNK(st.st_mode)) {
        // The link lies in a folder judged safe: no one else can change
        // where it leads. What it leads to is judged in its turn.
        if (++links > kMaxLinks) return ShowControls(next) + ": too many symbolic links";
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t got = ::readlink(next.c_str(), target.data(), target.size());
        if (got < 0 || static_cast<size_t>(got) >= target.size())
          return ShowControls(next) + " cannot be examined: a symbolic link that changed";
        target.resize(static_cast<size_t>(got));
        std::vector<std::string> more = Components(target);
        pending.insert(pending.end(), more.begin(), more.end());
        if (!target.empty() && target[0] == '/') {
          at = "/";
          if (std::string problem = JudgeOne(at, pending.empty()); !problem.empty()) return problem;
        }
        continue;
      }
      at = next;
      if (std::string problem = Judge(at, st, pending.empty()); !problem.empty()) return problem;
    }
    return "";
  }

  // Judges `host` alone, an entry (not a link) of a folder judged already.
  std::string JudgeEntry(const std::string& host, const struct stat& st) {
    return Judge(host, st, /*last=*/true);
  }

 private:
  // The components of `path` in reverse order, so that the next is at the
  // back.
  static std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= path.size()) {
      size_t end = path.find('/', start);
      if (end == std::string::npos) end = path.size();
      if (end > start) out.push_back(path.substr(start, end - start));
      start = end + 1;
    }
    return {out.rbegin(), out.rend()};
  }

  std::string JudgeOne(const std::string& host, bool last) {
    struct stat st;
    if (::lstat(host.c_str(), &st) != 0)
      return ShowControls(host) + " cannot be examined: " + std::strerror(errno);
    return Judge(host, st, last);
  }

  bool Trusted(uid_t uid) const {
    return uid == 0 || uid == trusted_.user || uid == trusted_.administrator;
  }

  std::string Judge(const std::string& host, const struct stat& st, bool last) {
    // Below a private folder nobody else reaches anything; a link that
    // leads out of it is judged where it leads.
    if (!private_.empty()) {
      if (host.starts_with(private_ + "/")) return "";
      private_.clear();
    }
    if (!Trusted(st.st_uid)) {
      return Described(host, st) +
             " belongs to a user other than root, you and the installation's administrator, "
             "who could change what it holds: give it to root or to the administrator (chown), "
             "or remove it";
    }
    const bool directory = S_ISDIR(st.st_mode);
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      // As /tmp: only an entry's owner may rename or remove it.
      const bool sticky_by_root = directory && st.st_uid == 0 && (st.st_mode & S_ISVTX) != 0;
      if (!sticky_by_root || last) {
        // A folder of root's that others share and that is not the
        // installation's (the system's, as /tmp or /srv; an office's shared
        // folder) is left as it is: the others need their write right
        // there. What steers the program is kept out of it instead.
        if (directory && st.st_uid == 0 &&
            (sticky_by_root || !Within(host, trusted_.installation))) {
          return Described(host, st) +
                 " is a folder others share, not the installation's: nothing in it can steer "
                 "the program; keep the installation (ZULROOT) and the terminal folders (ZULTMP) "
                 "out of it, in folders only their owners may write, as zulinst makes them";
        }
        return Described(host, st) +
               " can be changed by other users: take their write right away (chmod go-w " +
               Quoted(ShowControls(host)) + ", as its owner or root)";
      }
    }
    // Nobody else may pass through it: nothing below is within their reach.
    if (directory && !last && (st.st_mode & (S_IXGRP | S_IXOTH)) == 0) private_ = host;
    return "";
  }

  const TrustedUsers& trusted_;
  std::string private_;  // the private folder the walk is in; "" when none
};

std::string AbsoluteHost(Env& env, std::string_view path) {
  std::string host = env.HostPath(path);
  if (host.empty() || host[0] != '/') {
    // A relative path: from the working directory, as the system takes it.
    const std::string cwd = env.CurrentDirectory();
    if (cwd.empty()) return "";
    host = cwd + "/" + host;
  }
  return host;
}

}  // namespace

TrustedUsers TrustedUsersOf(Env& env, std::string_view root_dir) {
  TrustedUsers trusted;
  trusted.user = env.UserId();
  trusted.administrator = trusted.user;
  FileOwnership owner;
  if (!root_dir.empty() && env.OwnershipOf(root_dir, true, &owner)) {
    trusted.administrator = owner.user;
    // Only a folder that holds an installation (its settings) is one; as
    // the walk meets it, with every link resolved.
    std::string settings(root_dir);
    if (const char last = settings.back(); last != '/' && last != '\\' && last != ':') {
      settings += '/';
    }
    const std::string host = AbsoluteHost(env, root_dir);
    char* resolved = nullptr;
    if (env.Exists(settings + "Nuri.ini") && !host.empty()) {
      resolved = ::realpath(host.c_str(), nullptr);
    }
    if (resolved != nullptr) {
      trusted.installation = resolved;
      std::free(resolved);
    }
  }
  return trusted;
}

std::string UntrustedEntryProblem(Env& env, std::string_view path, const TrustedUsers& trusted) {
  const std::string host = AbsoluteHost(env, path);
  struct stat st;
  if (host.empty() || ::lstat(host.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
    return UntrustedProblem(env, path, trusted);
  return Walk(trusted).JudgeEntry(host, st);
}

std::string UntrustedProblem(Env& env, std::string_view path, const TrustedUsers& trusted) {
  const std::string host = AbsoluteHost(env, path);
  if (host.empty())
    return ShowControls(env.HostPath(path)) + " cannot be examined: no working directory";
  return Walk(trusted).Judge(host);
}

}  // namespace zul
