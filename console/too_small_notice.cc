/*
 * Finds the too-small notice in the session's language, falling back to the earlier text's
 * translation with its size rewritten.
 */
#include "console/too_small_notice.h"

#include <string_view>

#include "platform/console/console_backend.h"

namespace zul {

namespace {
// The notice as the language files made before knew it.
constexpr char kEarlierNotice[] = "AMPLIEU EL TERMINAL FINS A 80 x 25. ARA T\x90";
constexpr std::string_view kEarlierSize = "80 x 25";
constexpr std::string_view kSize = "80 x 24";
}  // namespace

std::string TooSmallNotice(Translator& translator) {
  std::string notice = translator.Translate(kTooSmallNotice);
  // Translate handing back its argument unchanged is read as the language file having no entry for
  // that text.
  if (notice != kTooSmallNotice) return notice;
  std::string earlier = translator.Translate(kEarlierNotice);
  const size_t at = earlier.find(kEarlierSize);
  if (earlier == kEarlierNotice || at == std::string::npos) return notice;
  // Only the first "80 x 25" found is rewritten.
  earlier.replace(at, kEarlierSize.size(), kSize);
  return earlier;
}

}  // namespace zul
