// Settings files: any bytes as an existing settings file, then one write.
// The reader must not fail on it; the writer must either refuse with the
// file untouched or set the one key and keep the value of every other key
// the file holds, leaving no temporary copy behind. A file saved as UTF-8
// reads the same before the write, and after it, once in code page 850.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "core/text.h"
#include "fuzz/fuzz_support.h"
#include "platform/os/test_env.h"

namespace {

using zul::fuzz::ScratchDir;

// The section and key names a file seems to hold. Its rules need not be the
// reader's own: every pair found is only compared through ReadSetting
// before and after the write.
std::vector<std::pair<std::string, std::string>> NamesIn(std::string_view bytes) {
  std::vector<std::pair<std::string, std::string>> names;
  std::string section;
  size_t start = 0;
  while (start < bytes.size() && names.size() < 64) {
    size_t end = bytes.find_first_of("\r\n\x1a", start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    line = line.substr(0, line.find(';'));
    const std::string_view text = zul::TrimLeft(line);
    if (!text.empty() && text[0] == '[') {
      section = std::string(zul::Trim(text.substr(1, text.find(']') - 1)));
    } else if (const size_t eq = text.find('='); eq != std::string_view::npos) {
      const std::string_view key = zul::Trim(text.substr(0, eq));
      if (!section.empty() && !key.empty()) names.emplace_back(section, std::string(key));
    }
    if (end < bytes.size() && bytes[end] == '\x1a') break;
    start = end + 1;
  }
  return names;
}

// A name or value from a small alphabet, so that it reads back as written.
std::string Plain(FuzzedDataProvider& in, size_t max) {
  static constexpr char kAlphabet[] = "ABCabc019 _";
  std::string text;
  const size_t n = in.ConsumeIntegralInRange<size_t>(0, max);
  for (size_t i = 0; i < n; ++i) text += kAlphabet[in.ConsumeIntegralInRange<int>(0, 10)];
  return text;
}

bool SameName(std::string_view a, std::string_view b) {
  return zul::EqualsNoCase(zul::Trim(a), zul::Trim(b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zul::TestEnv env(ScratchDir());
  FuzzedDataProvider in(data, size);
  // Usually a plain write; sometimes any bytes, which may hold a line end.
  const bool raw = in.ConsumeIntegralInRange<int>(0, 7) == 0;
  std::string section = raw ? in.ConsumeRandomLengthString(12) : Plain(in, 8);
  std::string key = raw ? in.ConsumeRandomLengthString(12) : Plain(in, 8);
  std::string value = raw ? in.ConsumeRandomLengthString(20) : Plain(in, 12);
  if (zul::Trim(section).empty()) section = "S";
  if (zul::Trim(key).empty()) key = "K";
  const std::string original = in.ConsumeRemainingBytesAsString();

  const std::string dir = ScratchDir() + "/settings";
  const std::string host = dir + "/Nuri.ini";
  zul::fuzz::WriteFile(host, original);
  const auto names = NamesIn(original);
  std::vector<std::string> before;
  for (const auto& [s, k] : names) before.push_back(zul::ReadSetting(env, host, s, k));

  const zul::SettingsStatus status = zul::WriteSetting(env, host, section, key, value);
  const std::string after_bytes = zul::fuzz::ReadFile(host);
  std::vector<std::string> entries;
  env.ListDirectory(dir, &entries);
  FUZZ_CHECK(entries.size() == 1, "the writer left a temporary copy beside the file");

  if (status != zul::SettingsStatus::kOk) {
    FUZZ_CHECK(status == zul::SettingsStatus::kBadArgument,
               std::string("unexpected status: ") + zul::SettingsStatusText(status));
    FUZZ_CHECK(after_bytes == original, "a refused write changed the file");
    return 0;
  }
  FUZZ_CHECK(value.find_first_of("\r\n\x1a") == std::string::npos &&
                 section.find_first_of("\r\n\x1a") == std::string::npos &&
                 key.find_first_of("\r\n\x1a") == std::string::npos,
             "a line end in a name or value was written");
  // The writer writes code page 850; bytes that happen to form valid UTF-8
  // (only raw bytes do, in practice) read back as UTF-8 from then on, by the
  // rule of config/file_encoding.h.
  const std::string_view text = std::string_view(after_bytes).substr(0, after_bytes.find('\x1a'));
  if (zul::DetectTextFileEncoding(text) != zul::TextFileEncoding::kCp850) return 0;
  if (!raw) {
    FUZZ_CHECK(zul::ReadSetting(env, host, section, key) == value,
               "the key written does not read back: [" + section + "] " + key + "=" + value);
  }
  for (size_t i = 0; i < names.size(); ++i) {
    const auto& [s, k] = names[i];
    if (SameName(s, section) && SameName(k, key)) continue;
    const std::string now = zul::ReadSetting(env, host, s, k);
    FUZZ_CHECK(now == before[i], "writing [" + section + "] " + key + " changed [" + s + "] " + k +
                                     " from \"" + before[i] + "\" to \"" + now + "\"");
  }
  return 0;
}
