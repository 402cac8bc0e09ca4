#include "platform/record_manager/lock_holder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <charconv>
#include <vector>

namespace zul::rm {
namespace {

// The next blank-separated word of `text`, taken off it.
std::string_view NextWord(std::string_view* text) {
  const size_t start = text->find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    *text = {};
    return {};
  }
  const size_t end = std::min(text->find_first_of(" \t", start), text->size());
  const std::string_view word = text->substr(start, end - start);
  text->remove_prefix(end);
  return word;
}

template <typename T>
bool Number(std::string_view text, T* value, int base = 10) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value, base);
  return error == std::errc() && end == text.data() + text.size();
}

// The whole of a small file; fdinfo entries are a few hundred bytes.
std::string ReadSmallFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0 || text.size() > 1 << 20) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return text;
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return names;
}

}  // namespace

bool LockCovers(std::string_view line, uint64_t major, uint64_t minor, uint64_t inode, off_t offset,
                bool writes_only) {
  // "N:" KIND ADVISORY|MANDATORY READ|WRITE PID MAJ:MIN:INODE START END
  NextWord(&line);
  NextWord(&line);
  NextWord(&line);
  const std::string_view kind = NextWord(&line);
  if (kind != "WRITE" && (writes_only || kind != "READ")) return false;
  NextWord(&line);
  const std::string_view file = NextWord(&line);
  const size_t first = file.find(':');
  const size_t second = file.find(':', first == std::string_view::npos ? 0 : first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos) return false;
  uint64_t maj = 0, min = 0, ino = 0;
  if (!Number(file.substr(0, first), &maj, 16) ||
      !Number(file.substr(first + 1, second - first - 1), &min, 16) ||
      !Number(file.substr(second + 1), &ino) || maj != major || min != minor || ino != inode) {
    return false;
  }
  int64_t start = 0;
  if (!Number(NextWord(&line), &start)) return false;
  const std::string_view end = NextWord(&line);
  int64_t last = 0;
  if (end != "EOF" && !Number(end, &last)) return false;
  return offset >= start && (end == "EOF" || offset <= last);
}

int64_t LockHolder(const std::string& path, off_t offset, bool writes_only,
                   const std::string& proc) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  const uint64_t major = ::major(st.st_dev), minor = ::minor(st.st_dev);
  const uint64_t inode = st.st_ino;
  for (const std::string& pid_text : Entries(proc)) {
    int64_t pid = 0;
    if (!Number(std::string_view(pid_text), &pid)) continue;
    const std::string fdinfo = proc + "/" + pid_text + "/fdinfo";
    for (const std::string& fd : Entries(fdinfo)) {
      const std::string text = ReadSmallFile(fdinfo + "/" + fd);
      for (size_t at = text.find("lock:"); at != std::string::npos;
           at = text.find("lock:", at + 5)) {
        const size_t end = text.find('\n', at);
        const std::string_view line =
            std::string_view(text).substr(at + 5, end == std::string::npos ? end : end - at - 5);
        if (LockCovers(line, major, minor, inode, offset, writes_only)) return pid;
      }
    }
  }
  return 0;
}

std::string ProgramName(int64_t pid, const std::string& proc) {
  std::string name = ReadSmallFile(proc + "/" + std::to_string(pid) + "/comm");
  while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
  return name;
}

}  // namespace zul::rm
