// How the preview draws the terminal: the rows of the document from the
// place shown, the text the last search found in reverse, the key list in a
// box when it is open, and on the last row the status line or the question
// being asked. Every frame is drawn whole at the terminal's own size, and
// its top-left 80 x 25 is written into the screen model too, so that a
// message box stands over the text the user sees.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "tools/zulprint/preview_pager.h"

namespace zul::print {
namespace {

constexpr char kRule = '\xC4';

// Writes `text` at (row, column) of `frame`, cut at its edges.
void Put(FreeFrame& frame, int row, int column, std::string_view text, uint8_t attr) {
  if (row < 1 || row > frame.rows) return;
  for (size_t i = 0; i < text.size(); ++i) {
    const int at = column + static_cast<int>(i);
    if (at > frame.columns) break;
    if (at >= 1) frame.At(row, at) = ScreenCell{static_cast<uint8_t>(text[i]), attr};
  }
}

}  // namespace

int Preview::RowOnScreen(const Match& match) {
  if (match.page < 0 || Position{match.page, match.line} < pos_) return -1;
  int64_t row = -pos_.line;
  for (int64_t page = pos_.page; page < match.page && row < ViewRows(); ++page) row += RowsOf(page);
  row += match.line;
  return row < ViewRows() ? static_cast<int>(row) : -1;
}

void Preview::Present() {
  console_.TerminalSize(&rows_, &columns_);
  rows_ = std::max(rows_, 0);
  columns_ = std::max(columns_, 0);
  ui_.SetTextStyle("r");
  const uint8_t reverse = console_.Attribute();
  ui_.SetTextStyle("n");
  const uint8_t normal = console_.Attribute();
  FreeFrame frame;
  frame.Reset(rows_, columns_, normal);
  // Without a prompt the focus is the top line shown, where the cursor
  // waits hidden for a screen reader.
  frame.cursor_row = 1;
  frame.cursor_column = 1;

  widest_ = 0;
  Position at = pos_;
  for (int row = 1; row <= ViewRows(); ++row) {
    const ShownPage* page = PageAt(at.page);
    if (page == nullptr) break;
    widest_ = std::max(widest_, page->columns);
    if (at.line < static_cast<int>(page->lines.size())) {
      const std::string& text = page->lines[static_cast<size_t>(at.line)];
      if (static_cast<size_t>(left_) < text.size())
        Put(frame, row, 1, std::string_view(text).substr(static_cast<size_t>(left_)), normal);
      ++at.line;
    } else {
      Put(frame, row, 1, std::string(static_cast<size_t>(columns_), kRule), normal);
      at = Position{at.page + 1, 0};
    }
  }
  left_ = std::min(left_, MaxLeft());
  // The text the last search found, in reverse.
  const int match_row = RowOnScreen(match_);
  if (match_row >= 0) {
    const std::string& text = PageAt(match_.page)->lines[static_cast<size_t>(match_.line)];
    Put(frame, match_row + 1, match_.column - left_ + 1,
        std::string_view(text).substr(static_cast<size_t>(match_.column),
                                      static_cast<size_t>(match_.length)),
        reverse);
  }
  if (help_open_) DrawKeyList(frame, reverse);

  if (rows_ >= 1) {
    if (prompting_) {
      // The line from where the cursor fits on it; an offered text,
      // selected, in the text's colours.
      const size_t width = static_cast<size_t>(std::max(columns_ - 1, 0));
      const size_t from = prompt_cursor_ > width ? prompt_cursor_ - width : 0;
      Put(frame, rows_, 1, FitText(std::string_view(prompt_).substr(from), columns_), reverse);
      const size_t selected_from = prompt_cursor_ - prompt_selected_;
      if (prompt_selected_ > 0 && selected_from >= from) {
        Put(frame, rows_, static_cast<int>(selected_from - from) + 1,
            std::string_view(prompt_).substr(selected_from, prompt_selected_), normal);
      }
      frame.cursor_visible = true;
      frame.cursor_row = static_cast<int16_t>(rows_);
      frame.cursor_column = static_cast<int16_t>(
          std::min<size_t>(prompt_cursor_ - from + 1, static_cast<size_t>(std::max(columns_, 1))));
    } else {
      Put(frame, rows_, 1, StatusLine(), reverse);
    }
  }
  Mirror(frame, normal);
  console_.PresentFree(frame);
}

std::string Preview::StatusLine() {
  std::string status = " " + Tr("P\xB7GINA") + " " + std::to_string(pos_.page + 1);
  if (document_.Complete()) {
    status += " " + Tr("DE") + " " + std::to_string(document_.KnownPages());
  }
  if (count_ >= 0) {
    status += "  :" + std::to_string(count_);
  } else if (!note_.empty()) {
    status += "  " + note_;
  } else {
    status += "  " + Tr("L\xD6NIA") + " " + std::to_string(pos_.line + 1) + "  " + Tr("COLUMNA") +
              " " + std::to_string(left_ + 1);
  }
  const int64_t skipped = document_.problems().Total();
  if (skipped > 0) status += "  " + Tr("OMESOS:") + " " + std::to_string(skipped);
  const std::string help = "F1 " + Tr("AJUDA") + " ";
  // The help key where there is room for it beside the rest.
  const size_t width = static_cast<size_t>(columns_);
  if (status.size() + help.size() > width) return FitText(status, width);
  return FitText(status, width - help.size()) + help;
}

int Preview::HelpShownLines() const { return std::clamp(ViewRows() - 2, 1, kKeyListLines); }

void Preview::DrawKeyList(FreeFrame& frame, uint8_t attr) {
  std::vector<std::string> lines;
  size_t widest = Tr(kKeyListTitle).size() + 2;
  for (const char* line : kKeyList) {
    lines.push_back(Tr(line));
    widest = std::max(widest, lines.back().size());
  }
  const int shown = HelpShownLines();
  const int width = std::min(static_cast<int>(widest) + 4, columns_);
  const int height = std::min(shown + 2, std::max(ViewRows(), 1));
  const int top = std::max((ViewRows() - height) / 2, 0) + 1;
  const int left = std::max((columns_ - width) / 2, 0) + 1;
  const int inner = std::max(width - 2, 0);
  std::string border(static_cast<size_t>(inner), '\xCD');
  const std::string title = " " + Tr(kKeyListTitle) + " ";
  if (title.size() <= border.size())
    border.replace((border.size() - title.size()) / 2, title.size(), title);
  Put(frame, top, left, "\xC9" + border + "\xBB", attr);
  for (int i = 0; i < shown; ++i) {
    const int index = help_top_ + i;
    const std::string text = index < kKeyListLines ? lines[static_cast<size_t>(index)] : "";
    char side = '\xBA';
    if (i == 0 && help_top_ > 0) side = '\x1E';
    if (i == shown - 1 && help_top_ + shown < kKeyListLines) side = '\x1F';
    Put(frame, top + 1 + i, left,
        "\xBA " + FitText(text, static_cast<size_t>(std::max(inner - 2, 0))) + " " + side, attr);
  }
  Put(frame, top + shown + 1, left,
      "\xC8" + std::string(static_cast<size_t>(inner), '\xCD') + "\xBC", attr);
}

void Preview::Mirror(const FreeFrame& frame, uint8_t normal) {
  const int down = std::max(kScreenRows - frame.rows, 0);
  for (int row = 1; row <= kScreenRows; ++row) {
    int column = 1;
    while (column <= kScreenColumns) {
      const int from = row - down;  // the frame's row
      auto cell = [&](int c) {
        return from >= 1 && from <= frame.rows && c <= frame.columns ? frame.At(from, c)
                                                                     : ScreenCell{' ', normal};
      };
      const uint8_t attr = cell(column).attr;
      std::string run;
      int end = column;
      for (; end <= kScreenColumns && cell(end).attr == attr; ++end) run.push_back(cell(end).ch);
      console_.SetColours(attr & 15, attr >> 4);
      console_.SetCursor(static_cast<int16_t>(row), static_cast<int16_t>(column));
      console_.Write(run);
      column = end;
    }
  }
  console_.SetColours(normal & 15, normal >> 4);
  const int cursor_row = frame.cursor_row + down;
  const bool in_model = cursor_row <= kScreenRows && frame.cursor_column <= kScreenColumns;
  if (in_model) console_.SetCursor(static_cast<int16_t>(cursor_row), frame.cursor_column);
  console_.ShowCursor(frame.cursor_visible && in_model);
}

}  // namespace zul::print
