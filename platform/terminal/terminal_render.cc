// The terminal backend's drawing: a frame (the 80 x 25 screen through its
// view, a free frame, or the notice of a terminal too small) turned into
// the bytes that bring the terminal from what it shows to the frame, with
// the capabilities of terminal_caps.h. Part of TerminalBackend (its
// declaration is in terminal_backend.h); it only builds bytes into out_,
// which the backend sends.
//
// It promises that only the cells that changed are sent, that the cursor
// is moved and the colours set only where they must be, and that the
// line-drawing set is switched on only for the cells that need it.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/terminal_backend.h"

namespace zul {

namespace {

// The notice's words in lines of at most `width` columns (a word longer than
// a line is cut), at most `rows` lines.
std::vector<std::string> NoticeLines(std::string_view text, int width, int rows) {
  const size_t columns = static_cast<size_t>(std::max(width, 1));
  const size_t most = static_cast<size_t>(std::max(rows, 1));
  std::vector<std::string> lines;
  std::string line;
  size_t pos = 0;
  while (pos < text.size() && lines.size() < most) {
    const size_t start = text.find_first_not_of(' ', pos);
    if (start == std::string_view::npos) break;
    const size_t end = std::min(text.find(' ', start), text.size());
    std::string_view word = text.substr(start, end - start);
    pos = end;
    while (!word.empty() && lines.size() < most) {
      if (line.empty()) {
        const size_t take = std::min(word.size(), columns);
        line.assign(word.substr(0, take));
        word.remove_prefix(take);
      } else if (line.size() + 1 + word.size() <= columns) {
        line += ' ';
        line.append(word);
        word = {};
      }
      if (!word.empty()) {
        lines.push_back(std::move(line));
        line.clear();
      }
    }
  }
  if (!line.empty() && lines.size() < most) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

void TerminalBackend::DrawNotice() {
  // In the program's language, on as many lines as the terminal needs.
  const std::string text =
      notice_ + " " + std::to_string(term_columns_) + " x " + std::to_string(term_rows_);
  out_ += caps_.sgr0 + caps_.clear;
  const std::vector<std::string> lines = NoticeLines(text, term_columns_, term_rows_);
  for (size_t i = 0; i < lines.size(); ++i) {
    out_ += caps_.CursorAddress(static_cast<int>(i), 0);
    for (const char c : lines[i]) AppendGlyph(static_cast<uint8_t>(c));
  }
  shown_valid_ = false;
  attr_ = -1;
  cursor_row_ = cursor_column_ = -1;
  cursor_visible_ = -1;
  notice_shown_ = true;
}

void TerminalBackend::MoveTo(int row, int column) {
  if (row == cursor_row_ && column == cursor_column_) return;
  out_ += caps_.CursorAddress(row - 1, column - 1);
  cursor_row_ = row;
  cursor_column_ = column;
}

void TerminalBackend::PutCell(int row, int column, ScreenCell cell, int width) {
  MoveTo(row, column);
  if (cell.attr != attr_) {
    EndLineDrawing();  // some terminals' sgr0 ends it, and it must be known
    out_ += caps_.attr_seq[cell.attr];
    attr_ = cell.attr;
  }
  AppendGlyph(cell.ch);
  // After the last column the terminal's cursor position is uncertain.
  cursor_column_ = column < width ? column + 1 : -1;
}

void TerminalBackend::PlaceCursor(bool visible, bool in_sight, int row, int column) {
  // A hidden cursor is still placed on the focus: a screen reader reads
  // where the terminal's cursor stands, seen or not.
  if (in_sight) MoveTo(row, column);
  if (visible && in_sight) {
    if (cursor_visible_ != 1) out_ += caps_.cnorm;
    cursor_visible_ = 1;
  } else {
    if (cursor_visible_ != 0) out_ += caps_.civis;
    cursor_visible_ = 0;
  }
}

void TerminalBackend::Render(const ScreenFrame& frame, bool full) {
  if (full) {
    out_ += caps_.sgr0 + caps_.clear;
    attr_ = -1;
    cursor_row_ = cursor_column_ = -1;
  }
  view_ = ChooseScreenView(term_rows_,
                           {focus_top_, focus_bottom_, frame.cursor_visible, frame.cursor_row});
  SetClickArea();
  // Compared by the terminal's rows, so that a view moved by a row sends
  // only the cells that differ on the terminal.
  for (int row = 1; row <= view_.rows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const ScreenCell cell = frame.At(row + view_.offset, column);
      if (!full && shown_valid_ && shown_.At(row, column) == cell) continue;
      shown_.At(row, column) = cell;
      PutCell(row, column, cell, kScreenColumns);
    }
  }
  shown_valid_ = true;
  const int cursor_row = frame.cursor_row - view_.offset;
  PlaceCursor(frame.cursor_visible, cursor_row >= 1 && cursor_row <= view_.rows, cursor_row,
              frame.cursor_column);
  if (shapes_ && frame.cursor_shape != cursor_shape_) {
    out_ += caps_.shape_seq[static_cast<int>(frame.cursor_shape)];
    cursor_shape_ = frame.cursor_shape;
  }
}

void TerminalBackend::RenderFree(const FreeFrame& frame, bool full) {
  const bool same_size =
      free_valid_ && free_shown_.rows == frame.rows && free_shown_.columns == frame.columns;
  if (full || !same_size) {
    out_ += caps_.sgr0 + caps_.clear;
    attr_ = -1;
    cursor_row_ = cursor_column_ = -1;
    full = true;
  }
  const int rows = std::min(frame.rows, term_rows_);
  const int columns = std::min(frame.columns, term_columns_);
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      const ScreenCell cell = frame.At(row, column);
      if (!full && free_shown_.At(row, column) == cell) continue;
      PutCell(row, column, cell, term_columns_);
    }
  }
  free_shown_ = frame;
  free_valid_ = true;
  const bool cursor_in = frame.cursor_row >= 1 && frame.cursor_row <= rows &&
                         frame.cursor_column >= 1 && frame.cursor_column <= columns;
  PlaceCursor(frame.cursor_visible, cursor_in, frame.cursor_row, frame.cursor_column);
}

void TerminalBackend::AppendGlyph(uint8_t ch) {
  const bool in_set = caps_.glyph_line_drawing[ch];
  if (in_set && !line_drawing_on_) out_ += caps_.smacs;
  if (!in_set && line_drawing_on_) out_ += caps_.rmacs;
  line_drawing_on_ = in_set;
  out_ += caps_.glyph[ch];
}

void TerminalBackend::EndLineDrawing() {
  if (!line_drawing_on_) return;
  out_ += caps_.rmacs;
  line_drawing_on_ = false;
}

}  // namespace zul
