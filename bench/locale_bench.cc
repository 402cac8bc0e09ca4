// Speed of the language file and of the edit masks.
//   build/bench/locale_bench
// BM_ListingTextsOverALargeFile: the texts a listing of N pages translates
// (five a page: its heading) through a new translator, over a language
// file of 100 MiB whose entries for them come last; wall-clock, the one
// reading of the file included.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/language.h"
#include "config/session.h"
#include "locale/number_format.h"
#include "platform/os/posix_env.h"

namespace zul {
namespace {

constexpr int kEntries = 1000;

std::string CatalanText(int n) { return "TEXT " + std::to_string(n) + " DEL LLISTAT"; }

// The page heading's texts, as the listing asks for them.
const char* const kHeading[] = {"P\xB7GINA ", "LLISTAT D'ADRECES D'HORITZONTAL",
                                "ADRE\x80"
                                "A",
                                "PRESIDENT", "COD"};

// An installation root holding a language file of kEntries entries, one
// field per line; removed at the end.
class Installation {
 public:
  // `filler` entries of about 100 bytes go before the kEntries ones.
  explicit Installation(int filler = 0) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zulbench.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    std::filesystem::create_directory(root_ + "/LOCALE");
    std::ofstream out(root_ + "/LOCALE/QORVENTA.LNG", std::ios::binary);
    const std::string padding(60, '.');
    for (int n = 1; n <= filler; ++n) {
      out << "FILLER " << n << "\r\nG" << padding << "\r\nO\r\nS\r\n";
    }
    for (int n = 1; n <= kEntries; ++n) {
      out << CatalanText(n) << "\r\n"
          << "TEXTO " << n << " DA LISTAXE\r\n"
          << "TEXTE " << n << " DERA LISTA\r\n"
          << "TEXTO " << n << " DEL LISTADO\r\n";
    }
    for (const char* text : kHeading) out << '"' << text << "\"\r\ng\r\no\r\ns\r\n";
  }
  ~Installation() { std::filesystem::remove_all(root_); }

  Session SpanishSession() const {
    SessionValues values;
    values.root_dir = root_ + "/";
    values.language_code = "SPA";
    values.module_name = "QORVENTA";
    return Session(values);
  }

 private:
  std::string root_;
};

void TranslateNearTheEnd(benchmark::State& state, LanguageCache cache) {
  Installation installation;
  PosixEnv env;
  const Session session = installation.SpanishSession();
  Translator translator(env, session, cache);
  const std::string text = CatalanText(kEntries - 10);
  if (translator.Translate(text) == text) state.SkipWithError("no translation found");
  for (auto _ : state) benchmark::DoNotOptimize(translator.Translate(text));
}

void BM_TranslateCached(benchmark::State& state) {
  TranslateNearTheEnd(state, LanguageCache::kKeep);
}
void BM_TranslateUncached(benchmark::State& state) {
  TranslateNearTheEnd(state, LanguageCache::kNone);
}
BENCHMARK(BM_TranslateCached);
BENCHMARK(BM_TranslateUncached);

void BM_ListingTextsOverALargeFile(benchmark::State& state) {
  static const Installation installation(1250 * 1000);  // about 100 MiB
  PosixEnv env;
  const Session session = installation.SpanishSession();
  for (auto _ : state) {
    Translator translator(env, session);
    for (int64_t page = 0; page < state.range(0); ++page) {
      for (const char* text : kHeading) benchmark::DoNotOptimize(translator.Translate(text));
    }
    if (translator.Translate("COD") != "s") state.SkipWithError("no translation found");
  }
  state.counters["translations"] = static_cast<double>(state.range(0) * 5);
}
BENCHMARK(BM_ListingTextsOverALargeFile)
    ->Arg(2)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Through the object the program uses: the separators are read at the first
// call, before the timing starts.
void BM_FormatNumber(benchmark::State& state) {
  PosixEnv env;
  NumberFormat format(env);
  format.Separators();
  double value = 1234.5;
  for (auto _ : state) {
    benchmark::DoNotOptimize(format.FormatNumber("Z,ZZZ,ZZ9.99", value));
    value += 0.01;
    if (value > 9999999) value = 0;
  }
}
BENCHMARK(BM_FormatNumber);

}  // namespace
}  // namespace zul
