/*
 * Builds the screen log's text records and writes them. Head and Cursor make each record's first
 * line, AppendRow adds one line per screen row, and every record ends with "end". ScreenLog::Write
 * skips a record equal to the last one written and drops its file at the first failed write.
 * OpenScreenLog opens the file that ZULSCREENLOG names, creating it when missing or appending to
 * it when this user owns it.
 */
#include "platform/terminal/screen_log.h"

#include <string>

namespace zul {

namespace {

// Two lowercase hex digits per byte, high nibble first: 0xB3 gives "b3".
void AppendHex(uint8_t byte, std::string* out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  *out += kDigits[byte >> 4];
  *out += kDigits[byte & 15];
}

// One row of cells: the characters in hex, ':', the attributes in hex.
template <typename CellAt>
void AppendRow(int columns, const CellAt& at, std::string* out) {
  for (int column = 1; column <= columns; ++column) AppendHex(at(column).ch, out);
  *out += ':';
  for (int column = 1; column <= columns; ++column) AppendHex(at(column).attr, out);
  *out += '\n';
}

std::string Head(int terminal_columns, int terminal_rows) {
  return "screen " + std::to_string(terminal_columns) + "x" + std::to_string(terminal_rows);
}

std::string Cursor(int row, int column, bool visible) {
  return " cursor " + std::to_string(row) + "," + std::to_string(column) +
         (visible ? " shown\n" : " hidden\n");
}

}  // namespace

std::string ModelRecord(const ScreenFrame& frame, int terminal_columns, int terminal_rows,
                        ScreenView view) {
  // The view's rows are printed 1-based: offset 1 with 24 rows gives "model view 2-25".
  std::string out = Head(terminal_columns, terminal_rows) + " model view " +
                    std::to_string(view.offset + 1) + "-" +
                    std::to_string(view.offset + view.rows) +
                    Cursor(frame.cursor_row, frame.cursor_column, frame.cursor_visible);
  // Each row takes four hex digits per column (two for the character, two for the attribute) plus
  // ':' and '\n', so 80 columns make 322 bytes a row.
  out.reserve(out.size() + kScreenRows * (kScreenColumns * 4 + 2) + 4);
  for (int row = 1; row <= kScreenRows; ++row) {
    AppendRow(
        kScreenColumns, [&](int column) { return frame.At(row, column); }, &out);
  }
  return out + "end\n";
}

std::string FreeRecord(const FreeFrame& frame, int terminal_columns, int terminal_rows) {
  std::string out = Head(terminal_columns, terminal_rows) + " free " +
                    std::to_string(frame.columns) + "x" + std::to_string(frame.rows) +
                    Cursor(frame.cursor_row, frame.cursor_column, frame.cursor_visible);
  for (int row = 1; row <= frame.rows; ++row) {
    AppendRow(
        frame.columns, [&](int column) { return frame.At(row, column); }, &out);
  }
  return out + "end\n";
}

std::string NoticeRecord(std::string_view text, int terminal_columns, int terminal_rows) {
  std::string out = Head(terminal_columns, terminal_rows) + " notice ";
  // Each byte of the notice becomes two hex digits, so no character in its text can break the
  // record's line structure.
  for (const char c : text) AppendHex(static_cast<uint8_t>(c), &out);
  return out + "\nend\n";
}

void ScreenLog::Write(const std::string& record) {
  // Records are compared whole, so a screen that differs only in one cell or in the cursor is
  // still written.
  if (!file_ || record == last_) return;
  if (!file_->Write(record)) {
    file_.reset();
    return;
  }
  last_ = record;
}

std::unique_ptr<File> OpenScreenLog(Env& env, std::string* error) {
  const std::string path = env.GetEnv(kScreenLogVariable);
  if (path.empty()) return nullptr;
  const std::string named = std::string(kScreenLogVariable) + ": " + path + ": ";
  // The screens hold the office's data: a file another user made at the
  // name (in a folder all may write) would hand them over, so only a new
  // file or this user's own is written.
  std::unique_ptr<File> file;
  // Any ownership other than missing or this user's falls to the default case and is refused
  // without opening.
  switch (OwnerOf(env, path, false)) {
    case Ownership::kMissing:
      file = env.Open(path, OpenMode::kCreateNew);
      break;
    case Ownership::kUser:
      file = env.Open(path, OpenMode::kAppend);
      break;
    default:
      *error = named + "another user's file: it is not written";
      return nullptr;
  }
  if (!file) *error = named + env.LastError();
  return file;
}

}  // namespace zul
