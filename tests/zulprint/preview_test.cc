#include "tools/zulprint/preview.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "config/language.h"
#include "console/key_codes.h"
#include "tests/support/console_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/zulprint/listing_fixture.h"
#include "tools/zulprint/print_run.h"

namespace zul::print {
namespace {

using testing::AddressListing;
using testing::ConsoleHarness;
using testing::WriteFileBytes;

// A harness whose session speaks `language`, with the installation's
// ZULPRINT.LNG under its root, and a document of `communities` lines.
class PreviewFixture {
 public:
  PreviewFixture(const std::string& language, int64_t communities)
      : h([&](SessionValues& v) {
          v.language_code = language;
          v.root_dir = v.work_dir;
          v.module_name = "ZULPRINT";
        }) {
    std::filesystem::create_directory(h.dir.Path("LOCALE"));
    std::filesystem::copy_file(ZUL_SOURCE_DIR "/demo/template/NURI/LOCALE/ZULPRINT.LNG",
                               h.dir.Path("LOCALE/ZULPRINT.LNG"));
    WriteFileBytes(h.dir.Path("zulprint.tmp"), AddressListing("", communities));
    std::string error;
    EXPECT_TRUE(document.Open(h.env, "zulprint.tmp", &error)) << error;
    context.ui = &h.ui;
    context.printers = {"/usr/bin/lp", "/usr/bin/lpstat"};
  }

  ConsoleHarness h;
  Translator translator{h.env, h.session};
  PrintContext context{h.env, h.session, translator};
  PrintDocument document;
};

TEST(PreviewTest, PagesSearchGoToAndColumnsPastEighty) {
  PreviewFixture f("CAT", 124 * 55);
  std::string page1, page2, found, page123, right, after_leave;
  auto& in = f.h.input;
  in.Then([&] { page1 = f.h.Screen(); });
  in.Key(kKeyPgDn);
  in.Then([&] { page2 = f.h.Screen(); });
  in.Type("/esglesia, 1001");
  in.Key(kKeyEnter);
  in.Then([&] { found = f.h.Screen(); });
  in.Type("123g");
  in.Then([&] { page123 = f.h.Screen(); });
  in.Key(kKeyRight);
  in.Then([&] { right = f.h.Row(1) + "\n" + f.h.Row(25); });
  in.Key(kKeyEsc);
  RunPreview(f.context, f.document);
  EXPECT_TRUE(in.ScriptDone());
  EXPECT_FALSE(in.Overrun());

  // Page 1 at once, before the rest of the file has been read.
  EXPECT_NE(page1.find("FINQUES DEMO, S.L."), std::string::npos) << page1;
  EXPECT_NE(page1.find("LLISTAT D'ADRECES D'HORITZONTAL"), std::string::npos);
  EXPECT_NE(page1.find("PLAÇA DE L'ÀNGEL, 3"), std::string::npos);
  EXPECT_NE(page1.find(" PÀGINA 1 "), std::string::npos);
  EXPECT_NE(page2.find("AVINGUDA DIAGONAL, 61"), std::string::npos) << page2;
  EXPECT_NE(page2.find(" PÀGINA 2 "), std::string::npos);
  // Community 1001 is on page 19 (55 a page); accents and case do not matter.
  EXPECT_NE(found.find(" PÀGINA 19 "), std::string::npos) << found;
  EXPECT_NE(found.find("CARRER DE L'ESGLÉSIA, 1001"), std::string::npos);
  EXPECT_NE(page123.find(" PÀGINA 123 "), std::string::npos) << page123;
  // The listing is 95 columns wide: Right shows columns 17 to 96.
  EXPECT_EQ(right.substr(0, right.find('\n')), "L." + std::string(66, ' ') + "PÀGINA  123");
  EXPECT_NE(right.find("COLUMNA 17"), std::string::npos) << right;
  // Leaving clears the screen.
  EXPECT_EQ(f.h.Row(1), "");
}

TEST(PreviewTest, TheFoundTextIsShownInReverse) {
  PreviewFixture f("CAT", 60);
  auto& in = f.h.input;
  uint8_t found_attr = 0, plain_attr = 0;
  in.Type("/pis inexistent");
  in.Key(kKeyEnter);
  in.Then([&] {
    found_attr = f.h.Attr(7, 51);  // "pis" in the president's column, line 7
    plain_attr = f.h.Attr(7, 1);
  });
  in.Type("/NO SUCH TEXT");
  in.Key(kKeyEnter);
  in.Then([&] { EXPECT_NE(f.h.Row(25).find("NO TROBAT: NO SUCH TEXT"), std::string::npos); });
  in.Key('q');
  RunPreview(f.context, f.document);
  EXPECT_NE(found_attr, plain_attr);
  EXPECT_EQ(f.h.input.Beeps(), 1);
}

TEST(PreviewTest, SpanishSessionAndAPrinterThatDoesNotExist) {
  PreviewFixture f("SPA", 60);
  f.h.env.SetOutputProcessHandler([](const std::vector<std::string>& argv, std::string* output) {
    if (argv[0] == "/usr/bin/lpstat") return 1;
    *output = "lp: Error - The printer or class does not exist.\n";
    return 1;
  });
  std::string status, prompt, message, after;
  auto& in = f.h.input;
  // While no key waits, the preview reads on and learns the page count.
  in.Pause(100);
  in.Then([&] { status = f.h.Row(25); });
  in.Key('p');
  in.Key(kKeyBackspace);
  in.Key(kKeyBackspace);
  in.Key(kKeyBackspace);
  in.Type("NOHAY");
  in.Then([&] { prompt = f.h.Row(25); });
  in.Key(kKeyEnter);
  in.Then([&] { message = f.h.Screen(); });
  in.Key(kKeyEnter);  // the message's key
  in.Then([&] { after = f.h.Screen(); });
  in.Key(kKeyF10);
  RunPreview(f.context, f.document);
  EXPECT_TRUE(in.ScriptDone());

  EXPECT_NE(status.find(" PÁGINA 1 DE 2  LÍNEA 1  COLUMNA 1"), std::string::npos) << status;
  EXPECT_NE(status.find("F1 AYUDA"), std::string::npos) << status;
  EXPECT_EQ(prompt, "IMPRIMIR EN: NOHAY");
  EXPECT_NE(message.find("NO SE HA PODIDO IMPRIMIR EN NOHAY: lp: Error - The printer or class"),
            std::string::npos)
      << message;
  EXPECT_EQ(after.find("NO SE HA PODIDO"), std::string::npos) << after;
  // lp had its argument list, the queue as one argument.
  const auto& started = f.h.env.StartedProcesses();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0][0], "/usr/bin/lp");
  EXPECT_EQ(started[0][1], "-d");
  EXPECT_EQ(started[0][2], "NOHAY");
  // The job's file is gone.
  EXPECT_FALSE(testing::FileExists(f.h.dir.Path("zulprjob.tmp")));
}

// Saving over an earlier PDF asks first, in the session's language, and N
// keeps the file as it was.
TEST(PreviewTest, SavingOverAnEarlierPdfAsksInTheSessionsLanguage) {
  const std::vector<std::pair<std::string, std::string>> questions = {
      {"CAT", "JA EXISTEIX. EL SUBSTITUEIXO? (S/N)"},
      {"SPA", "YA EXISTE. \xC2\xBFSUSTITUIRLO? (S/N)"},
      {"GLG", "XA EXISTE. SUBSTITU\xC3\x8DLO? (S/N)"},
      {"OCI",
       "JA EXIST\xC3\x8DS. REMPLA\xC3\x87"
       "AR-LO? (S/N)"},
  };
  for (const auto& [language, question] : questions) {
    SCOPED_TRACE(language);
    PreviewFixture f(language, 60);
    const std::string earlier = "%PDF-1.5\n% an earlier listing\n";
    WriteFileBytes(f.h.dir.Path("zulprint.pdf"), earlier);
    std::string asked;
    auto& in = f.h.input;
    in.Key('s');
    in.Key(kKeyEnter);  // the proposed name, the work directory's zulprint.pdf
    in.Then([&] { asked = f.h.Row(25); });
    in.Key('n');
    in.Key('q');
    RunPreview(f.context, f.document);
    EXPECT_TRUE(in.ScriptDone());
    EXPECT_EQ(asked, f.h.dir.Path("zulprint.pdf") + ": " + question) << asked;
    EXPECT_TRUE(testing::ReadFileBytes(f.h.dir.Path("zulprint.pdf")) == earlier);
  }
}

}  // namespace
}  // namespace zul::print
