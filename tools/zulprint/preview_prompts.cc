// The preview's questions on the status line: the text to search for, the
// device to print to, the PDF file to save in, and whether to replace an
// earlier output. A question edits its answer on the status line until
// Enter or Esc; the pager draws it there (preview_drawing.cc) and takes no
// other key meanwhile. The search, and how a match is brought into view,
// are here too: they follow from the question.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_codes.h"
#include "core/text.h"
#include "locale/text_utils.h"
#include "tools/zulprint/output_target.h"
#include "tools/zulprint/preview_pager.h"

namespace zul::print {
namespace {

constexpr bool IsFolderSeparator(char c) { return c == '/' || c == '\\'; }

// `name` with `extension` added when its last part (after the last folder
// separator) has none.
std::string WithExtension(std::string_view name, std::string_view extension) {
  const size_t slash = name.find_last_of("/\\");
  const std::string_view last = name.substr(slash == std::string_view::npos ? 0 : slash + 1);
  std::string out(name);
  if (!last.empty() && last.find('.') == std::string_view::npos) out += extension;
  return out;
}

}  // namespace

void Preview::AskSearch(bool forward) {
  std::string text;
  if (Prompt(forward ? "/" : "?", &text)) {
    // An empty pattern repeats the last one, in this key's direction.
    if (!text.empty()) search_ = text;
    forward_ = forward;
    if (!search_.empty()) Search(forward_);
  }
}

void Preview::AskPrint() {
  std::string device = "PRN";
  if (Prompt(Tr("IMPRIMEIX A: "), &device)) {
    Device target = MapDevice(device);
    // A bare name typed here is a file in the work folder, as any other
    // name, unless it names one of the system's printer queues: a name
    // typed to keep the listing never goes to a printer, nor fails as one.
    if (target.kind == Device::Kind::kPrinter && !target.queue.empty() &&
        !QueueExists(context_.env, context_.printers, target.queue)) {
      target.kind = Device::Kind::kTextFile;
      target.path = Trim(device);
      target.queue.clear();
    }
    // A new text file named without an extension gets the kind's own;
    // an existing file or a device is written as named.
    if (target.kind == Device::Kind::kTextFile &&
        ExamineTarget(context_.env, OutputPath(context_.output_folder, target.path),
                      OutputKind::kText) == TargetState::kNew) {
      target.path = WithExtension(target.path, ".txt");
    }
    if (target.kind != Device::Kind::kScreen) Deliver(context_, document_, target, ask_);
  }
}

void Preview::AskSavePdf() {
  std::string path = context_.session.WorkDir() + "zulprint.pdf";
  if (Prompt(Tr("DESA COM A PDF: "), &path) && !Trim(path).empty()) {
    Device target;
    target.kind = Device::Kind::kPdfFile;
    target.path = WithExtension(Trim(path), ".pdf");
    Deliver(context_, document_, target, ask_);
  }
}

bool Preview::Prompt(std::string_view label, std::string* text) {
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
      case PcCtrlLetter('A'):
        cursor = 0;
        break;
      case kKeyEnd:
      case PcCtrlLetter('E'):
        cursor = text->size();
        break;
      case kKeyBackspace:
        if (!replaces && cursor > 0) text->erase(--cursor, 1);
        break;
      case kKeyDel:
        if (!replaces && cursor < text->size()) text->erase(cursor, 1);
        break;
      case PcCtrlLetter('U'):
        text->clear();
        cursor = 0;
        break;
      case PcCtrlLetter('W'):
      case kAltBackspaceInput: {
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
  EndQuestion();
  return accepted;
}

void Preview::EndQuestion() {
  prompting_ = false;
  prompt_.clear();
  prompt_cursor_ = 0;
  prompt_selected_ = 0;
  // The status line comes back at once: what the answer does next (a
  // message over the preview, another question) stands over the preview
  // as it was before the question.
  Present();
}

bool Preview::ConfirmReplacing(std::string_view path) {
  prompting_ = true;
  prompt_ = std::string(path) + ": " + Tr("JA EXISTEIX. EL SUBSTITUEIXO? (S/N) ");
  prompt_cursor_ = prompt_.size();
  Present();
  int key = NextKey();
  while (key != 's' && key != 'S' && key != 'n' && key != 'N' && key != kKeyEsc) {
    console_.Beep();
    key = NextKey();
  }
  EndQuestion();
  return key == 's' || key == 'S';
}

void Preview::Search(bool forward) {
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

void Preview::Show(const Match& match) {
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

}  // namespace zul::print
