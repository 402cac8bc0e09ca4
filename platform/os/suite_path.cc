/*
 * Turns a suite path into a host path. Code page 850 becomes UTF-8, backslashes become slashes,
 * and a relative path is joined to the base directory. When that path does not exist, it is
 * rebuilt one component at a time, and each missing component is looked up without regard to case
 * in the directory built so far. Existence is tested with lstat, so a dangling link counts as
 * present.
 */
#include "platform/os/suite_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "core/cp850.h"
#include "core/text.h"

namespace zul {
namespace {

bool PathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The name in `dir` that equals `name` without regard to case, or "" when
// there is none. Names the suite cannot spell (not code page 850) never match.
std::string FindCaseVariant(const std::string& dir, const std::string& name) {
  std::string wanted;
  // A name that cannot be written in code page 850 is never searched for.
  if (!Utf8ToCp850(name, &wanted)) return "";
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return "";
  std::vector<std::string> matches;
  while (const dirent* entry = ::readdir(d)) {
    std::string candidate;
    // Directory entries that cannot be written in code page 850 are skipped rather than compared.
    if (Utf8ToCp850(entry->d_name, &candidate) && EqualsNoCase(candidate, wanted)) {
      matches.emplace_back(entry->d_name);
    }
  }
  ::closedir(d);
  if (matches.empty()) return "";
  // The exact spelling never reaches this point, because the caller only searches when it is
  // missing. Among case variants, the smallest in byte order wins: "DADES" comes before "dades".
  return *std::min_element(matches.begin(), matches.end());
}

std::string Join(const std::string& dir, const std::string& name) {
  // "" and "x" give "x"; "/" and "x" give "/x"; "a" and "x" give "a/x".
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

}  // namespace

std::string ResolveHostPath(std::string_view suite_path, const std::string& base_dir) {
  std::string path = Cp850ToUtf8(suite_path);
  std::replace(path.begin(), path.end(), '\\', '/');
  // A path that converts to nothing means the base directory itself.
  if (path.empty()) return base_dir;  // the working directory itself
  const bool absolute = path[0] == '/';
  if (!absolute && !base_dir.empty()) path = Join(base_dir, path);
  // Fast path: the path exists as written, so no directory is read.
  if (PathExists(path)) return path;

  const bool trailing_slash = path.back() == '/';
  // An absolute path starts from "/", so Join then yields "/a" and never "a".
  std::string resolved = path[0] == '/' ? "/" : "";
  bool resolving = true;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string component = path.substr(start, end - start);
    start = end + 1;
    // Empty components from doubled or leading slashes are dropped, so "a//b" comes out as "a/b".
    if (component.empty()) continue;
    std::string next = Join(resolved, component);
    // "." and ".." are kept as written and never searched for.
    if (resolving && component != "." && component != ".." && !PathExists(next)) {
      const std::string variant = FindCaseVariant(resolved, component);
      if (variant.empty()) {
        // Once a name is missing, every later component is joined as written.
        resolving = false;  // nothing below a missing name can exist
      } else {
        next = Join(resolved, variant);
      }
    }
    resolved = std::move(next);
  }
  // A trailing slash dropped by the component walk is restored.
  if (trailing_slash && !resolved.empty() && resolved.back() != '/') resolved += '/';
  return resolved;
}

}  // namespace zul
