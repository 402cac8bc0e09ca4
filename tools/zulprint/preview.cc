#include "tools/zulprint/preview.h"

#include <algorithm>
#include <string>
#include <vector>

#include "console/key_codes.h"
#include "core/text.h"
#include "locale/text_utils.h"

namespace zul::print {
namespace {

constexpr int kViewRows = 24;
constexpr int16_t kStatusRow = 25;
constexpr int kScreenWidth = 80;
constexpr int kHalfScreen = 40;
// Pages indexed at a time while no key is waiting: small enough that a key
// is never kept waiting long.
constexpr int64_t kReadAheadPages = 64;
constexpr int16_t kKeyF3 = 0x3D00;

constexpr char kKeysHelp[] =
    "ESPAI, F, AV P\xB7G: P\xB7GINA SEG\x9A"
    "ENT.  B, RE P\xB7G: P\xB7GINA ANTERIOR.  "
    "FLETXES, J, K: L\xD6NIA.  INICI, G: PRIMERA P\xB7GINA.  FI, MAJ+G: DARRERA P\xB7GINA.  "
    "ESQUERRA, DRETA: COLUMNES.  /, ?: CERCA ENDAVANT, ENRERE; N, MAJ+N: REPETEIX.  "
    "N\xE9MERO I G: VES A LA P\xB7GINA.  P: IMPRIMEIX.  S: DESA COM A PDF.  "
    "Q, ESC, F3, F10: SURT.";

// Where a search found its text.
struct Match {
  int64_t page = -1;
  int line = 0;
  int column = 0;  // 0-based
  int length = 0;
};

class Preview {
 public:
  Preview(PrintContext& context, PrintDocument& document)
      : context_(context), document_(document), ui_(*context.ui), console_(ui_.console()) {}

  void Run() {
    console_.ShowCursor(false);
    Load(0, 0);
    for (;;) {
      Draw();
      const int16_t key = NextKey();
      note_.clear();
      if (key >= '0' && key <= '9') {
        if (count_ < 100000000) count_ = std::max<int64_t>(count_, 0) * 10 + (key - '0');
        continue;
      }
      const int64_t count = count_;
      count_ = -1;
      if (key == 'q' || key == 'Q' || key == kKeyEsc || key == kKeyF3 || key == kKeyF10) break;
      Handle(key, count);
    }
    ui_.SetTextStyle("n");
    console_.Clear();
    console_.Flush();
  }

 private:
  int Length() const { return static_cast<int>(lines_.size()); }
  int MaxTop() const { return std::max(0, Length() - kViewRows); }
  int MaxLeft() const { return std::max(0, columns_ - kScreenWidth); }
  std::string Tr(std::string_view text) { return context_.Tr(text); }

  void Handle(int16_t key, int64_t count) {
    switch (key) {
      case ' ':
      case 'f':
      case kKeyPgDn:
        if (!Load(index_ + 1, 0)) console_.Beep();
        break;
      case 'b':
      case kKeyPgUp:
        if (!Load(index_ - 1, 0)) console_.Beep();
        break;
      case 'j':
      case kKeyDown:
      case kKeyEnter:
        if (top_ < MaxTop()) {
          ++top_;
        } else if (!Load(index_ + 1, 0)) {
          console_.Beep();
        }
        break;
      case 'k':
      case kKeyUp:
        if (top_ > 0) {
          --top_;
        } else if (!Load(index_ - 1, kViewRows * 1000)) {
          console_.Beep();
        }
        break;
      case 'g':
      case 'G':
      case kKeyHome:
      case kKeyEnd:
        if (count > 0) {
          GoToPage(count - 1);
        } else if (key == 'g' || key == kKeyHome) {
          Load(0, 0);
        } else {
          GoToPage(INT64_MAX - 1);
        }
        break;
      case kKeyRight:
        left_ = std::min(left_ + kHalfScreen, MaxLeft());
        break;
      case kKeyLeft:
        left_ = std::max(left_ - kHalfScreen, 0);
        break;
      case '/':
      case '?': {
        std::string text;
        if (Prompt(key == '/' ? "/" : "?", &text) && !text.empty()) {
          search_ = text;
          forward_ = key == '/';
          Search(forward_);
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
          const Device target = MapDevice(device);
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
          target.path = Trim(path);
          Deliver(context_, document_, target, ask_);
        }
        break;
      }
      case kKeyF1:
        context_.Tell(Tr(kKeysHelp));
        break;
      default:
        break;
    }
  }

  // Shows page `index` from line `top` (kept within the page); false when
  // there is no such page.
  bool Load(int64_t index, int top) {
    Page page;
    if (index < 0 || !document_.GetPage(index, &page)) return false;
    index_ = index;
    lines_ = page.Lines();
    columns_ = page.narrow ? kNarrowColumns : kNormalColumns;
    for (const std::string& line : lines_)
      columns_ = std::max(columns_, static_cast<int>(line.size()));
    top_ = std::clamp(top, 0, MaxTop());
    left_ = std::min(left_, MaxLeft());
    return true;
  }

  // Page `index`, or the last one when the document is shorter.
  void GoToPage(int64_t index) {
    document_.IndexUntil(index);
    Load(std::min(index, document_.KnownPages() - 1), 0);
  }

  void Draw() {
    ui_.SetTextStyle("n");
    for (int r = 0; r < kViewRows; ++r) {
      const int line = top_ + r;
      std::string row;
      if (line < Length()) {
        const std::string& text = lines_[static_cast<size_t>(line)];
        if (static_cast<size_t>(left_) < text.size()) row = text.substr(static_cast<size_t>(left_));
      } else if (line == Length()) {
        row.assign(kScreenWidth, '\xC4');  // the page's end
      }
      console_.SetCursor(static_cast<int16_t>(r + 1), 1);
      console_.Write(FitText(row, kScreenWidth));
    }
    // The text the last search found, in reverse.
    if (match_.page == index_ && match_.line >= top_ && match_.line < top_ + kViewRows) {
      const int from = std::max(match_.column, left_);
      const int to = std::min(match_.column + match_.length, left_ + kScreenWidth);
      if (from < to) {
        ui_.SetTextStyle("r");
        console_.SetCursor(static_cast<int16_t>(match_.line - top_ + 1),
                           static_cast<int16_t>(from - left_ + 1));
        console_.Write(lines_[static_cast<size_t>(match_.line)].substr(
            static_cast<size_t>(from), static_cast<size_t>(to - from)));
      }
    }
    DrawStatus();
  }

  void DrawStatus() {
    std::string status = " " + Tr("P\xB7GINA") + " " + std::to_string(index_ + 1);
    if (document_.Complete()) {
      status += " " + Tr("DE") + " " + std::to_string(document_.KnownPages());
    }
    if (count_ >= 0) {
      status += "  :" + std::to_string(count_);
    } else if (!note_.empty()) {
      status += "  " + note_;
    } else {
      status += "  " + Tr("L\xD6NIA") + " " + std::to_string(top_ + 1) + "  " + Tr("COLUMNA") +
                " " + std::to_string(left_ + 1);
    }
    const int64_t skipped = document_.problems().Total();
    if (skipped > 0) status += "  " + Tr("OMESOS:") + " " + std::to_string(skipped);
    const std::string help = "F1 " + Tr("AJUDA") + " ";
    status = FitText(status, kScreenWidth > help.size() ? kScreenWidth - help.size() : 0) + help;
    ui_.SetTextStyle("r");
    console_.SetCursor(kStatusRow, 1);
    console_.Write(FitText(status, kScreenWidth));
  }

  // The next key; while none is waiting, reads further into the document.
  int16_t NextKey() {
    console_.Flush();
    for (;;) {
      const std::string input = console_.ReadInput();
      const int16_t key = KeyCodeOf(input);
      if (key != 0) return key;
      if (!input.empty()) continue;  // a mouse event
      if (!document_.Complete()) {
        document_.IndexMore(kReadAheadPages);
        if (document_.Complete()) {
          DrawStatus();
          console_.Flush();
        }
        continue;
      }
      console_.WaitForInput(50);
    }
  }

  // Shows `shown` on the status line, its end when it is too long, with the
  // cursor after it.
  void ShowOnStatusLine(std::string_view shown) {
    const size_t from = shown.size() >= kScreenWidth ? shown.size() - kScreenWidth + 1 : 0;
    ui_.SetTextStyle("r");
    console_.SetCursor(kStatusRow, 1);
    console_.Write(FitText(shown.substr(from), kScreenWidth));
    console_.SetCursor(kStatusRow, static_cast<int16_t>(shown.size() - from + 1));
  }

  // Edits a text on the status line; false when left with Esc.
  bool Prompt(std::string_view label, std::string* text) {
    console_.ShowCursor(true);
    bool accepted = false;
    for (;;) {
      ShowOnStatusLine(std::string(label) + *text);
      const int16_t key = NextKey();
      if (key == kKeyEnter) {
        accepted = true;
        break;
      }
      if (key == kKeyEsc) break;
      if (key == kKeyBackspace) {
        if (!text->empty()) text->pop_back();
      } else if (key >= 32 && key <= 254 && key != 127 && text->size() < 250) {
        text->push_back(static_cast<char>(key));
      }
    }
    console_.ShowCursor(false);
    return accepted;
  }

  // Asks whether to replace the earlier output at `path`. S answers yes in
  // every language, as in the module's confirmations; N and Esc answer no.
  bool ConfirmReplacing(std::string_view path) {
    console_.ShowCursor(true);
    ShowOnStatusLine(std::string(path) + ": " + Tr("JA EXISTEIX. EL SUBSTITUEIXO? (S/N) "));
    int16_t key = NextKey();
    while (key != 's' && key != 'S' && key != 'n' && key != 'N' && key != kKeyEsc) {
      console_.Beep();
      key = NextKey();
    }
    console_.ShowCursor(false);
    return key == 's' || key == 'S';
  }

  // Finds the search text after (or before) the last match, or the top of
  // the view, through the following (or preceding) pages.
  void Search(bool forward) {
    const std::string needle = FoldText(search_, true);
    int64_t page_index = index_;
    // Forwards: the first match at or after `from`; backwards: the last one
    // at or before it (none on this line when it is negative).
    int line = forward ? top_ : top_ - 1;
    int64_t from = forward ? 0 : INT64_MAX;
    if (match_.page == index_) {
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

  void Show(const Match& match) {
    match_ = match;
    Load(match.page, top_);
    if (match.line < top_ || match.line >= top_ + kViewRows) top_ = std::min(match.line, MaxTop());
    if (match.column < left_ || match.column + match.length > left_ + kScreenWidth) {
      left_ = std::min(match.column / kHalfScreen * kHalfScreen, MaxLeft());
    }
  }

  PrintContext& context_;
  PrintDocument& document_;
  const AskReplace ask_ = [this](std::string_view path) { return ConfirmReplacing(path); };
  ConsoleUi& ui_;
  Console& console_;
  int64_t index_ = 0;
  int top_ = 0;
  int left_ = 0;
  int columns_ = kNormalColumns;
  std::vector<std::string> lines_;
  int64_t count_ = -1;  // a page number being typed
  std::string search_;
  bool forward_ = true;
  Match match_;
  std::string note_;  // said on the status line until the next key
};

}  // namespace

void RunPreview(PrintContext& context, PrintDocument& document) {
  Preview(context, document).Run();
}

}  // namespace zul::print
