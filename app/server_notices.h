// The database server's notices and warnings of one run (a server shutting
// down warns every session it ends). They never reach the full-screen
// form: the program keeps them and writes them to standard error once the
// terminal is back, as its other one-line diagnostics.
#ifndef ZUL_APP_SERVER_NOTICES_H_
#define ZUL_APP_SERVER_NOTICES_H_

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text.h"

namespace zul {

class ServerNotices {
 public:
  // A server that goes on warning is not kept whole: the first lines, and
  // how many more came.
  static constexpr size_t kKept = 20;

  // A line as the server wrote it: its control characters, C1 ones
  // included, are kept shown, never obeyed by the terminal it reaches. A
  // line kept already is not kept again: each connection of the run hears
  // what the server tells every session (a shutdown, say).
  void Add(const std::string& line) {
    std::string shown = ShowControls(line);
    if (std::find(lines_.begin(), lines_.end(), shown) != lines_.end()) return;
    if (lines_.size() < kKept) {
      lines_.push_back(std::move(shown));
    } else {
      ++more_;
    }
  }

  // Each line after `prefix`, and one that counts the rest; empty without
  // any.
  std::string Text(std::string_view prefix) const {
    std::string text;
    for (const std::string& line : lines_) text.append(prefix).append(line).append("\n");
    if (more_ > 0) {
      text.append(prefix)
          .append(std::to_string(more_))
          .append(more_ == 1 ? " more notice\n" : " more notices\n");
    }
    return text;
  }

 private:
  std::vector<std::string> lines_;
  size_t more_ = 0;
};

}  // namespace zul

#endif  // ZUL_APP_SERVER_NOTICES_H_
