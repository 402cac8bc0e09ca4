// The preview's door and its pager's loop: each key read, taken, and the
// frame drawn again, until a key leaves; while no key waits the document is
// read further, a few pages at a time, so that a key is never kept waiting.
// The pages drawn are kept, up to a bound, so that scrolling back and forth
// reads none again.
#include "tools/zulprint/preview.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "console/key_codes.h"
#include "tools/zulprint/preview_pager.h"

namespace zul::print {
namespace {

// Pages indexed at a time while no key is waiting: small enough that a key
// is never kept waiting long.
constexpr int64_t kReadAheadPages = 64;
// Pages kept drawn-ready; past this the cache starts again.
constexpr size_t kCachedPages = 64;

}  // namespace

void Preview::Run() {
  const bool mouse_was_on = console_.MouseReporting();
  console_.SetMouseReporting(true);
  for (;;) {
    if (cache_.size() > kCachedPages) cache_.clear();
    Present();
    if (!TakeKey(NextKey())) break;
  }
  console_.SetMouseReporting(mouse_was_on);
  ui_.SetTextStyle("n");
  console_.ShowCursor(false);
  console_.Clear();
  console_.Flush();
}

int Preview::NextKey() {
  for (;;) {
    const std::string input = console_.ReadInput();
    const int16_t key = KeyCodeOf(input);
    if (key == kKeyBackspace && (console_.Modifiers() & (kModAlt | kModRightAlt)) != 0)
      return kAltBackspaceInput;
    if (key != 0) return ActionKey(key);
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

const Preview::ShownPage* Preview::PageAt(int64_t index) {
  if (index < 0) return nullptr;
  const auto found = cache_.find(index);
  if (found != cache_.end()) return &found->second;
  Page page;
  if (!document_.GetPage(index, &page)) return nullptr;
  ShownPage shown{page.Lines(), page.Columns()};
  return &cache_.emplace(index, std::move(shown)).first->second;
}

int Preview::RowsOf(int64_t index) {
  const ShownPage* page = PageAt(index);
  return page == nullptr ? 0 : static_cast<int>(page->lines.size()) + 1;
}

void RunPreview(PrintContext& context, PrintDocument& document) {
  Preview(context, document).Run();
}

}  // namespace zul::print
