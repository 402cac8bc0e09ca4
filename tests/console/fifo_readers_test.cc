// A FIFO at the name of every file a program reads as settings, forms,
// language, help, calculator state or screen log: where another user may
// put one, a reader that waited for a writer would hold the program for as
// long as that user liked. Each reader must go on at once, taking the FIFO
// for a file it cannot read, and leave it where it is.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calc/calculator_state.h"
#include "config/language.h"
#include "config/settings.h"
#include "console/help_viewer.h"
#include "console/key_codes.h"
#include "forms/form_definition.h"
#include "forms/form_tables.h"
#include "platform/terminal/screen_log.h"
#include "tests/support/console_harness.h"

namespace zul {
namespace {

using testing::ConsoleHarness;

struct ReaderCase {
  const char* name;
  const char* fifo;  // where the FIFO is put, under the harness's folder
  // Reads through the program's own reader; checks what it made of it.
  std::function<void(ConsoleHarness&)> read;
};

TEST(SpecialFilesTest, AFifoAtAFileReadNeverHoldsTheReader) {
  const ReaderCase cases[] = {
      {"settings read", "Nuri.ini",
       [](ConsoleHarness& h) { EXPECT_EQ(ReadSetting(h.env, "Nuri.ini", "Empresa", "Nom"), ""); }},
      {"settings written", "Nuri.ini",
       [](ConsoleHarness& h) {
         EXPECT_EQ(WriteSetting(h.env, "Nuri.ini", "Empresa", "Nom", "Alba"),
                   SettingsStatus::kCannotRead);
       }},
      {"settings encoding told", "Nuri.ini",
       [](ConsoleHarness& h) {
         TextFileReport report;
         EXPECT_EQ(InspectTextFile(h.env, "Nuri.ini", &report), SettingsStatus::kCannotRead);
       }},
      {"settings converted", "Nuri.ini",
       [](ConsoleHarness& h) {
         TextFileReport report;
         EXPECT_EQ(ConvertTextFile(h.env, "Nuri.ini", &report), SettingsStatus::kCannotRead);
       }},
      {"form definition", "FORMS/QORVENTA.QFM",
       [](ConsoleHarness& h) {
         FormTables tables;
         std::vector<FormDefinitionError> errors;
         EXPECT_FALSE(ReadFormDefinitionFile(
             h.env, "FORMS\\QORVENTA.QFM", [](std::string_view text) { return std::string(text); },
             &tables, &errors));
         ASSERT_EQ(errors.size(), 1u);
         EXPECT_NE(errors[0].message.find("not a regular file"), std::string::npos)
             << errors[0].message;
       }},
      {"language", "LOCALE/QORVENTA.LNG",
       [](ConsoleHarness& h) {
         SessionValues values;
         values.language_code = "SPA";
         values.module_name = "QORVENTA";
         const Session session(values);
         Translator translator(h.env, session);
         EXPECT_EQ(translator.Translate("PRESIDENT"), "PRESIDENT");
       }},
      {"help", "AJUDA/TOPIC.HLP",
       [](ConsoleHarness& h) {
         std::string shown;
         h.input.Then([&] { shown = h.Screen(); });
         h.input.Key(kKeyEsc);
         ShowHelp(h.ui, "TOPIC");
         EXPECT_NE(shown.find("NO HI HA AJUDA PER A AQUEST TEMA"), std::string::npos) << shown;
       }},
      {"calculator state", "ZULCALC.TMP",
       [](ConsoleHarness& h) {
         EXPECT_EQ(LoadCalculatorState(h.env, "ZULCALC.TMP"), CalculatorState());
       }},
      {"screen log", "screens.log",
       [](ConsoleHarness& h) {
         h.env.SetEnv(kScreenLogVariable, "screens.log");
         std::string error;
         EXPECT_EQ(OpenScreenLog(h.env, &error), nullptr);
         EXPECT_NE(error, "");
       }},
  };
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleHarness h;
    const std::string fifo = h.dir.Path(c.fifo);
    std::filesystem::create_directories(std::filesystem::path(fifo).parent_path());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    std::future<void> reading = std::async(std::launch::async, [&] { c.read(h); });
    if (reading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << "the reader waits on the FIFO";
      // A writer that comes and goes lets a held reader go on, so that the
      // test itself ends.
      for (int i = 0;
           i < 50 && reading.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready;
           ++i) {
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
      }
    }
    reading.get();
    struct stat st;
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
  }
}

}  // namespace
}  // namespace zul
