#include "config/language.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "core/cp850.h"
#include "platform/console/console_backend.h"
#include "platform/os/test_env.h"
#include "tests/support/temp_dir.h"

namespace zul {
namespace {

using testing::FileExists;
using testing::ListNames;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// One way of keeping the file: every test runs with each of them, and the
// results must not differ.
struct Keeping {
  const char* name;
  LanguageCache cache;
  LanguageIndexLimits limits;
};

const Keeping kKeepings[] = {
    {"Cached", LanguageCache::kKeep, {}},
    {"Indexed", LanguageCache::kIndex, {}},
    // Two entries indexed, the rest scanned; texts share one of 4 hashes.
    {"IndexedInPart", LanguageCache::kIndex, {2, 2}},
    {"Uncached", LanguageCache::kNone, {}},
};

void PrintTo(const Keeping& keeping, std::ostream* out) { *out << keeping.name; }

class TranslatorTest : public ::testing::TestWithParam<Keeping> {
 protected:
  TranslatorTest() : env_(dir_.path()) { std::filesystem::create_directories(LocaleDir()); }

  std::string LocaleDir() const { return dir_.Path("R/LOCALE"); }
  std::string FilePath() const { return dir_.Path("R/LOCALE/QORVENTA.LNG"); }
  void WriteLanguageFile(const std::string& bytes) { WriteFileBytes(FilePath(), bytes); }

  // A session speaking `language` with the module named "QORVENTA".
  void Speak(const std::string& language) {
    SessionValues values;
    values.root_dir = "R\\";
    values.language_code = language;
    values.module_name = "QORVENTA";
    session_ = Session(values);
  }

  TempDir dir_;
  TestEnv env_;
  Session session_;
};

INSTANTIATE_TEST_SUITE_P(Keepings, TranslatorTest, ::testing::ValuesIn(kKeepings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(TranslatorTest, CatalanTouchesNoFile) {
  Speak("CAT");
  Translator translator(env_, session_, GetParam().cache, GetParam().limits);
  EXPECT_EQ(translator.Translate("PRESIDENT"), "PRESIDENT");
  EXPECT_EQ(ListNames(LocaleDir()), "");
}

TEST_P(TranslatorTest, AnyOtherCodeCreatesTheMissingFileAndKeepsTheText) {
  for (const std::string language : {"SPA", "   ", "cat", "ENG"}) {
    std::filesystem::remove(FilePath());
    Speak(language);
    Translator translator(env_, session_, GetParam().cache, GetParam().limits);
    EXPECT_EQ(translator.Translate("PRESIDENT"), "PRESIDENT") << language;
    EXPECT_EQ(ReadFileBytes(FilePath()), "") << language;
  }
}

TEST_P(TranslatorTest, WithoutTheLocaleDirectoryEveryTextStaysCatalan) {
  std::filesystem::remove_all(LocaleDir());
  Speak("SPA");
  Translator translator(env_, session_, GetParam().cache, GetParam().limits);
  EXPECT_EQ(translator.Translate("ADRE\x80"
                                 "A"),
            "ADRE\x80"
            "A");
  EXPECT_FALSE(FileExists(LocaleDir()));
}

// One file that exercises every reading rule; CR LF line ends.
std::string RulesFile() {
  const std::vector<std::string> lines = {
      // One field per line; the trailing space belongs to the text.
      "P\xb7GINA ", "P\xb5XINA ", "PAGINA ", "P\xb5GINA ",
      // Two entries with the same Catalan text: the first one wins.
      "DUP", "first g", "first o", "first s", "DUP", "second g", "second o", "second s",
      // Commas separate fields too; quotes protect commas and leading spaces.
      "ONE,un g,un o,uno", "\"A, B\",\"  g, quoted\",o,s",
      // A quoted field runs across line ends; after its quote, spaces, tabs
      // and line feeds are skipped before the comma.
      "\"TWO", "LINES\" \t\n,g2,o2,s2",
      // Spaces before a field are skipped; tabs and line feeds inside an
      // unquoted field are dropped; trailing spaces and inner quotes stay.
      "   LEAD", "  lead g", "lead o", "lead s", "TA\tB\nS", "t\tg", "to", "ts", "SAY \"HI\"  ",
      "say g", "say o", "say s",
      // An empty translation gives the empty text.
      "EMPTY", "", "", "",
      // Bytes of every kind belong to the text, NUL included.
      std::string("N\0L", 3), "nul g", "nul o", "nul s",
      // Nothing after a Ctrl-Z counts.
      "\x1a", "AFTER", "after g", "after o", "after s"};
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

TEST_P(TranslatorTest, FollowsTheFieldRules) {
  struct Case {
    const char* language;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"GLG", "P\xb7GINA ", "P\xb5XINA "},
      {"OCI", "P\xb7GINA ", "PAGINA "},
      {"SPA", "P\xb7GINA ", "P\xb5GINA "},
      {"SPA", "P\xb7GINA", "P\xb7GINA"},  // without its trailing space: no entry
      {"SPA", "p\xb7gina ", "p\xb7gina "},
      {"SPA", "DUP", "first s"},
      {"OCI", "ONE", "un o"},
      {"SPA", "ONE", "uno"},
      {"GLG", "A, B", "  g, quoted"},
      {"SPA", "A", "A"},
      {"GLG", "TWO\r\nLINES", "g2"},
      {"SPA", "TWO\r\nLINES", "s2"},
      {"GLG", "LEAD", "lead g"},
      {"GLG", "TABS", "tg"},
      {"OCI", "SAY \"HI\"  ", "say o"},
      {"SPA", "EMPTY", ""},
      {"GLG", std::string("N\0L", 3), "nul g"},
      {"SPA", "AFTER", "AFTER"},
      {"ENG", "ONE", "ONE"},
      {"   ", "ONE", "ONE"},
  };
  // The same file saved as UTF-8 by an editor, with and without a byte
  // order mark, reads as the same entries in code page 850.
  for (const std::string& file :
       {RulesFile(), Cp850ToUtf8(RulesFile()), "\xEF\xBB\xBF" + Cp850ToUtf8(RulesFile())}) {
    WriteLanguageFile(file);
    for (const Case& c : cases) {
      Speak(c.language);
      Translator translator(env_, session_, GetParam().cache, GetParam().limits);
      EXPECT_EQ(translator.Translate(c.text), c.expected)
          << c.language << " " << c.text << " in " << file.substr(0, 3);
    }
  }
}

TEST_P(TranslatorTest, AFileSavedAsUtf8GivesAQuestionMarkForWhatTheCodePageCannotHold) {
  Speak("SPA");
  WriteLanguageFile(
      "PREU \xE2\x82\xAC\r\ng\r\no\r\ns\r\n"
      "IMPORT\r\nimport\r\nimport\r\nIMPORTE (\xE2\x82\xAC)\r\n"
      "ADRE\xC3\x87"
      "A\r\nENDEREZO\r\nADRE\xC3\x87"
      "A\r\nDIRECCI\xC3\x93N\r\n");
  Translator translator(env_, session_, GetParam().cache, GetParam().limits);
  EXPECT_EQ(translator.Translate("IMPORT"), "IMPORTE (?)");
  // A Catalan text the code page cannot hold is no text of the module's.
  EXPECT_EQ(translator.Translate("PREU ?"), "PREU ?");
  EXPECT_EQ(translator.Translate("ADRE\x80"
                                 "A"),
            "DIRECCI\xE0N");
}

TEST_P(TranslatorTest, FileEndsInTheMiddleOfAnEntry) {
  Speak("SPA");
  Translator translator(env_, session_, GetParam().cache, GetParam().limits);
  // A lone first field at the end is not an entry, with or without its line end.
  for (const std::string last : {"LAST", "LAST\r\n", "\"LAST"}) {
    WriteLanguageFile("A\r\ng\r\no\r\ns\r\n" + last);
    EXPECT_EQ(translator.Translate("LAST"), "LAST") << last;
    EXPECT_EQ(translator.Translate("\"LAST"), "\"LAST") << last;
    EXPECT_EQ(translator.Translate("A"), "s") << last;
  }
  // Fields missing at the end of a cut entry are empty.
  WriteLanguageFile("CUT\r\ngal\r\n");
  EXPECT_EQ(translator.Translate("CUT"), "");
  Speak("GLG");
  Translator galician(env_, session_, GetParam().cache, GetParam().limits);
  EXPECT_EQ(galician.Translate("CUT"), "gal");
}

TEST_P(TranslatorTest, DamagedFilesNeitherCrashNorHang) {
  Speak("GLG");
  Translator translator(env_, session_, GetParam().cache, GetParam().limits);
  // An unterminated quote swallows the rest of the file.
  WriteLanguageFile("OK\r\ng\r\no\r\ns\r\n\"OPEN\r\ng\r\no\r\ns\r\nNEXT\r\ng\r\no\r\ns\r\n");
  EXPECT_EQ(translator.Translate("OK"), "g");
  EXPECT_EQ(translator.Translate("NEXT"), "NEXT");
  // A field of 10 MiB, and an entry after it. The field is a hole of NUL
  // bytes in a sparse file, so that the test puts no load on the disk.
  const size_t big = 10 * 1024 * 1024;
  WriteLanguageFile("BIG\r\n");
  std::filesystem::resize_file(FilePath(), 5 + big);
  std::ofstream(FilePath(), std::ios::binary | std::ios::app)
      << "\r\no\r\ns\r\nNEXT\r\nnext g\r\no\r\ns\r\n";
  EXPECT_EQ(translator.Translate("BIG"), std::string(big, '\0'));
  EXPECT_EQ(translator.Translate("NEXT"), "next g");
  // Binary noise.
  std::string noise;
  for (int i = 0; i < 4096; ++i) noise.push_back(static_cast<char>((i * 131 + 7) % 256));
  WriteLanguageFile(noise);
  EXPECT_EQ(translator.Translate("OK"), "OK");
  // A device that never ends, in the file's place.
  std::filesystem::remove(FilePath());
  std::filesystem::create_symlink("/dev/zero", FilePath());
  EXPECT_EQ(translator.Translate("OK"), "OK");
  // A directory where the file should be.
  std::filesystem::remove(FilePath());
  std::filesystem::create_directory(FilePath());
  EXPECT_EQ(translator.Translate("OK"), "OK");
}

TEST_P(TranslatorTest, AFileChangedWhileRunningIsHonouredAtTheNextCall) {
  Speak("SPA");
  Translator translator(env_, session_, GetParam().cache, GetParam().limits);
  WriteLanguageFile("COD\r\ng\r\no\r\nold\r\n");
  EXPECT_EQ(translator.Translate("COD"), "old");
  // Replaced by another file under the same name.
  WriteFileBytes(FilePath() + ".new", "COD\r\ng\r\no\r\nnew\r\n");
  std::filesystem::rename(FilePath() + ".new", FilePath());
  EXPECT_EQ(translator.Translate("COD"), "new");
  // Rewritten in place with the same size: only its time tells.
  const auto written = std::filesystem::last_write_time(FilePath());
  WriteFileBytes(FilePath(), "COD\r\ng\r\no\r\nnow\r\n");
  std::filesystem::last_write_time(FilePath(), written + std::chrono::seconds(5));
  EXPECT_EQ(translator.Translate("COD"), "now");
  // Deleted: created again, empty.
  std::filesystem::remove(FilePath());
  EXPECT_EQ(translator.Translate("COD"), "COD");
  EXPECT_EQ(ReadFileBytes(FilePath()), "");
}

TEST_P(TranslatorTest, TheModuleNameIsTakenAtTheFirstCall) {
  Speak("SPA");
  WriteLanguageFile("COD\r\ng\r\no\r\nmine\r\n");
  WriteFileBytes(dir_.Path("R/LOCALE/OTHER.LNG"), "COD\r\ng\r\no\r\nother\r\n");
  Translator translator(env_, session_, GetParam().cache, GetParam().limits);
  EXPECT_EQ(translator.Translate("COD"), "mine");
  session_.SetModuleName("OTHER");
  EXPECT_EQ(translator.Translate("COD"), "mine");
}

TEST_P(TranslatorTest, FindsTheFileWhateverTheCaseOfItsName) {
  std::filesystem::remove_all(LocaleDir());
  WriteFileBytes(dir_.Path("R/locale/qorventa.lng"), "COD\r\ng\r\no\r\nfound\r\n");
  Speak("SPA");
  Translator translator(env_, session_, GetParam().cache, GetParam().limits);
  EXPECT_EQ(translator.Translate("COD"), "found");
  EXPECT_EQ(ListNames(dir_.Path("R/locale")), "qorventa.lng");
}

// Texts worth looking up in `bytes`: the first runs between separators as
// they stand and without their quotes and leading spaces, and a few no file
// holds.
std::vector<std::string> CandidateTexts(const std::string& bytes) {
  std::vector<std::string> texts = {"", " ", "NONE"};
  size_t start = 0;
  while (start <= bytes.size() && texts.size() < 200) {
    size_t end = bytes.find_first_of(",\r\n\x1a", start);
    if (end == std::string::npos) end = bytes.size();
    std::string_view field(bytes.data() + start, end - start);
    texts.emplace_back(field);
    while (!field.empty() && (field.front() == ' ' || field.front() == '"')) field.remove_prefix(1);
    while (!field.empty() && field.back() == '"') field.remove_suffix(1);
    texts.emplace_back(field);
    start = end + 1;
  }
  return texts;
}

// Every way of keeping a file answers every text as reading the file anew
// does, over files of every shape the reading rules know.
TEST(LanguageIndexTest, AnswersAsTheScanOverEveryKindOfFile) {
  const std::string entries_past_a_chunk = [] {
    std::string text;
    for (int n = 0; text.size() < 70000; ++n) {
      text += "FILL" + std::to_string(n) + "\r\ng\r\no\r\ns\r\n";
    }
    return text + "PAST\r\npast g\r\npast o\r\npast s\r\n";
  }();
  const std::string long_catalan(3000, 'L');
  const struct {
    const char* what;
    std::string bytes;
  } files[] = {
      {"every reading rule", RulesFile()},
      {"empty", ""},
      {"lone last field", "A\r\ng\r\no\r\ns\r\nLAST"},
      {"lone last field and line end", "A\r\ng\r\no\r\ns\r\nLAST\r\n"},
      {"lone last quoted field", "A\r\ng\r\no\r\ns\r\n\"LAST"},
      {"cut entry", "CUT\r\ngal\r\n"},
      {"cut quoted entry", "CUT,\"gal"},
      {"unterminated quote",
       "OK\r\ng\r\no\r\ns\r\n\"OPEN\r\ng\r\no\r\ns\r\nNEXT\r\ng\r\no\r\ns\r\n"},
      {"no line ends", "A,a g,a o,a s,B,b g,b o,b s,A,x,y,z,C,c g"},
      {"bare line feeds", "A\ng\no\ns\nB\ng\no\ns\n"},
      {"bare carriage returns", "A\rg\ro\rs\rB\rbg\rbo\rbs\r"},
      {"duplicates", "D,1,1,1,D,2,2,2,E,3,3,3,D,4,4,4,E,5,5,5"},
      {"empty Catalan texts", ",,,,X,a,b,c,,e,e,e"},
      {"quoted empty and spaces", "\"\",q,q,q,  ,sp g,sp o,sp s,\" \",one,one,one"},
      {"Ctrl-Z in a quoted field", "\"A\x1a\",g,o,s\r\nB,g,o,s"},
      {"Ctrl-Z after a Catalan text", "A,g,o,s\r\nB\r\n\x1a,g,o,s"},
      {"NULs", std::string("\0,\0g,\0o,\0s\r\nN\0L,g,o,s\r\n\0\0", 26)},
      {"an entry longer than its first read",
       long_catalan + "\r\nlong g\r\n" + std::string(2000, 'o') + "\r\nlong s\r\nAFTER,g,o,s"},
      {"an entry past the first chunk", entries_past_a_chunk},
      // A byte order mark inside a UTF-8 file is a character of its text:
      // "\xEF\xBB\xBFA" is not "A".
      {"byte order marks inside",
       [] {
         std::string text = "\xEF\xBB\xBFZ,\xC3\x93,o,s\r\n";
         for (const char c : std::string("ABCDEFGH")) {
           const std::string letter(1, c);
           text += letter + ",g,o,plain\r\n\xEF\xBB\xBF" + letter + ",g,o,marked\r\n";
           text += "\xEF\xBB\xBF" + letter + letter + ",g,o,marked\r\n" + letter + letter +
                   ",g,o,plain\r\n";
         }
         return text;
       }()},
  };
  const LanguageIndexLimits limits[] = {{}, {0, 64}, {1, 1}, {3, 2}, {1000, 1}};
  TempDir dir;
  TestEnv env(dir.path());
  for (const auto& file : files) {
    WriteFileBytes(dir.Path("LOCALE/QORVENTA.LNG"), file.bytes);
    std::vector<std::string> texts = CandidateTexts(file.bytes);
    for (const std::string& text : {long_catalan, std::string("AFTER"), std::string("PAST")}) {
      texts.push_back(text);
    }
    for (const char* language : {"GLG", "OCI", "SPA"}) {
      SessionValues values;
      values.language_code = language;
      values.module_name = "QORVENTA";
      const Session session(values);
      Translator scanned(env, session, LanguageCache::kNone);
      Translator cached(env, session, LanguageCache::kKeep);
      std::vector<std::unique_ptr<Translator>> indexed;
      for (const LanguageIndexLimits& limit : limits) {
        indexed.push_back(std::make_unique<Translator>(env, session, LanguageCache::kIndex, limit));
      }
      for (const std::string& text : texts) {
        const std::string expected = scanned.Translate(text);
        EXPECT_EQ(cached.Translate(text), expected) << file.what << " " << language << " " << text;
        for (size_t i = 0; i < indexed.size(); ++i) {
          EXPECT_EQ(indexed[i]->Translate(text), expected)
              << file.what << " " << language << " " << text << " limits " << i;
        }
      }
    }
  }
}

// An Env that counts what is read from the files it opens.
class CountingEnv : public TestEnv {
 public:
  using TestEnv::TestEnv;

  std::unique_ptr<File> Open(std::string_view path, OpenMode mode) override {
    std::unique_ptr<File> file = TestEnv::Open(path, mode);
    if (file == nullptr || mode != OpenMode::kRead) return file;
    ++opens;
    return std::make_unique<CountingFile>(std::move(file), &bytes_read);
  }

  int opens = 0;
  int64_t bytes_read = 0;

 private:
  class CountingFile : public File {
   public:
    CountingFile(std::unique_ptr<File> file, int64_t* bytes_read)
        : file_(std::move(file)), bytes_read_(bytes_read) {}
    int64_t Read(char* buffer, size_t n) override { return Count(file_->Read(buffer, n)); }
    int64_t ReadAt(int64_t offset, char* buffer, size_t n) override {
      return Count(file_->ReadAt(offset, buffer, n));
    }
    bool Write(std::string_view data) override { return file_->Write(data); }
    bool WriteAt(int64_t offset, std::string_view data) override {
      return file_->WriteAt(offset, data);
    }
    int64_t Size() override { return file_->Size(); }
    bool Truncate(int64_t size) override { return file_->Truncate(size); }
    bool Sync() override { return file_->Sync(); }

   private:
    int64_t Count(int64_t got) {
      if (got > 0) *bytes_read_ += got;
      return got;
    }
    std::unique_ptr<File> file_;
    int64_t* bytes_read_;
  };
};

// A language file of 20 MiB (its first entry's Galician text a hole of NULs
// in a sparse file, so that the test puts no load on the disk) followed by
// `entries` small ones, whose Spanish texts begin with `spanish`.
void WriteLargeLanguageFile(const std::string& path, int entries, char spanish) {
  WriteFileBytes(path, "BIG\r\n");
  std::filesystem::resize_file(path, 5 + 20 * 1024 * 1024);
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << "\r\no\r\ns\r\n";
  for (int n = 0; n < entries; ++n) {
    out << "TEXT " << n << "\r\ng " << n << "\r\no " << n << "\r\n"
        << spanish << " " << n << "\r\n";
  }
}

TEST(LanguageCostTest, ALargeFileIsReadOnceForAllItsTexts) {
  TempDir dir;
  CountingEnv env(dir.path());
  const std::string path = dir.Path("LOCALE/QORVENTA.LNG");
  std::filesystem::create_directories(dir.Path("LOCALE"));
  constexpr int kTexts = 100;
  WriteLargeLanguageFile(path, kTexts, 's');
  const int64_t size = static_cast<int64_t>(std::filesystem::file_size(path));
  SessionValues values;
  values.language_code = "SPA";
  values.module_name = "QORVENTA";
  const Session session(values);
  Translator translator(env, session);
  for (int round = 0; round < 2; ++round) {
    for (int n = 0; n < kTexts; ++n) {
      const std::string text = "TEXT " + std::to_string(n);
      ASSERT_EQ(translator.Translate(text), "s " + std::to_string(n));
    }
    EXPECT_EQ(translator.Translate("NOT THERE"), "NOT THERE");
  }
  // One full read, then a few hundred bytes for each text.
  EXPECT_GE(env.bytes_read, size);
  EXPECT_LE(env.bytes_read, size + (2 * kTexts + 2) * 1024);
  EXPECT_LE(env.opens, 2);

  // Rewritten in place with the same size: read once more, and honoured.
  const auto written = std::filesystem::last_write_time(path);
  WriteLargeLanguageFile(path, kTexts, 'z');
  ASSERT_EQ(static_cast<int64_t>(std::filesystem::file_size(path)), size);
  std::filesystem::last_write_time(path, written + std::chrono::seconds(5));
  const int64_t before = env.bytes_read;
  for (int n = 0; n < kTexts; ++n) {
    const std::string text = "TEXT " + std::to_string(n);
    ASSERT_EQ(translator.Translate(text), "z " + std::to_string(n));
  }
  EXPECT_LE(env.bytes_read - before, size + kTexts * 1024);

  // An index that holds only the first half of the entries: each text the
  // index does not find costs one scan of the rest, not one per call.
  Translator part(env, session, LanguageCache::kKeep, {kTexts / 2, 64});
  const int64_t start = env.bytes_read;
  const char* beyond[] = {"TEXT 60", "TEXT 99", "NOT THERE"};
  for (int round = 0; round < 20; ++round) {
    for (const char* text : beyond) {
      const std::string asked = text;
      ASSERT_EQ(part.Translate(asked),
                asked == "NOT THERE" ? asked : "z " + asked.substr(std::string("TEXT ").size()));
    }
  }
  EXPECT_LE(env.bytes_read - start, size + 3 * (size / 2 + 1024));
}

// The shipped language files (the demo's, which zulinst installs) tell the
// smallest terminal in every language, by today's text.
TEST(DemoLanguageFileTest, TranslateTheSmallTerminalNotice) {
  TempDir dir;
  TestEnv env(dir.path());
  for (const char* module : {"QORVENTA", "ZULPRINT"}) {
    const std::string name = std::string(module) + ".LNG";
    WriteFileBytes(dir.Path("LOCALE/" + name),
                   ReadFileBytes(std::string(ZUL_DEMO_TEMPLATE) + "/NURI/LOCALE/" + name));
    for (const char* language : {"GLG", "OCI", "SPA"}) {
      SCOPED_TRACE(std::string(module) + " " + language);
      SessionValues values;
      values.language_code = language;
      values.module_name = module;
      const Session session(values);
      Translator translator(env, session);
      const std::string notice = translator.Translate(kTooSmallNotice);
      EXPECT_NE(notice, kTooSmallNotice);
      EXPECT_NE(notice.find(" 80 x 24. "), std::string::npos) << notice;
    }
  }
}

// The demo installation's language file holds every text of the report.
TEST(DemoLanguageFileTest, TranslatesTheReportTexts) {
  struct Case {
    const char* language;
    std::string catalan;
    std::string translated;
  };
  const Case cases[] = {
      {"SPA", "P\xb7GINA ", "P\xb5GINA "},
      {"SPA", "LLISTAT D'ADRECES D'HORITZONTAL", "LISTADO DE DIRECCIONES DE HORIZONTAL"},
      {"SPA",
       "ADRE\x80"
       "A",
       "DIRECCI\xe0N"},
      {"SPA", "PRESIDENT", "PRESIDENTE"},
      {"SPA", "COD", "C\xe0\x44"},  // CÓD
      {"SPA", "*** pis inexistent ***", "*** piso inexistente ***"},
      {"GLG", "P\xb7GINA ", "P\xb5XINA "},
      {"GLG",
       "ADRE\x80"
       "A",
       "ENDEREZO"},
      {"GLG", "LLISTAT D'ADRECES D'HORITZONTAL", "LISTAXE DE ENDEREZOS DE HORIZONTAL"},
      {"OCI", "P\xb7GINA ", "PAGINA "},
      {"OCI", "LLISTAT D'ADRECES D'HORITZONTAL", "LISTA D'ADRECES D'ORIZONTAU"},
      {"OCI", "*** pis inexistent ***", "*** apartament inexistent ***"},
  };
  TempDir dir;
  WriteFileBytes(dir.Path("LOCALE/QORVENTA.LNG"),
                 ReadFileBytes(std::string(ZUL_DEMO_TEMPLATE) + "/NURI/LOCALE/QORVENTA.LNG"));
  TestEnv env(dir.path());
  for (const Case& c : cases) {
    SessionValues values;
    values.language_code = c.language;
    values.module_name = "QORVENTA";
    const Session session(values);
    Translator translator(env, session);
    EXPECT_EQ(translator.Translate(c.catalan), c.translated) << c.language << " " << c.catalan;
  }
}

}  // namespace
}  // namespace zul
