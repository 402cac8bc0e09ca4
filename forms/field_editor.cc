#include "forms/field_editor.h"

#include <algorithm>
#include <string_view>

#include "console/key_codes.h"
#include "core/text.h"
#include "locale/text_utils.h"

namespace zul {

namespace {

constexpr char kArrowLeft = 17;   // ◄
constexpr char kArrowRight = 16;  // ►
constexpr int kPollMillis = 50;

bool IsSeparator(char c) { return std::string_view(" ,.;:").find(c) != std::string_view::npos; }

bool IsTypedCharacter(int16_t key, bool option_field) {
  if (key >= 128 && key <= 254) return true;
  return key >= (option_field ? 33 : 32) && key <= 126;
}

// Clipboard or pasted text as it may enter a field: no control bytes, no
// blanks around it.
std::string CleanPastedText(std::string_view text) {
  std::string kept;
  for (char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127 || b == 255) continue;
    kept += c;
  }
  return std::string(Trim(kept));
}

// One edit: the text, where it stands on the screen and the cursor.
class Editor {
 public:
  Editor(FormsUi& f, int16_t row, int16_t column, int16_t width, std::string* text, int position)
      : f_(f),
        console_(f.console()),
        text_(*text),
        options_text_(f.OptionList()),
        answer_keys_(f.AnswerKeys()),
        row_(row),
        column_(column) {
    const WindowStack& windows = f.ui().windows();
    const int top = windows.Depth() > 0 ? windows.ActiveWindow().top : 0;
    const int left = windows.Depth() > 0 ? windows.ActiveWindow().left : 0;
    if (row_ == 0) row_ = console_.CursorRow() - top;
    if (column_ == 0) column_ = console_.CursorColumn() - left;
    screen_row_ = row_ + top;
    screen_column_ = column_ + left;
    end_ = static_cast<int>(text_.size()) + 1;
    width_ = width > 0 ? width : end_;
    position_ = std::clamp(position, 1, end_);
    // A list that does not split into entries edits as a free field.
    SplitOptionList(options_text_, &options_);
    for (const FieldOption& option : options_) {
      max_label_ = std::max(max_label_, static_cast<int>(option.label.size()));
      if (selected_ < 0 && option.code == text_)
        selected_ = static_cast<int>(&option - &options_[0]);
    }
    if (selected_ < 0) selected_ = 0;
  }

  int16_t Run();
  int position() const { return position_; }

 private:
  bool OptionField() const { return !options_.empty(); }
  void Locate(int line, int offset) {
    f_.ui().WindowLocate(static_cast<int16_t>(row_ + line), static_cast<int16_t>(column_ + offset));
  }
  void Redraw();
  // The screen cell of a position (1-based) of the text.
  void LocatePosition(int position) { Locate((position - 1) / width_, (position - 1) % width_); }
  void PlaceCursor();
  int16_t WaitForKey();
  // Acts on a key; true when the edit is to be left with it.
  bool Act(int16_t key);
  bool Click(int16_t key);
  bool TypeCharacter(char typed);
  void WordLeft();
  void WordRight();
  void Paste();
  void SelectOption(int index) {
    selected_ = index;
    Redraw();
  }

  FormsUi& f_;
  Console& console_;
  std::string& text_;
  // A copy: a pop-up opened from the key reader may set another list.
  const std::string options_text_;
  const bool answer_keys_;
  bool answered_ = false;           // a letter picked a choice and ends the edit
  int row_, column_;                // relative to the active window
  int screen_row_, screen_column_;  // of the first character
  int end_, width_, position_;
  std::vector<FieldOption> options_;
  int selected_ = -1;
  int max_label_ = 0;
};

void Editor::Redraw() {
  const int length = static_cast<int>(text_.size());
  const char echo = f_.key_table().Echo();
  for (int line = 0; line * width_ < length; ++line) {
    Locate(line, 0);
    if (echo != 0) {
      console_.Write(std::string(static_cast<size_t>(width_ - 1), echo));
    } else if (OptionField()) {
      const FieldOption& option = options_[static_cast<size_t>(selected_)];
      text_ = FitText(option.code, text_.size());
      console_.Write(FitText(option.label, static_cast<size_t>(max_label_)));
      break;
    } else {
      const size_t from = static_cast<size_t>(line * width_);
      console_.Write(std::string_view(text_).substr(from, static_cast<size_t>(width_)));
    }
  }
}

void Editor::PlaceCursor() {
  if (OptionField()) {
    // No edit position: the focus is the chosen answer, where the cursor
    // waits hidden for a screen reader.
    Locate(0, 0);
    console_.ShowCursor(false);
    return;
  }
  int line = (position_ - 1) / width_;
  int offset = (position_ - 1) % width_;
  if (position_ == end_ && offset == 0 && line > 0) {
    // After the last character of a full last line, not at the start of
    // the next one.
    --line;
    offset = width_;
  }
  Locate(line, offset);
  console_.SetCursorShape(console_.InsertToggle() ? CursorShape::kBlock : CursorShape::kUnderline);
  console_.ShowCursor(true);
}

int16_t Editor::WaitForKey() {
  KeyReader& keys = f_.keys();
  int16_t key = 0, button = 0, row = 0, column = 0;
  for (;;) {
    keys.ReadKey(&key, &button, &row, &column);
    if (key == kKeyIns) {
      console_.SetInsertToggle(!console_.InsertToggle());
      PlaceCursor();
      continue;
    }
    if (key != 0) break;
    if (button != 0) {
      key = MouseClickCode(row, column);
      break;
    }
    console_.WaitForInput(kPollMillis);
  }
  console_.ShowCursor(false);
  return key;
}

bool Editor::Click(int16_t key) {
  const int r = (-key) % 100;
  const int c = (-key) / 100;
  if (OptionField()) {
    if (r != screen_row_ || c < screen_column_ - 1 || c > screen_column_ + max_label_) return true;
    const int n = static_cast<int>(options_.size());
    if (c == screen_column_ - 1) SelectOption((selected_ + n - 1) % n);
    if (c == screen_column_ + max_label_) SelectOption((selected_ + 1) % n);
    return false;
  }
  const int lines = end_ / width_;
  if (r < screen_row_ || r >= screen_row_ + lines || c < screen_column_ ||
      c >= screen_column_ + width_) {
    return true;
  }
  position_ = std::min(width_ * (r - screen_row_) + (c - screen_column_) + 1, end_);
  return false;
}

// A character typed: in an option field it picks the next option whose
// label begins with it; in a free field it is inserted or overwrites, as
// the insert toggle says. True when it answered an option field.
bool Editor::TypeCharacter(char typed) {
  const int n = static_cast<int>(options_.size());
  const int length = static_cast<int>(text_.size());
  if (OptionField()) {
    // The next option whose label begins with the letter, whatever its
    // case or accent, wrapping round to the selected one last.
    const std::string letter = FoldText(std::string_view(&typed, 1), true);
    for (int i = 1; i <= n; ++i) {
      const int index = (selected_ + i) % n;
      const std::string_view label = options_[static_cast<size_t>(index)].label;
      if (!label.empty() && FoldText(label.substr(0, 1), true) == letter) {
        SelectOption(index);
        answered_ = answer_keys_;
        break;
      }
    }
    if (answered_) return true;
  } else if (console_.InsertToggle()) {
    if (length > 0 && text_.back() == ' ' && position_ < end_) {
      text_.insert(static_cast<size_t>(position_ - 1), 1, typed);
      text_.pop_back();
      Redraw();
      ++position_;
    }
  } else if (position_ < end_) {
    text_[static_cast<size_t>(position_ - 1)] = typed;
    // A hidden field never shows what is typed, not even here.
    const char echo = f_.key_table().Echo();
    LocatePosition(position_);
    console_.Write(std::string_view(echo != 0 ? &echo : &typed, 1));
    ++position_;
  }
  return false;
}

// Ctrl+Left: to the start of the word before the cursor.
void Editor::WordLeft() {
  int i = position_ - 1;  // the character before the cursor
  while (i >= 1 && IsSeparator(text_[static_cast<size_t>(i - 1)])) --i;
  while (i >= 1 && !IsSeparator(text_[static_cast<size_t>(i - 1)])) --i;
  position_ = i + 1;
}

// Ctrl+Right: from the character under the cursor, the rest of its word,
// then the separators; a cursor on the separator before a word thus stops
// on that word instead of passing over it.
void Editor::WordRight() {
  const int length = static_cast<int>(text_.size());
  int i = position_;
  while (i <= length && !IsSeparator(text_[static_cast<size_t>(i - 1)])) ++i;
  while (i <= length && IsSeparator(text_[static_cast<size_t>(i - 1)])) ++i;
  position_ = i;
}

// A terminal paste when there is one, else the clipboard, over the text
// from the cursor on; an option field takes none.
void Editor::Paste() {
  std::string pasted = f_.keys().TakePaste();
  if (OptionField()) return;
  if (pasted.empty()) pasted = console_.GetClipboard();
  const std::string clean = CleanPastedText(pasted);
  if (clean.empty()) return;
  const size_t at = static_cast<size_t>(position_ - 1);
  text_.replace(at, std::min(clean.size(), text_.size() - at), clean, 0,
                std::min(clean.size(), text_.size() - at));
  Redraw();
}

bool Editor::Act(int16_t key) {
  if (key < 0) return Click(key);
  const bool option_field = OptionField();
  const int n = static_cast<int>(options_.size());
  if (IsTypedCharacter(key, option_field)) return TypeCharacter(static_cast<char>(key));
  switch (key) {
    case kKeyLeft:
      if (option_field) {
        SelectOption((selected_ + n - 1) % n);
      } else {
        position_ = std::max(position_ - 1, 1);
      }
      return false;
    case kKeyRight:
      if (option_field) {
        SelectOption((selected_ + 1) % n);
      } else {
        position_ = std::min(position_ + 1, end_);
      }
      return false;
    case ' ':  // in an option field; in a free field it is typed
      SelectOption((selected_ + 1) % n);
      return false;
    case kKeyBackspace:
      if (!option_field && position_ > 1) {
        --position_;
        text_.erase(static_cast<size_t>(position_ - 1), 1);
        text_ += ' ';
        Redraw();
      }
      return false;
    case kKeyDel:
      if (!option_field && position_ < end_) {
        text_.erase(static_cast<size_t>(position_ - 1), 1);
        text_ += ' ';
        Redraw();
      }
      return false;
    case kKeyHome:
      position_ = 1;
      return false;
    case kKeyEnd:
      position_ = static_cast<int>(TrimRight(text_).size()) + 1;
      return false;
    case kKeyCtrlHome:
    case kKeyCtrlY:
      if (!option_field) {
        text_.assign(text_.size(), ' ');
        position_ = 1;
        Redraw();
      }
      return false;
    case kKeyUp:
    case kKeyShiftTab:
      if (option_field || position_ <= width_) return true;
      position_ -= width_;
      return false;
    case kKeyDown:
      if (option_field || position_ > end_ - width_) return true;
      position_ += width_;
      return false;
    case kKeyCtrlLeft:
      if (option_field || position_ <= 1) return true;
      WordLeft();
      return false;
    case kKeyCtrlRight:
      if (option_field || position_ >= end_) return true;
      WordRight();
      return false;
    case kKeyCtrlC:
      console_.SetClipboard(option_field
                                ? std::string(options_[static_cast<size_t>(selected_)].label)
                                : std::string(Trim(text_)));
      return false;
    case kKeyPaste:
      Paste();
      return false;
    default:
      return true;
  }
}

int16_t Editor::Run() {
  if (OptionField()) {
    if (screen_column_ > 1) {
      Locate(0, -1);
      console_.Write(std::string_view(&kArrowLeft, 1));
    }
    if (screen_column_ + max_label_ <= kScreenColumns) {
      Locate(0, max_label_);
      console_.Write(std::string_view(&kArrowRight, 1));
    }
  }
  f_.ui().SetTextStyle("u");
  Redraw();
  const KeyTable& table = f_.key_table();
  int16_t key = 0;
  for (;;) {
    PlaceCursor();
    key = WaitForKey();
    if (!Act(key)) continue;
    if (answered_) key = kKeyEnter;
    answered_ = false;
    // Leaving: the usual ways out first take their usual meanings.
    if (key == kKeyShiftTab) key = kKeyUp;
    if (key == kKeyTab) key = kKeyEnter;
    if (key == kKeyEnter && table.Contains(kKeyEnd)) key = kKeyEnd;
    if (key == kKeyCtrlF4 || key == kKeyAltF4) key = kKeyEsc;
    if (table.Empty() || key < 0) break;
    if (table.Contains(key)) {
      key = table.Translate(key);
      break;
    }
  }
  console_.SetCursorShape(CursorShape::kDefault);
  f_.ui().SetTextStyle("h");
  if (OptionField()) {
    if (screen_column_ > 1) {
      Locate(0, -1);
      console_.WriteBlanks(1);
    }
    if (screen_column_ + max_label_ <= kScreenColumns) {
      Locate(0, max_label_);
      console_.WriteBlanks(1);
    }
  }
  Locate(0, 0);
  return key;
}

}  // namespace

void EditField(FormsUi& f, int16_t row, int16_t column, int16_t width, std::string* text,
               int16_t* position, int16_t* key) {
  Editor editor(f, row, column, width, text, *position);
  *key = editor.Run();
  *position = static_cast<int16_t>(editor.position());
}

}  // namespace zul
