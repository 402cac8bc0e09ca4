// The page model applied record by record, and the index of where each
// page starts, read only as far as a page is asked for (print_document.h
// tells the model and what the reading promises).
#include "tools/zulprint/print_document.h"

#include <algorithm>
#include <optional>

#include "core/text.h"

namespace zul::print {
namespace {

// The record a line holds, or why it holds none.
Record ReadRecord(const Line& line, bool first_line) {
  Record record;
  if (line.too_long) {
    record.problem = Problem::kTooLong;
  } else if (line.unterminated) {
    // The writer ends every line; a last line without its end was cut short
    // (a "PAGE 6" that was "PAGE 66"), so it is not trusted.
    record.problem = Problem::kCut;
  } else {
    record = ParseRecord(line.text, first_line);
  }
  return record;
}

// Bytes the writer never puts in a text (controls, 127, 255) show as blanks.
std::string PrintableText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127 || byte == 255) c = ' ';
  }
  return out;
}

}  // namespace

void Problems::Add(int64_t line, Problem problem) {
  ++total_;
  ++counts_[static_cast<size_t>(problem)];
  if (notes_.size() < kKeptNotes) notes_.push_back({line, problem});
}

struct PrintDocument::Layout {
  bool page_open = false;
  int16_t length = kDefaultPageLength;
  int64_t line = 0;
  bool narrow = false;  // of the open page; before the first page, for it
  bool right = false;   // justification of the current line

  // True when `record` would start a new page.
  bool StartsPage(const Record& record) const {
    if (record.kind == Record::Kind::kPage) return true;
    return record.kind == Record::Kind::kText && record.number >= 1 &&
           record.number <= kMaxColumns && record.advance >= 0 && (!page_open || line >= length);
  }

  // Applies one good record: its problems go to `problems`, its item to
  // `page` (either may be null). Gives the start of the page it begins.
  std::optional<PageStart> Apply(const Record& record, const Line& at, Problems* problems,
                                 Page* page) {
    auto note = [&](Problem problem) {
      if (problems) problems->Add(at.number, problem);
    };
    std::optional<PageStart> start;
    switch (record.kind) {
      case Record::Kind::kPage:
        if (record.number >= 1 && record.number <= kMaxPageLength) {
          length = static_cast<int16_t>(record.number);
        } else {
          note(Problem::kBadPageLength);
        }
        OpenPage();
        start = PageStart{at.next_offset, at.number + 1, length, narrow, right};
        break;
      case Record::Kind::kControl:
        if (record.text == "@e") {
          narrow = true;
          if (page) page->narrow = true;
        } else {
          note(Problem::kUnknownControl);
        }
        break;
      case Record::Kind::kJustify: {
        const std::string_view code = Trim(record.text);
        if (code.empty() || EqualsNoCase(code, "E")) {
          right = false;
        } else if (EqualsNoCase(code, "D")) {
          right = true;
        } else {
          note(Problem::kUnknownJustify);
        }
        break;
      }
      case Record::Kind::kText:
        if (record.number < 1 || record.number > kMaxColumns) {
          note(Problem::kBadColumn);
          break;
        }
        if (record.advance < 0) {
          note(Problem::kBadAdvance);
          break;
        }
        if (!page_open || line >= length) {
          OpenPage();
          start = PageStart{at.offset, at.number, length, narrow, right};
        }
        if (page) {
          page->items.push_back(PageItem{static_cast<int>(line), static_cast<int>(record.number),
                                         PrintableText(record.text), right});
        }
        if (record.advance > 0) {
          line += record.advance;
          right = false;
        }
        break;
      case Record::Kind::kDevice:
      case Record::Kind::kBad:
        break;
    }
    return start;
  }

  void OpenPage() {
    // Narrow print chosen before the first page is the first page's.
    if (page_open) narrow = false;
    page_open = true;
    line = 0;
  }
};

std::vector<std::string> Page::Lines() const {
  std::vector<std::string> lines(static_cast<size_t>(std::max(length, 1)));
  // The right edge: the end of the widest line that is not justified.
  int edge = 0;
  for (const PageItem& item : items) {
    if (!item.right) {
      edge = std::max(edge,
                      std::min(kMaxColumns, item.column + static_cast<int>(item.text.size()) - 1));
    }
  }
  if (edge == 0) edge = narrow ? kNarrowColumns : kNormalColumns;

  // The shift of each line's flush-right group, found line by line.
  std::vector<int> group_start(lines.size(), kMaxColumns + 1);
  std::vector<int> group_end(lines.size(), 0);
  for (const PageItem& item : items) {
    if (!item.right) continue;
    const auto l = static_cast<size_t>(item.line);
    group_start[l] = std::min(group_start[l], item.column);
    group_end[l] = std::max(group_end[l], item.column + static_cast<int>(item.text.size()) - 1);
  }
  for (const PageItem& item : items) {
    const auto l = static_cast<size_t>(item.line);
    int column = item.column;
    if (item.right) column += std::max(edge - group_end[l], 1 - group_start[l]);
    if (column > kMaxColumns) continue;
    const size_t from = static_cast<size_t>(column - 1);
    const size_t count = std::min(item.text.size(), static_cast<size_t>(kMaxColumns) - from);
    std::string& text = lines[l];
    if (text.size() < from + count) text.resize(from + count, ' ');
    text.replace(from, count, item.text, 0, count);
  }
  for (std::string& text : lines) text.resize(TrimRight(text).size());
  return lines;
}

int Page::Columns() const {
  int widest = 0;
  for (const std::string& line : Lines()) widest = std::max(widest, static_cast<int>(line.size()));
  return std::max(widest, narrow ? kNarrowColumns : kNormalColumns);
}

PrintDocument::PrintDocument() = default;
PrintDocument::~PrintDocument() = default;

bool PrintDocument::Open(Env& env, std::string_view path, std::string* error) {
  file_ = env.Open(path, OpenMode::kRead);
  if (!file_) {
    *error = env.LastError();
    return false;
  }
  scan_state_ = std::make_unique<Layout>();
  LineReader first(*file_, 0, 1);
  Line line;
  int64_t offset = 0;
  int64_t number = 1;
  if (first.Next(&line)) {
    const Record record = ReadRecord(line, true);
    if (record.kind == Record::Kind::kDevice) {
      device_ = record.text;
      offset = line.next_offset;
      number = 2;
    } else {
      problems_.Add(1, Problem::kNoDevice);
    }
  } else {
    problems_.Add(1, first.ReadError() ? Problem::kReadError : Problem::kNoDevice);
  }
  scan_ = std::make_unique<LineReader>(*file_, offset, number);
  return true;
}

bool PrintDocument::IndexUntil(int64_t index) {
  Line line;
  while (!complete_ && KnownPages() <= index) {
    if (!scan_->Next(&line)) {
      if (scan_->ReadError()) problems_.Add(line.number, Problem::kReadError);
      complete_ = true;
      break;
    }
    const Record record = ReadRecord(line, false);
    if (record.kind == Record::Kind::kBad) {
      problems_.Add(line.number, record.problem);
      continue;
    }
    if (auto start = scan_state_->Apply(record, line, &problems_, nullptr)) {
      starts_.push_back(*start);
    }
  }
  return index < KnownPages();
}

bool PrintDocument::GetPage(int64_t index, Page* page) {
  // The page ends where the next one starts; reading one page further
  // makes sure every record of this one has been checked and noted.
  IndexUntil(index + 1);
  if (index < 0 || index >= KnownPages()) return false;
  const PageStart& start = starts_[static_cast<size_t>(index)];
  page->number = index + 1;
  page->length = start.length;
  page->narrow = start.narrow;
  page->items.clear();

  Layout layout;
  layout.page_open = true;
  layout.length = start.length;
  layout.narrow = start.narrow;
  layout.right = start.right;
  LineReader reader(*file_, start.offset, start.line_number);
  Line line;
  while (reader.Next(&line)) {
    const Record record = ReadRecord(line, false);
    if (record.kind == Record::Kind::kBad) continue;
    if (layout.StartsPage(record)) break;
    layout.Apply(record, line, nullptr, page);
  }
  return true;
}

}  // namespace zul::print
