// What each key does in the preview (preview.h lists them for the user),
// and the moves through the document's rows the keys make. A key moves the
// view, goes to a page, asks a question on the status line, opens the key
// list or leaves; a number typed first counts lines or names a page. After
// every key the view stays within the document: a move that cannot be made
// beeps and leaves the view where it was.
#include <algorithm>
#include <cstdint>

#include "console/key_codes.h"
#include "tools/zulprint/preview_pager.h"

namespace zul::print {
namespace {

// The mouse wheel moves this many rows per notch and, unlike the line keys, never beeps at either
// end.
constexpr int kWheelRows = 3;

}  // namespace

// Returns false only for a leaving key; the caller's loop then stops. A count typed before any
// other key is taken by that key and reset, so it never carries over to the key after.
bool Preview::TakeKey(int key) {
  note_.clear();
  if (help_open_) {
    HelpKey(key);
    return true;
  }
  if (key >= '0' && key <= '9') {
    // Digits build the count: "1" then "2" gives 0*10+1 = 1, then 12. Once it reaches 100000000,
    // further digits are ignored, so it never passes nine digits.
    if (count_ < 100000000) count_ = std::max<int64_t>(count_, 0) * 10 + (key - '0');
    return true;
  }
  const int64_t count = count_;
  count_ = -1;
  if (key == 'q' || key == 'Q' || key == kKeyEsc || key == kKeyF3 || key == kKeyF10) return false;
  Handle(key, count);
  // Every handled key ends with Settle, so a wheel move past the end is pulled back too.
  Settle();
  return true;
}

void Preview::Handle(int key, int64_t count) {
  const int64_t times = count > 0 ? count : 1;
  // The three groups are tried in order, and the first that claims the key ends it. A key none of
  // them claims, except the help keys, is ignored.
  if (MoveKey(key, times) || PageKey(key, count, times) || PromptKey(key)) return;
  switch (key) {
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

bool Preview::MoveKey(int key, int64_t times) {
  switch (key) {
    case ' ':
    case 'f':
    case kKeyPgDn:
    case PcCtrlLetter('F'):
    case PcCtrlLetter('V'):
      MoveOrBeep(Screen());
      break;
    case 'b':
    case kKeyPgUp:
    case PcCtrlLetter('B'):
      MoveOrBeep(-Screen());
      break;
    case 'd':
    case PcCtrlLetter('D'):
      MoveOrBeep(HalfScreen());
      break;
    case 'u':
    case PcCtrlLetter('U'):
      MoveOrBeep(-HalfScreen());
      break;
    case kKeyEnter:
    case 'j':
    case 'e':
    case kKeyDown:
    case PcCtrlLetter('E'):
    case PcCtrlLetter('N'):
      MoveOrBeep(times);
      break;
    case 'k':
    case 'y':
    case kKeyUp:
    case PcCtrlLetter('Y'):
    case PcCtrlLetter('P'):
      MoveOrBeep(-times);
      break;
    case kWheelDownInput:
      Move(kWheelRows);
      break;
    case kWheelUpInput:
      Move(-kWheelRows);
      break;
    case kKeyRight:
      // At least one column per press, so even a one-column terminal scrolls sideways.
      left_ = std::min(left_ + std::max(columns_ / 2, 1), MaxLeft());
      break;
    case kKeyLeft:
      left_ = std::max(left_ - std::max(columns_ / 2, 1), 0);
      break;
    default:
      return false;
  }
  return true;
}

bool Preview::PageKey(int key, int64_t count, int64_t times) {
  switch (key) {
    case ']':
      // Asking PageAt reads the page if needed; when there is no such page the view stays put.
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
      // A count names a page counted from 1: "3g" goes to index 2.
      if (count > 0) {
        GoToPage(count - 1);
      } else if (key == 'g' || key == '<' || key == kKeyHome) {
        pos_ = Position{};
      } else {
        // Indexes the whole document; GoToPage then clamps to the last page found.
        GoToPage(INT64_MAX - 1);
      }
      break;
    default:
      return false;
  }
  return true;
}

bool Preview::PromptKey(int key) {
  switch (key) {
    case '/':
    case '?':
      AskSearch(key == '/');
      break;
    case 'n':
    case 'N':
      // n repeats in the last search's direction, N searches the other way; with no earlier text
      // they do nothing.
      if (!search_.empty()) Search(key == 'n' ? forward_ : !forward_);
      break;
    case 'p':
    case 'P':
      AskPrint();
      break;
    case 's':
    case 'S':
      AskSavePdf();
      break;
    default:
      return false;
  }
  return true;
}

void Preview::HelpKey(int key) {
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
      // The clamp below turns this into the last full box of lines.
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
  // Keeps the box full: top never passes the count of lines minus the rows shown.
  help_top_ = std::clamp(top, 0, std::max(kKeyListLines - shown, 0));
}

Position Preview::Moved(Position from, int64_t n) {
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
      // Back from a first line lands on the previous page's rule row.
      from = Position{from.page - 1, RowsOf(from.page - 1) - 1};
      ++n;
    } else {
      break;
    }
  }
  return from;
}

int64_t Preview::RowsFrom(Position from, int64_t limit) {
  int64_t rows = 0;
  for (int64_t page = from.page; rows < limit; ++page) {
    const int count = RowsOf(page);
    if (count == 0) break;
    // Can overshoot `limit` by part of a page; callers only compare against it.
    rows += page == from.page ? count - from.line : count;
  }
  return rows;
}

void Preview::Settle() {
  const int view = Screen();
  // Short only near the end, so the loop below reads few pages.
  if (RowsFrom(pos_, view) >= view) return;
  int64_t last = pos_.page;
  while (PageAt(last + 1) != nullptr) ++last;
  if (pos_ <= Position{last, 0}) return;
  const Position end{last, RowsOf(last) - 1};
  pos_ = std::max(Moved(end, -(view - 1)), Position{last, 0});
}

void Preview::Move(int64_t rows) { pos_ = Moved(pos_, rows); }

void Preview::MoveOrBeep(int64_t rows) {
  const Position before = pos_;
  Move(rows);
  Settle();
  // Compared after Settle, so a move that Settle undoes also beeps.
  if (pos_ == before) console_.Beep();
}

void Preview::GoToPage(int64_t index) {
  document_.IndexUntil(index);
  // The max with 0 covers a document with no pages known, where KnownPages() - 1 is -1.
  pos_ = Position{std::max<int64_t>(std::min(index, document_.KnownPages() - 1), 0), 0};
}

}  // namespace zul::print
