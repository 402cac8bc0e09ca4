// The language file: any bytes as a module's language file. Translating
// through the kept cache, through the index (whole, and in part with texts
// sharing hashes) and by reading the file anew at every call must give the
// same text for every language and every text looked up, and a second call
// the same as the first.
#include <string>
#include <vector>

#include "config/language.h"
#include "config/session.h"
#include "fuzz/fuzz_support.h"
#include "platform/os/test_env.h"

namespace {

// Texts worth looking up: the file's first fields as they stand, unquoted,
// and a few that no file holds.
std::vector<std::string> TextsIn(std::string_view bytes) {
  std::vector<std::string> texts = {"", "FITXER", " "};
  size_t start = 0;
  while (start <= bytes.size() && texts.size() < 24) {
    size_t end = bytes.find_first_of(",\r\n", start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view field = bytes.substr(start, end - start);
    texts.emplace_back(field);
    while (!field.empty() && (field.front() == ' ' || field.front() == '"')) field.remove_prefix(1);
    while (!field.empty() && field.back() == '"') field.remove_suffix(1);
    texts.emplace_back(field);
    start = end + 1;
  }
  return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zul::TestEnv env(zul::fuzz::ScratchDir());
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string root = zul::fuzz::ScratchDir() + "/language/";
  zul::fuzz::WriteFile(root + "LOCALE/QORVENTA.LNG", bytes);
  const std::vector<std::string> texts = TextsIn(bytes);
  for (const char* code : {"SPA", "GLG", "OCI"}) {
    zul::SessionValues values;
    values.root_dir = root;
    values.language_code = code;
    values.module_name = "QORVENTA";
    const zul::Session session(values);
    zul::Translator scanned(env, session, zul::LanguageCache::kNone);
    zul::Translator kept(env, session, zul::LanguageCache::kKeep);
    zul::Translator indexed(env, session, zul::LanguageCache::kIndex);
    zul::Translator in_part(env, session, zul::LanguageCache::kIndex, {2, 2});
    const struct {
      const char* name;
      zul::Translator& translator;
    } ways[] = {{"the cache", kept}, {"the index", indexed}, {"the partial index", in_part}};
    for (const std::string& text : texts) {
      const std::string from_file = scanned.Translate(text);
      for (const auto& way : ways) {
        const std::string answer = way.translator.Translate(text);
        FUZZ_CHECK(answer == from_file, std::string(code) + ": \"" + text + "\" gives \"" + answer +
                                            "\" from " + way.name + " but \"" + from_file +
                                            "\" from the file");
        FUZZ_CHECK(way.translator.Translate(text) == answer, "a second translation differs");
      }
    }
  }
  return 0;
}
