// PrintDocument: the pages of a print work file, read as they are needed.
//
// The page model, as this print program reads the records:
//   - PAGE n starts a page of n lines (1..kMaxPageLength; any other length,
//     or a text item before the first PAGE, gives the page the length in
//     force, 66 at first).
//   - A text item places its text at its column (1..kMaxColumns) of the
//     current line, then moves down by its advance (0 stays on the line).
//     An item that would fall below the page's last line starts a new page
//     of the same length, as the writer's own safety net does. Text that
//     runs past column kMaxColumns is cut there.
//   - "*@e" selects narrow print for the page it is written on (before the
//     first page: for the first page). A normal page is set for 80 columns
//     across the paper, a narrow one for 96, so the 95-column listing fits a
//     portrait A4 sheet; a page with longer lines is set smaller still, so
//     that no text ever falls off the paper.
//   - "JUSD" (dreta, right) sets the items that follow it on the current
//     line flush right: moved together so that the last one ends at the
//     page's right edge, the end of its widest line that is not justified
//     (so in the listing "PÀGINA    1", given column 85, ends at column 95
//     under the end of the rule, whatever the length of the translation).
//     The justification ends with the line. "JUSE" or "JUS" alone sets
//     left (the column is where the text starts), the default.
// Every record that cannot be used is passed over, counted and noted with
// its line number (Problems); nothing in a file can stop the reading.
//
// Reading is lazy: opening reads the DEVICE line only; asking for page n
// reads the file as far as page n + 1 starts, keeping only each page's
// starting point (about 40 bytes a page), so the first page of a 10 MB
// listing is ready after reading its first few kilobytes.
#ifndef ZUL_TOOLS_ZULPRINT_PRINT_DOCUMENT_H_
#define ZUL_TOOLS_ZULPRINT_PRINT_DOCUMENT_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/env.h"
#include "tools/zulprint/print_records.h"

namespace zul::print {

inline constexpr int kMaxPageLength = 255;
inline constexpr int kMaxColumns = 255;
inline constexpr int kDefaultPageLength = 66;
inline constexpr int kNormalColumns = 80;
inline constexpr int kNarrowColumns = 96;

struct PageItem {
  int line = 0;    // 0-based line of the page
  int column = 0;  // 1-based, as given
  std::string text;
  bool right = false;  // set flush right ("JUSD")
};

class Page {
 public:
  int64_t number = 0;  // 1-based
  int length = kDefaultPageLength;
  bool narrow = false;
  std::vector<PageItem> items;

  // The page's lines as they print: `length` lines of code page 850 text,
  // items placed (a later item overwrites an earlier one where they meet),
  // trailing blanks cut.
  std::vector<std::string> Lines() const;
  // The columns the page is set for: 80, or 96 when narrow, or its widest line.
  int Columns() const;
};

// What was passed over: a count per kind, and the first few with their lines.
class Problems {
 public:
  static constexpr size_t kKeptNotes = 20;
  struct Note {
    int64_t line;
    Problem problem;
  };

  void Add(int64_t line, Problem problem);
  int64_t Total() const { return total_; }
  int64_t Count(Problem problem) const { return counts_[static_cast<size_t>(problem)]; }
  const std::vector<Note>& Notes() const { return notes_; }

 private:
  int64_t total_ = 0;
  std::array<int64_t, kProblemKinds> counts_{};
  std::vector<Note> notes_;
};

class PrintDocument {
 public:
  PrintDocument();
  ~PrintDocument();
  PrintDocument(const PrintDocument&) = delete;
  PrintDocument& operator=(const PrintDocument&) = delete;

  // Opens the print work file (a suite path) and reads its DEVICE line.
  // False, with the reason in `*error`, when the file cannot be opened.
  bool Open(Env& env, std::string_view path, std::string* error);

  // The DEVICE text, code page 850, unchanged; empty when there is none.
  const std::string& Device() const { return device_; }

  // Page `index` (0-based), reading the file as far as needed; false when
  // the document has fewer pages.
  bool GetPage(int64_t index, Page* page);
  // Reads on until page `index` (0-based) is known to exist or the end is
  // reached; true when it exists.
  bool IndexUntil(int64_t index);
  // Reads on by about `pages` pages; for reading ahead while the user waits.
  void IndexMore(int64_t pages) { IndexUntil(KnownPages() + pages - 1); }
  // Pages found so far; all of them once Complete().
  int64_t KnownPages() const { return static_cast<int64_t>(starts_.size()); }
  bool Complete() const { return complete_; }
  // What was passed over in the part of the file read so far.
  const Problems& problems() const { return problems_; }

 private:
  // Where a page starts and the layout state there.
  struct PageStart {
    int64_t offset;
    int64_t line_number;
    int16_t length;
    bool narrow;
    bool right;
  };
  // The layout rules, applied record by record (see print_document.cc).
  struct Layout;

  std::unique_ptr<File> file_;
  std::string device_;
  std::vector<PageStart> starts_;
  std::unique_ptr<LineReader> scan_;  // where indexing goes on
  std::unique_ptr<Layout> scan_state_;
  bool complete_ = false;
  Problems problems_;
};

}  // namespace zul::print

#endif  // ZUL_TOOLS_ZULPRINT_PRINT_DOCUMENT_H_
