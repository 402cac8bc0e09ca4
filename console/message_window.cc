#include "console/message_window.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/text.h"
#include "locale/text_utils.h"

namespace zul {

namespace {
constexpr int16_t kMessageWidth = 76;
}  // namespace

void ShowMessage(ConsoleUi& ui, int16_t row, std::string_view text) {
  ui.SetTextStyle("+rh");
  std::string laid_out(text);
  JustifyText(&laid_out, 0, kMessageWidth, "i");
  std::vector<std::string_view> lines;
  for (size_t at = 0; at + kMessageWidth <= laid_out.size(); at += kMessageWidth) {
    lines.push_back(std::string_view(laid_out).substr(at, kMessageWidth));
  }
  // A message too tall for the screen keeps its first lines and its last,
  // which tells the outcome (a status, a reason); the last line kept before
  // the gap ends in "..." to show that lines are left out.
  const int16_t rows = ui.windows().ScreenRows();
  const size_t fit = static_cast<size_t>(std::max(rows - 2, 2));
  std::vector<std::string> shown;
  for (std::string_view line : lines) shown.emplace_back(line);
  if (shown.size() > fit) {
    std::string last = std::move(shown.back());
    shown.resize(fit - 1);
    std::string& before_gap = shown.back();
    before_gap = std::string(TrimRight(before_gap)).substr(0, kMessageWidth - 3) + "...";
    shown.push_back(std::move(last));
  }
  const int k = static_cast<int>(shown.size());

  int top = std::max(1, row - (k + 1) / 2 - 2);
  int bottom = top + k + 1;
  if (bottom > rows) {
    bottom = rows;
    top = bottom - k - 1;
  }
  int longest = 0;
  for (std::string_view line : shown) {
    longest = std::max(longest, static_cast<int>(TrimRight(line).size()));
  }
  const int left = 41 - (longest + 1) / 2 - 2;
  const int right = longest / 2 + 42;

  ui.PushWindow(static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
                static_cast<int16_t>(right));
  ui.DrawFrame(1);
  for (int i = 0; i < k; ++i) {
    ui.WindowLocate(static_cast<int16_t>(i + 1), 2);
    ui.console().Write(TrimRight(shown[static_cast<size_t>(i)]));
  }
  // While the box waits, the cursor stands at the start of its text, for a
  // screen reader to read from there.
  if (k > 0) ui.WindowLocate(1, 2);
  ui.SetTextStyle("-");
}

void ScrollRegion(Console& console, int16_t top, int16_t left, int16_t bottom, int16_t right,
                  int16_t n) {
  const int16_t t = static_cast<int16_t>(top + 1), l = static_cast<int16_t>(left + 1);
  const int16_t b = static_cast<int16_t>(bottom + 1), r = static_cast<int16_t>(right + 1);
  if (n > 0) {
    console.ScrollUp(t, l, b, r, n);
  } else {
    console.ScrollDown(t, l, b, r, static_cast<int16_t>(n < 0 ? -n : 1));
  }
}

}  // namespace zul
