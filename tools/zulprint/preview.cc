#include "tools/zulprint/preview.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "console/key_codes.h"
#include "core/text.h"
#include "locale/text_utils.h"
#include "tools/zulprint/output_target.h"

namespace zul::print {
namespace {

// Pages indexed at a time while no key is waiting: small enough that a key
// is never kept waiting long.
constexpr int64_t kReadAheadPages = 64;
// Pages kept drawn-ready; past this the cache starts again.
constexpr size_t kCachedPages = 64;
constexpr int kWheelRows = 3;
// The wheel, given by NextKey beside the key codes (which are 16-bit).
constexpr int kWheelUpInput = 0x10001;
constexpr int kWheelDownInput = 0x10002;
constexpr char kRule = '\xC4';

constexpr int Ctrl(char letter) { return letter - 'A' + 1; }
constexpr bool IsFolderSeparator(char c) { return c == '/' || c == '\\'; }

// The key list F1 and h show, a line each, each translated by itself.
constexpr const char* kKeyListTitle = "TECLES DE LA VISTA PR\xD4VIA";
constexpr const char* kKeyList[] = {
    "ESPAI, F, AV P\xB7G, CTRL+F, CTRL+V: UNA PANTALLA ENDAVANT",
    "B, RE P\xB7G, CTRL+B: UNA PANTALLA ENRERE",
    "D, CTRL+D: MITJA PANTALLA ENDAVANT",
    "U, CTRL+U: MITJA PANTALLA ENRERE",
    "RETORN, J, E, AVALL, CTRL+E, CTRL+N: UNA L\xD6NIA ENDAVANT",
    "K, Y, AMUNT, CTRL+Y, CTRL+P: UNA L\xD6NIA ENRERE",
    "RODA DEL RATOL\xD6: TRES L\xD6NIES",
    "]: P\xB7GINA SEG\x9A\x45NT",  // the E as \x45, or it would join the escape
    "[: P\xB7GINA ANTERIOR",
    "G, INICI, <: PRIMERA P\xB7GINA",
    "MAJ+G, FI, >: DARRERA P\xB7GINA",
    "N\xE9MERO I G: VES A LA P\xB7GINA",
    "ESQUERRA, DRETA: MITJA PANTALLA DE COSTAT",
    "/, ?: CERCA ENDAVANT, ENRERE (SENSE TEXT: LA DARRERA)",
    "N, MAJ+N: REPETEIX LA CERCA, EN L'ALTRE SENTIT",
    "P: IMPRIMEIX",
    "S: DESA COM A PDF",
    "H, F1: AQUESTA LLISTA",
    "Q, ESC, F3, F10: SURT",
};
constexpr int kKeyListLines = static_cast<int>(std::size(kKeyList));

// A place in the document as the preview scrolls through it: each page's
// lines and then its end rule (`line` == the page's length) are the rows,
// page after page, as a pager goes through a file.
struct Position {
  int64_t page = 0;
  int line = 0;
  auto operator<=>(const Position&) const = default;
};

// Where a search found its text.
struct Match {
  int64_t page = -1;
  int line = 0;
  int column = 0;  // 0-based
  int length = 0;
};

// `name` with `extension` added when its last part (after the last folder
// separator) has none.
std::string WithExtension(std::string_view name, std::string_view extension) {
  const size_t slash = name.find_last_of("/\\");
  const std::string_view last = name.substr(slash == std::string_view::npos ? 0 : slash + 1);
  std::string out(name);
  if (!last.empty() && last.find('.') == std::string_view::npos) out += extension;
  return out;
}

// Writes `text` at (row, column) of `frame`, cut at its edges.
void Put(FreeFrame& frame, int row, int column, std::string_view text, uint8_t attr) {
  if (row < 1 || row > frame.rows) return;
  for (size_t i = 0; i < text.size(); ++i) {
    const int at = column + static_cast<int>(i);
    if (at > frame.columns) break;
    if (at >= 1) frame.At(row, at) = ScreenCell{static_cast<uint8_t>(text[i]), attr};
  }
}

class Preview {
 public:
  Preview(PrintContext& context, PrintDocument& document)
      : context_(context), document_(document), ui_(*context.ui), console_(ui_.console()) {}

  void Run() {
    const bool mouse_was_on = console_.MouseReporting();
    console_.SetMouseReporting(true);
    for (;;) {
      if (cache_.size() > kCachedPages) cache_.clear();
      Present();
      const int key = NextKey();
      note_.clear();
      if (help_open_) {
        HelpKey(key);
        continue;
      }
      if (key >= '0' && key <= '9') {
        if (count_ < 100000000) count_ = std::max<int64_t>(count_, 0) * 10 + (key - '0');
        continue;
      }
      const int64_t count = count_;
      count_ = -1;
      if (key == 'q' || key == 'Q' || key == kKeyEsc || key == kKeyF3 || key == kKeyF10) break;
      Handle(key, count);
      Settle();
    }
    console_.SetMouseReporting(mouse_was_on);
    ui_.SetTextStyle("n");
    console_.ShowCursor(false);
    console_.Clear();
    console_.Flush();
  }

 private:
  struct ShownPage {
    std::vector<std::string> lines;
    int columns = kNormalColumns;
  };

  std::string Tr(std::string_view text) { return context_.Tr(text); }
  // The rows of text above the status line, and the columns.
  int ViewRows() const { return std::max(rows_ - 1, 0); }
  int Screen() const { return std::max(ViewRows(), 1); }
  int HalfScreen() const { return std::max(ViewRows() / 2, 1); }
  int MaxLeft() const { return std::max(0, widest_ - columns_); }

  void Handle(int key, int64_t count) {
    const int64_t times = count > 0 ? count : 1;
    switch (key) {
      case ' ':
      case 'f':
      case kKeyPgDn:
      case Ctrl('F'):
      case Ctrl('V'):
        MoveOrBeep(Screen());
        break;
      case 'b':
      case kKeyPgUp:
      case Ctrl('B'):
        MoveOrBeep(-Screen());
        break;
      case 'd':
      case Ctrl('D'):
        MoveOrBeep(HalfScreen());
        break;
      case 'u':
      case Ctrl('U'):
        MoveOrBeep(-HalfScreen());
        break;
      case kKeyEnter:
      case 'j':
      case 'e':
      case kKeyDown:
      case Ctrl('E'):
      case Ctrl('N'):
        MoveOrBeep(times);
        break;
      case 'k':
      case 'y':
      case kKeyUp:
      case Ctrl('Y'):
      case Ctrl('P'):
        MoveOrBeep(-times);
        break;
      case kWheelDownInput:
        Move(kWheelRows);
        break;
      case kWheelUpInput:
        Move(-kWheelRows);
        break;
      case ']':
        if (PageAt(pos_.page + times) != nullptr) {
          pos_ = Position{pos_.page + times, 0};
        } else {
          console_.Beep();
        }
        break;
      case '[':
        if (pos_.page > 0) {
          pos_ = Position{std::max<int64_t>(pos_.page - times, 0), 0};
        } else {
          console_.Beep();
        }
        break;
      case 'g':
      case '<':
      case kKeyHome:
      case 'G':
      case '>':
      case kKeyEnd:
        if (count > 0) {
          GoToPage(count - 1);
        } else if (key == 'g' || key == '<' || key == kKeyHome) {
          pos_ = Position{};
        } else {
          GoToPage(INT64_MAX - 1);
        }
        break;
      case kKeyRight:
        left_ = std::min(left_ + std::max(columns_ / 2, 1), MaxLeft());
        break;
      case kKeyLeft:
        left_ = std::max(left_ - std::max(columns_ / 2, 1), 0);
        break;
      case '/':
      case '?': {
        std::string text;
        if (Prompt(key == '/' ? "/" : "?", &text)) {
          // An empty pattern repeats the last one, in this key's direction.
          if (!text.empty()) search_ = text;
          forward_ = key == '/';
          if (!search_.empty()) Search(forward_);
        }
      } break;
      case 'n':
      case 'N':
        if (!search_.empty()) Search(key == 'n' ? forward_ : !forward_);
        break;
      case 'p':
      case 'P': {
        std::string device = "PRN";
        if (Prompt(Tr("IMPRIMEIX A: "), &device)) {
          Device target = MapDevice(device);
          // A new text file named without an extension gets the kind's own;
          // an existing file or a device is written as named.
          if (target.kind == Device::Kind::kTextFile &&
              ExamineTarget(context_.env, OutputPath(context_.output_folder, target.path),
                            OutputKind::kText) == TargetState::kNew) {
            target.path = WithExtension(target.path, ".txt");
          }
          if (target.kind != Device::Kind::kScreen) Deliver(context_, document_, target, ask_);
        }
        break;
      }
      case 's':
      case 'S': {
        std::string path = context_.session.WorkDir() + "zulprint.pdf";
        if (Prompt(Tr("DESA COM A PDF: "), &path) && !Trim(path).empty()) {
          Device target;
          target.kind = Device::Kind::kPdfFile;
          target.path = WithExtension(Trim(path), ".pdf");
          Deliver(context_, document_, target, ask_);
        }
        break;
      }
      case kKeyF1:
      case 'h':
      case 'H':
        help_open_ = true;
        help_top_ = 0;
        break;
      default:
        break;
    }
  }

  // The key list takes the keys while it is open.
  void HelpKey(int key) {
    const int shown = HelpShownLines();
    int top = help_top_;
    switch (key) {
      case kKeyDown:
      case 'j':
      case 'e':
      case kKeyEnter:
      case kWheelDownInput:
        ++top;
        break;
      case kKeyUp:
      case 'k':
      case 'y':
      case kWheelUpInput:
        --top;
        break;
      case ' ':
      case 'f':
      case kKeyPgDn:
        top += shown;
        break;
      case 'b':
      case kKeyPgUp:
        top -= shown;
        break;
      case kKeyHome:
      case 'g':
      case '<':
        top = 0;
        break;
      case kKeyEnd:
      case 'G':
      case '>':
        top = kKeyListLines;
        break;
      case 'q':
      case 'Q':
      case 'h':
      case 'H':
      case kKeyEsc:
      case kKeyF1:
      case kKeyF3:
      case kKeyF10:
        help_open_ = false;
        return;
      default:
        return;
    }
    help_top_ = std::clamp(top, 0, std::max(kKeyListLines - shown, 0));
  }

  // The lines of the key list the box has room for.
  int HelpShownLines() const { return std::clamp(ViewRows() - 2, 1, kKeyListLines); }

  // Page `index` as it is drawn; null past the document's end.
  const ShownPage* PageAt(int64_t index) {
    if (index < 0) return nullptr;
    const auto found = cache_.find(index);
    if (found != cache_.end()) return &found->second;
    Page page;
    if (!document_.GetPage(index, &page)) return nullptr;
    ShownPage shown{page.Lines(), page.Columns()};
    return &cache_.emplace(index, std::move(shown)).first->second;
  }
  // The rows of page `index`: its lines and its end rule.
  int RowsOf(int64_t index) {
    const ShownPage* page = PageAt(index);
    return page == nullptr ? 0 : static_cast<int>(page->lines.size()) + 1;
  }

  // `from` moved `n` rows on (back when negative), stopping at the
  // document's first and last rows.
  Position Moved(Position from, int64_t n) {
    while (n > 0) {
      const int step = static_cast<int>(std::min<int64_t>(n, RowsOf(from.page) - 1 - from.line));
      if (step > 0) {
        from.line += step;
        n -= step;
      } else if (PageAt(from.page + 1) != nullptr) {
        from = Position{from.page + 1, 0};
        --n;
      } else {
        break;
      }
    }
    while (n < 0) {
      if (from.line > 0) {
        const int step = static_cast<int>(std::min<int64_t>(-n, from.line));
        from.line -= step;
        n += step;
      } else if (from.page > 0) {
        from = Position{from.page - 1, RowsOf(from.page - 1) - 1};
        ++n;
      } else {
        break;
      }
    }
    return from;
  }

  // The rows from `from` to the document's end, counted up to `limit`.
  int64_t RowsFrom(Position from, int64_t limit) {
    int64_t rows = 0;
    for (int64_t page = from.page; rows < limit; ++page) {
      const int count = RowsOf(page);
      if (count == 0) break;
      rows += page == from.page ? count - from.line : count;
    }
    return rows;
  }

  // Keeps the view from going past the document's end: the furthest it
  // goes is the last screen (the last page's rule on the bottom row), or
  // the last page's first line when that page is shorter than the view.
  void Settle() {
    const int view = Screen();
    if (RowsFrom(pos_, view) >= view) return;
    int64_t last = pos_.page;
    while (PageAt(last + 1) != nullptr) ++last;
    if (pos_ <= Position{last, 0}) return;
    const Position end{last, RowsOf(last) - 1};
    pos_ = std::max(Moved(end, -(view - 1)), Position{last, 0});
  }

  void Move(int64_t rows) { pos_ = Moved(pos_, rows); }
  void MoveOrBeep(int64_t rows) {
    const Position before = pos_;
    Move(rows);
    Settle();
    if (pos_ == before) console_.Beep();
  }

  // Page `index` from its first line, or the last page when the document
  // is shorter.
  void GoToPage(int64_t index) {
    document_.IndexUntil(index);
    pos_ = Position{std::max<int64_t>(std::min(index, document_.KnownPages() - 1), 0), 0};
  }

  // The row of the view (0-based) where `match` is; -1 when it is not on
  // the screen.
  int RowOnScreen(const Match& match) {
    if (match.page < 0 || Position{match.page, match.line} < pos_) return -1;
    int64_t row = -pos_.line;
    for (int64_t page = pos_.page; page < match.page && row < ViewRows(); ++page)
      row += RowsOf(page);
    row += match.line;
    return row < ViewRows() ? static_cast<int>(row) : -1;
  }

  // Draws the terminal whole: the rows of text from the position, the key
  // list when open, and the status line (or the prompt) on the last row.
  // The model gets the top-left 80 x 25 of the same, so that a message box
  // stands over the text the user sees.
  void Present() {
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
        frame.cursor_column = static_cast<int16_t>(std::min<size_t>(
            prompt_cursor_ - from + 1, static_cast<size_t>(std::max(columns_, 1))));
      } else {
        Put(frame, rows_, 1, StatusLine(), reverse);
      }
    }
    Mirror(frame, normal);
    console_.PresentFree(frame);
  }

  std::string StatusLine() {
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

  // The key list in a box over the text, scrolled from `help_top_`, with
  // arrows on its right side where there are more lines above or below.
  void DrawKeyList(FreeFrame& frame, uint8_t attr) {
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

  // Writes the top-left 80 x 25 of `frame` into the model (blanks where the
  // terminal is smaller), its cursor with it.
  void Mirror(const FreeFrame& frame, uint8_t normal) {
    for (int row = 1; row <= kScreenRows; ++row) {
      int column = 1;
      while (column <= kScreenColumns) {
        auto cell = [&](int c) {
          return row <= frame.rows && c <= frame.columns ? frame.At(row, c)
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
    const bool in_model = frame.cursor_row <= kScreenRows && frame.cursor_column <= kScreenColumns;
    if (in_model) console_.SetCursor(frame.cursor_row, frame.cursor_column);
    console_.ShowCursor(frame.cursor_visible && in_model);
  }

  // The next key, or the wheel; while none is waiting, reads further into
  // the document, and draws again when the terminal's size changes.
  int NextKey() {
    for (;;) {
      const std::string input = console_.ReadInput();
      const int16_t key = KeyCodeOf(input);
      if (key != 0) return key;
      if (input.size() == 4 && static_cast<uint8_t>(input[2]) == kMouseWheel) {
        if (static_cast<uint8_t>(input[3]) == kWheelUp) return kWheelUpInput;
        if (static_cast<uint8_t>(input[3]) == kWheelDown) return kWheelDownInput;
      }
      if (!input.empty()) continue;  // another mouse event
      int rows = 0, columns = 0;
      console_.TerminalSize(&rows, &columns);
      if (rows != rows_ || columns != columns_) {
        rows_ = std::max(rows, 0);
        columns_ = std::max(columns, 0);
        Settle();
        Present();
        continue;
      }
      if (!document_.Complete()) {
        document_.IndexMore(kReadAheadPages);
        if (document_.Complete()) Present();
        continue;
      }
      console_.WaitForInput(50);
    }
  }

  // Edits a text on the status line, as a shell edits its command line;
  // false when left with Esc. An offered text (`*text` on entry) stands
  // selected: the first character typed, Backspace or Delete replace it
  // whole, while a key that moves the cursor keeps it to be edited.
  //   Left, Right, Home, End, Ctrl+A, Ctrl+E   move
  //   Backspace, Delete                        the character before, under the cursor
  //   Ctrl+U                                   empties the line
  //   Ctrl+W                                   the word before the cursor (up to a
  //                                            blank or a folder separator)
  bool Prompt(std::string_view label, std::string* text) {
    bool accepted = false;
    prompting_ = true;
    size_t cursor = text->size();
    bool selected = !text->empty();
    for (;;) {
      prompt_ = std::string(label) + *text;
      prompt_cursor_ = label.size() + cursor;
      prompt_selected_ = selected ? text->size() : 0;
      Present();
      const int key = NextKey();
      if (key == kKeyEnter) {
        accepted = true;
        break;
      }
      if (key == kKeyEsc) break;
      const bool replaces = selected && (key == kKeyBackspace || key == kKeyDel ||
                                         (key >= 32 && key <= 254 && key != 127));
      if (replaces) {
        text->clear();
        cursor = 0;
      }
      selected = false;
      switch (key) {
        case kKeyLeft:
          if (cursor > 0) --cursor;
          break;
        case kKeyRight:
          if (cursor < text->size()) ++cursor;
          break;
        case kKeyHome:
        case Ctrl('A'):
          cursor = 0;
          break;
        case kKeyEnd:
        case Ctrl('E'):
          cursor = text->size();
          break;
        case kKeyBackspace:
          if (!replaces && cursor > 0) text->erase(--cursor, 1);
          break;
        case kKeyDel:
          if (!replaces && cursor < text->size()) text->erase(cursor, 1);
          break;
        case Ctrl('U'):
          text->clear();
          cursor = 0;
          break;
        case Ctrl('W'): {
          size_t from = cursor;
          while (from > 0 && (*text)[from - 1] == ' ') --from;
          while (from > 0 && (*text)[from - 1] != ' ' && !IsFolderSeparator((*text)[from - 1]))
            --from;
          // A separator just before the cursor goes with the name before it.
          if (from == cursor && from > 0) {
            --from;
            while (from > 0 && (*text)[from - 1] != ' ' && !IsFolderSeparator((*text)[from - 1]))
              --from;
          }
          text->erase(from, cursor - from);
          cursor = from;
        } break;
        default:
          if (key >= 32 && key <= 254 && key != 127 && text->size() < 250) {
            text->insert(cursor++, 1, static_cast<char>(key));
          }
          break;
      }
    }
    prompting_ = false;
    prompt_.clear();
    prompt_cursor_ = 0;
    prompt_selected_ = 0;
    return accepted;
  }

  // Asks whether to replace the earlier output at `path`. S answers yes in
  // every language, as in the module's confirmations; N and Esc answer no.
  bool ConfirmReplacing(std::string_view path) {
    prompting_ = true;
    prompt_ = std::string(path) + ": " + Tr("JA EXISTEIX. EL SUBSTITUEIXO? (S/N) ");
    prompt_cursor_ = prompt_.size();
    Present();
    int key = NextKey();
    while (key != 's' && key != 'S' && key != 'n' && key != 'N' && key != kKeyEsc) {
      console_.Beep();
      key = NextKey();
    }
    prompting_ = false;
    prompt_.clear();
    return key == 's' || key == 'S';
  }

  // Finds the search text forwards or backwards through the pages. Every
  // search (/, ?, n, N) starts at the same place: just past the last match
  // while it is on the screen, otherwise at the screen's top line
  // (forwards the top line is searched, backwards the lines above it).
  void Search(bool forward) {
    const std::string needle = FoldText(search_, true);
    int64_t page_index = pos_.page;
    // Forwards: the first match at or after `from`; backwards: the last one
    // at or before it (none on this line when it is negative).
    int line = forward ? pos_.line : pos_.line - 1;
    int64_t from = forward ? 0 : INT64_MAX;
    if (RowOnScreen(match_) >= 0) {
      page_index = match_.page;
      line = match_.line;
      from = forward ? match_.column + 1 : match_.column - 1;
    }
    Page page;
    while (page_index >= 0 && document_.GetPage(page_index, &page)) {
      const std::vector<std::string> lines = page.Lines();
      const int count = static_cast<int>(lines.size());
      if (line >= count) line = forward ? count : count - 1;
      for (; forward ? line < count : line >= 0; line += forward ? 1 : -1) {
        const std::string folded = FoldText(lines[static_cast<size_t>(line)], true);
        size_t at = std::string::npos;
        if (forward) {
          at = folded.find(needle, static_cast<size_t>(from));
        } else if (from >= 0) {
          at = folded.rfind(needle, static_cast<size_t>(from));
        }
        if (at != std::string::npos) {
          Show(Match{page_index, line, static_cast<int>(at), static_cast<int>(needle.size())});
          return;
        }
        from = forward ? 0 : INT64_MAX;
      }
      page_index += forward ? 1 : -1;
      line = forward ? 0 : kMaxPageLength;
    }
    note_ = Tr("NO TROBAT: ") + search_;
    console_.Beep();
  }

  // Brings a match into view: its line on top unless it is already shown,
  // and its columns within the screen's width.
  void Show(const Match& match) {
    match_ = match;
    if (RowOnScreen(match) < 0) {
      pos_ = Position{match.page, match.line};
      Settle();
    }
    const int width = std::max(columns_, 1);
    if (match.column < left_ || match.column + match.length > left_ + width) {
      const int half = std::max(width / 2, 1);
      const int widest = std::max(widest_, PageAt(match.page)->columns);
      left_ = std::min(match.column / half * half, std::max(0, widest - width));
    }
  }

  PrintContext& context_;
  PrintDocument& document_;
  const AskReplace ask_ = [this](std::string_view path) { return ConfirmReplacing(path); };
  ConsoleUi& ui_;
  Console& console_;
  std::map<int64_t, ShownPage> cache_;
  Position pos_;  // the top row of the screen
  int left_ = 0;
  int rows_ = 0;  // the terminal's size when last drawn
  int columns_ = 0;
  int widest_ = kNormalColumns;  // of the pages last drawn
  int64_t count_ = -1;           // a number being typed
  std::string search_;
  bool forward_ = true;
  Match match_;
  std::string note_;  // said on the status line until the next key
  bool prompting_ = false;
  std::string prompt_;          // the status line while a question is asked
  size_t prompt_cursor_ = 0;    // in prompt_, where the cursor stands
  size_t prompt_selected_ = 0;  // the offered text, selected: this many bytes before the cursor
  bool help_open_ = false;
  int help_top_ = 0;
};

}  // namespace

void RunPreview(PrintContext& context, PrintDocument& document) {
  Preview(context, document).Run();
}

}  // namespace zul::print
