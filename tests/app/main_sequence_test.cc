#include "app/main_sequence.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "config/settings.h"
#include "console/console.h"
#include "console/key_codes.h"
#include "platform/console/headless_backend.h"
#include "platform/os/test_env.h"
#include "tests/app/main_sequence_fixture.h"
#include "tests/support/sync_counting_env.h"
#include "tests/support/temp_dir.h"
#include "tools/zulprint/device.h"

namespace zul {
namespace {

using testing::MainSequenceTest;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

TEST_F(MainSequenceTest, ChainMenuBecomesTheMenuNameOfTheSession) {
  Install();
  screen_.Key(kKeyEsc);
  WriteFileBytes(dir_.Path("NURI/Nuri.ini"), "");
  WriteFileBytes(dir_.Path("T/Sessio.ini"),
                 "[Menu]\r\nNomMenu=BORELANE ; menu\r\nChnMenu=HORITZ\r\n\r\n[Terminal]\r\n");
  Session session;
  EXPECT_EQ(Run(&session), 0);
  EXPECT_EQ(ReadFileBytes(dir_.Path("T/Sessio.ini")),
            "[Menu]\r\nNomMenu=HORITZ\r\nChnMenu=HORITZ\r\n\r\n[Terminal]\r\n");
  EXPECT_EQ(session.MenuName(), "BORELANE ");  // the value read at start stays in memory
  EXPECT_EQ(session.ModuleName(), "QORVENTA");
  EXPECT_EQ(env_.CurrentDirectory(), dir_.path() + "/NURI/");
  EXPECT_FALSE(console_.CursorVisible());
  EXPECT_TRUE(ended_.empty());
  EXPECT_EQ(env_.StartedProcesses(), std::vector<std::vector<std::string>>{{"BIN\\ZULPRINT"}});
}

// Every start writes the session's menu name back. A session file that
// already holds it is not flushed again, so that nothing reaches the disk
// through the Env before the selection form; a first run's or a changed
// value is still flushed (the menu program relies on it), and the folder.
TEST_F(MainSequenceTest, OnlyAChangedMenuNameIsFlushedBeforeTheFirstForm) {
  struct Case {
    const char* name;
    std::string session_file;  // "<missing>": none yet
    size_t flushes;
  };
  const Case cases[] = {
      {"the name already there", "[Menu]\r\nNomMenu=HORITZ\r\nChnMenu=HORITZ\r\n", 0},
      {"another name", "[Menu]\r\nNomMenu=BORELANE\r\nChnMenu=HORITZ\r\n", 2},
      {"a first run", "<missing>", 2},
  };
  Install();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(dir_.Path("T/Sessio.ini").c_str());
    if (c.session_file != "<missing>") WriteFileBytes(dir_.Path("T/Sessio.ini"), c.session_file);
    env_.ForgetSyncs();
    std::vector<std::string> flushed;
    std::string shown;
    screen_.Then([&] {
      flushed = env_.Syncs();
      console_.Flush();
      shown = DumpScreenText(screen_.LastFrame());
    });
    screen_.Key(kKeyEsc);
    Session session;
    ASSERT_EQ(Run(&session), 0) << error_;
    ASSERT_NE(shown.find("NOMBRE DE C"), std::string::npos) << shown;
    if (c.session_file == "<missing>") {
      EXPECT_EQ(ReadFileBytes(dir_.Path("T/Sessio.ini")), "");  // no chained menu: no name
    } else {
      EXPECT_EQ(ReadFileBytes(dir_.Path("T/Sessio.ini")),
                "[Menu]\r\nNomMenu=HORITZ\r\nChnMenu=HORITZ\r\n");
    }
    ASSERT_EQ(flushed.size(), c.flushes) << (flushed.empty() ? "" : flushed.front());
    if (c.flushes == 2) {
      EXPECT_EQ(flushed[0].rfind("file " + dir_.path() + "/T/", 0), 0u) << flushed[0];
      EXPECT_EQ(flushed[1], "folder " + dir_.path() + "/T/");
    }
  }
}

TEST_F(MainSequenceTest, ADataFileThatCannotBeOpenedStopsAfterTheMessageWithExitCode3) {
  Install({"PropietH"});
  std::string shown;
  screen_.Pause(100);
  screen_.Then([&] {
    console_.Flush();
    shown = DumpScreenText(screen_.LastFrame());
  });
  screen_.Key(kKeyEnter);
  Session session;
  EXPECT_EQ(Run(&session), kExitListingFailed);
  EXPECT_EQ(ended_, std::vector<int>{kExitListingFailed});
  EXPECT_NE(shown.find("NO ES POT ACCEDIR AL FITXER "), std::string::npos) << shown;
  EXPECT_NE(shown.find("DADES\\PropietH (24)"), std::string::npos) << shown;
  EXPECT_TRUE(screen_.ScriptDone());
  EXPECT_FALSE(screen_.Overrun());
  EXPECT_TRUE(env_.StartedProcesses().empty()) << "the report is not run";
  EXPECT_FALSE(testing::FileExists(dir_.Path("T/zulprint.tmp")));
}

// A data file of the installation's that is missing, its dictionary entry
// there, is told by its name with status 12 and why, in the session's
// language, until a key; the program then ends with 3 and nothing is made
// in its place, nor printed.
TEST_F(MainSequenceTest, AMissingDataFileIsToldAndEndsWithExitCode3MakingNothing) {
  const struct {
    const char* gone;
    const char* language;
    std::vector<std::string> told;  // in this order on the screen
  } cases[] = {
      {"FinquesH",
       "CAT",
       {"NO ES POT ACCEDIR AL FITXER ", "/NURI/DADES\\FinquesH (12)",
        "EL FITXER NO EXISTEIX: RECUPEREU-LO O COMPROVEU LA SEVA CARPETA"}},
      {"PropietH",
       "SPA",
       {"NO SE PUEDE ACCEDER AL FICHERO ", "/NURI/DADES\\PropietH (12)",
        "EL FICHERO NO EXISTE: RECUP\xC3\x89RELO O COMPRUEBE SU CARPETA"}},
  };
  Install();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gone);
    WriteFileBytes(dir_.Path("T/NuriTerm.ini"),
                   std::string("[Sistema]\r\nIdioma=") + c.language + "\r\n");
    const std::string gone = dir_.Path("NURI/DADES/") + c.gone + ".dat";
    ASSERT_EQ(::rename(gone.c_str(), (gone + ".away").c_str()), 0);
    ended_.clear();
    std::string shown;
    screen_.Pause(100);
    screen_.Then([&] {
      console_.Flush();
      shown = DumpScreenText(screen_.LastFrame());
    });
    screen_.Key(kKeyEnter);
    Session session;
    EXPECT_EQ(Run(&session), kExitListingFailed);
    EXPECT_EQ(ended_, std::vector<int>{kExitListingFailed});
    size_t at = 0;
    for (const std::string& piece : c.told) {
      at = shown.find(piece, at);
      ASSERT_NE(at, std::string::npos) << piece << "\n" << shown;
    }
    EXPECT_TRUE(screen_.ScriptDone());
    EXPECT_FALSE(testing::FileExists(gone)) << "nothing is made in its place";
    EXPECT_TRUE(env_.StartedProcesses().empty()) << "the report is not run";
    EXPECT_FALSE(testing::FileExists(dir_.Path("T/zulprint.tmp")));
    ASSERT_EQ(::rename((gone + ".away").c_str(), gone.c_str()), 0);
  }
}

TEST_F(MainSequenceTest, WithoutChainMenuTheMenuNameKeyIsRemoved) {
  env_.SetEnv("ZULTMP", dir_.Path("T"));
  WriteFileBytes(dir_.Path("T/Sessio.ini"), "[Menu]\r\nNomMenu=BORELANE\r\nTitol=X\r\n");
  Session session;
  // No root: nothing is written, and the directory stays.
  EXPECT_EQ(Run(&session), kExitNoInstallation);
  EXPECT_EQ(ReadFileBytes(dir_.Path("T/Sessio.ini")), "[Menu]\r\nNomMenu=BORELANE\r\nTitol=X\r\n");
  EXPECT_EQ(env_.CurrentDirectory(), dir_.path());
  env_.SetEnv("ZULROOT", "ROOT\\");
  WriteFileBytes(dir_.Path("ROOT/Nuri.ini"), "");
  EXPECT_EQ(Run(&session), kExitBadFormFile) << error_;  // no forms here
  EXPECT_EQ(ReadFileBytes(dir_.Path("T/Sessio.ini")), "[Menu]\r\nTitol=X\r\n");
}

TEST_F(MainSequenceTest, WithoutWorkDirTheSessionFileIsWrittenInTheRoot) {
  env_.SetEnv("ZULROOT", "ROOT\\");
  // Read from the inherited directory at start, written in the root afterwards.
  WriteFileBytes(dir_.Path("Sessio.ini"), "[Menu]\r\nChnMenu=HORITZ\r\n");
  WriteFileBytes(dir_.Path("ROOT/Nuri.ini"), "");
  Session session;
  EXPECT_EQ(Run(&session), kExitBadFormFile);  // no forms here
  EXPECT_EQ(ReadFileBytes(dir_.Path("ROOT/Sessio.ini")), "[Menu]\r\nNomMenu=HORITZ\r\n");
  EXPECT_EQ(ReadFileBytes(dir_.Path("Sessio.ini")), "[Menu]\r\nChnMenu=HORITZ\r\n");
}

// The notice names 80 x 24 in the session's language; a language file made
// when it named 80 x 25 still speaks the language, with the size put right.
TEST_F(MainSequenceTest, TheSmallTerminalNoticeSpeaksTheSessionsLanguage) {
  env_.SetEnv("ZULROOT", dir_.path() + "/NURI/");
  env_.SetEnv("ZULTMP", dir_.path() + "/T");
  WriteFileBytes(dir_.Path("NURI/Nuri.ini"), "[Usuari]\r\nIdioma=SPA\r\n");
  const std::string earlier = "AMPLIEU EL TERMINAL FINS A 80 x 25. ARA T\x90";
  const std::string spanish =
      "AMPL\xD6"
      "E EL TERMINAL HASTA 80 x 24. AHORA TIENE";
  const struct {
    const char* what;
    std::string file;
    std::string notice;
  } cases[] = {
      {"today's entry", std::string(kTooSmallNotice) + "\r\nG\r\nO\r\n" + spanish + "\r\n",
       spanish},
      {"an earlier file",
       earlier + "\r\nG\r\nO\r\nAMPL\xD6"
                 "E EL TERMINAL HASTA 80 x 25. AHORA TIENE\r\n",
       spanish},
      {"both: today's wins",
       earlier + "\r\nG\r\nO\r\nVIEJO 80 x 25\r\n" + kTooSmallNotice + "\r\nG\r\nO\r\n" + spanish +
           "\r\n",
       spanish},
      {"an earlier translation without the size",
       earlier + "\r\nG\r\nO\r\nAMPL\xD6"
                 "E\r\n",
       kTooSmallNotice},
      {"no entry", "", kTooSmallNotice},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(dir_.Path("NURI/LOCALE/QORVENTA.LNG"), c.file);
    Session session;
    EXPECT_EQ(Run(&session), kExitBadFormFile);  // no forms here: the notice comes first
    EXPECT_EQ(screen_.TooSmallNotice(), c.notice);
  }
}

TEST_F(MainSequenceTest, AnUnwritableSessionFileDoesNotStopTheProgram) {
  env_.SetEnv("ZULROOT", "ROOT\\");
  WriteFileBytes(dir_.Path("ROOT/Nuri.ini"), "");
  env_.SetEnv("ZULTMP", "NOWHERE");
  Session session;
  EXPECT_EQ(Run(&session), kExitBadFormFile);  // no forms here
  EXPECT_FALSE(testing::FileExists(dir_.Path("NOWHERE")));
  EXPECT_EQ(env_.CurrentDirectory(), dir_.path() + "/ROOT/");
}

TEST_F(MainSequenceTest, TheCopiesTypedAndConfirmedGiveTheListing) {
  Install();
  std::string form;
  screen_.Then([&] {
    console_.Flush();
    form = DumpScreenText(screen_.LastFrame());
  });
  screen_.Type("2");
  screen_.Key(kKeyEnter);
  screen_.Key(kKeyEnter);  // the confirmation's first option, S
  Session session;
  EXPECT_EQ(Run(&session), 0) << error_;
  EXPECT_NE(form.find("NOMBRE DE C\xC3\x92PIES: 1"), std::string::npos) << form;
  EXPECT_TRUE(screen_.ScriptDone());
  EXPECT_FALSE(screen_.Overrun());
  const std::string file = ReadFileBytes(dir_.Path("T/zulprint.tmp"));
  size_t pages = 0;
  for (size_t at = file.find("PAGE 66 "); at != std::string::npos;
       at = file.find("PAGE 66 ", at + 1))
    ++pages;
  EXPECT_EQ(pages, 2u) << "two copies of one page";
  EXPECT_EQ(env_.StartedProcesses(), std::vector<std::vector<std::string>>{{"BIN\\ZULPRINT"}});
}

// Copies count only once the user has confirmed them: whatever was typed,
// leaving the selection form with Esc lists nothing. The print program is
// still started, with a print work file of no pages.
TEST_F(MainSequenceTest, OnlyConfirmedCopiesAreListed) {
  Install();
  const struct {
    const char* what;
    std::string keys;  // typed one by one
    size_t pages;
  } cases[] = {
      {"Esc at once", "\x1b", 0},
      {"3, Esc at the confirmation, Esc in the copies", "3\r\x1b\x1b", 0},
      {"3, refused with N, then Esc", "3\rN\x1b", 0},
      {"3, confirmed with S", "3\rS", 3},
      {"3, refused, then 2 confirmed", "3\rN2\rS", 2},
  };
  for (const auto& c : cases) {
    for (char key : c.keys) screen_.Key(static_cast<uint8_t>(key));
    Session session;
    EXPECT_EQ(Run(&session), 0) << c.what;
    EXPECT_TRUE(screen_.ScriptDone()) << c.what;
    const std::string file = ReadFileBytes(dir_.Path("T/zulprint.tmp"));
    size_t pages = 0;
    for (size_t at = file.find("PAGE 66 "); at != std::string::npos;
         at = file.find("PAGE 66 ", at + 1)) {
      ++pages;
    }
    EXPECT_EQ(pages, c.pages) << c.what;
    EXPECT_EQ(file.substr(0, 8), "DEVICE\r\n") << c.what;
  }
  EXPECT_FALSE(screen_.Overrun());
  EXPECT_EQ(env_.StartedProcesses().size(), std::size(cases)) << "every run hands its file over";
}

// The confirmation takes one key, the first letter of a choice in the
// session's language (O for ÒC in Aranese), in either case: the listing
// starts (or the copies come back) at once, with no Enter after it. Enter
// still takes the choice shown, which the arrows move.
TEST_F(MainSequenceTest, OneLetterAnswersTheConfirmationInEachLanguage) {
  Install();
  const struct {
    const char* language;
    std::string keys;  // typed one by one
    size_t pages;
  } cases[] = {
      {"CAT", "2\rs", 2},     {"CAT", "2\rN\x1b", 0}, {"SPA", "2\rS", 2},
      {"SPA", "2\rn3\rs", 3}, {"GLG", "2\rs", 2},     {"GLG", "2\rN\x1b", 0},
      {"OCI", "2\ro", 2},     {"OCI", "2\rO", 2},     {"OCI", "2\rn\x1b", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.keys);
    WriteFileBytes(dir_.Path("NURI/Nuri.ini"), std::string("[Usuari]\r\nIdioma=") + c.language);
    for (char key : c.keys) screen_.Key(static_cast<uint8_t>(key));
    Session session;
    EXPECT_EQ(Run(&session), 0);
    EXPECT_TRUE(screen_.ScriptDone());
    EXPECT_FALSE(screen_.Overrun());
    const std::string file = ReadFileBytes(dir_.Path("T/zulprint.tmp"));
    size_t pages = 0;
    for (size_t at = file.find("PAGE 66 "); at != std::string::npos;
         at = file.find("PAGE 66 ", at + 1)) {
      ++pages;
    }
    EXPECT_EQ(pages, c.pages);
  }
}

// Copies outside 1 to 99, or not a whole number, are refused with a message
// in the session's language that gives the range; after a key the copies
// field takes another number.
TEST_F(MainSequenceTest, CopiesOutOfRangeAreToldWithTheRangeInEachLanguage) {
  Install();
  const struct {
    const char* language;
    const char* typed;
    const char* message;  // UTF-8
  } cases[] = {
      {"CAT", "0", "NOMBRE DE C\xC3\x92PIES: CAL UN NOMBRE D'1 A 99"},
      {"SPA", "600", "N\xC3\x9AMERO DE COPIAS: HACE FALTA UN N\xC3\x9AMERO DE 1 A 99"},
      {"GLG", "13/", "N\xC3\x9AMERO DE COPIAS: FAI FALTA UN N\xC3\x9AMERO DE 1 A 99"},
      {"OCI", "600", "NOMBRE DE C\xC3\x92PIES: CAU UN NOMBRE D'1 A 99"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.typed);
    WriteFileBytes(dir_.Path("NURI/Nuri.ini"), std::string("[Usuari]\r\nIdioma=") + c.language);
    std::string told, after;
    screen_.Key(0x19);  // Ctrl+Y clears the field
    screen_.Type(c.typed);
    screen_.Key(kKeyEnter);
    screen_.Pause(500);
    screen_.Then([&] {
      console_.Flush();
      told = DumpScreenText(screen_.LastFrame());
    });
    screen_.Key(kKeyEnter);  // the message's key
    screen_.Then([&] {
      console_.Flush();
      after = DumpScreenText(screen_.LastFrame());
    });
    screen_.Key(0x19);
    screen_.Type("2");
    screen_.Key(kKeyEnter);
    screen_.Key(kKeyEnter);  // the confirmation's choice shown
    Session session;
    EXPECT_EQ(Run(&session), 0);
    EXPECT_TRUE(screen_.ScriptDone());
    EXPECT_FALSE(screen_.Overrun());
    EXPECT_NE(told.find(c.message), std::string::npos) << told;
    EXPECT_EQ(after.find(c.message), std::string::npos) << after;
    const std::string file = ReadFileBytes(dir_.Path("T/zulprint.tmp"));
    size_t pages = 0;
    for (size_t at = file.find("PAGE 66 "); at != std::string::npos;
         at = file.find("PAGE 66 ", at + 1)) {
      ++pages;
    }
    EXPECT_EQ(pages, 2u) << "the copies typed after the message";
  }
}

TEST_F(MainSequenceTest, APrintProgramThatCannotBeStartedIsToldUntilAKeyIsPressed) {
  Install();
  ::mkdir(dir_.Path("BIN").c_str(), 0777);
  ::mkdir(dir_.Path("BIN/DIR").c_str(), 0777);
  ::mkdir(dir_.Path("BIN/DIR/ZULPRINT").c_str(), 0777);
  WriteFileBytes(dir_.Path("BIN/ZULPRINT"), "#!/bin/sh\n");
  const struct {
    const char* what;
    const char* exe;  // nullptr: ZULEXE unset
    const char* language;
    const char* reason;  // UTF-8, as on the screen
  } cases[] = {
      {"ZULEXE unset", nullptr, "CAT", "ZULEXE NO EST\xC3\x80 DEFINIDA"},
      {"no program there", "MISSING/", "CAT", "EL PROGRAMA NO EXISTEIX"},
      {"a folder of that name", "BIN/DIR/", "CAT", "NO \xC3\x89S UN PROGRAMA"},
      {"the system's reason", "BIN/", "CAT", "injected failure"},
      {"in Spanish", "MISSING/", "SPA", "EL PROGRAMA NO EXISTE"},
  };
  for (const auto& c : cases) {
    if (c.exe == nullptr) {
      env_.UnsetEnv("ZULEXE");
    } else {
      env_.SetEnv("ZULEXE", dir_.path() + "/" + c.exe);
    }
    WriteFileBytes(dir_.Path("NURI/Nuri.ini"), std::string("[Usuari]\r\nIdioma=") + c.language);
    env_.FailOperation(EnvOp::kRunProcess, 1);
    std::string shown;
    screen_.Key(kKeyEnter);  // one copy
    screen_.Key(kKeyEnter);  // S
    screen_.Pause(100);
    screen_.Then([&] {
      console_.Flush();
      shown = DumpScreenText(screen_.LastFrame());
    });
    screen_.Key(kKeyEnter);  // the message's key
    Session session;
    EXPECT_EQ(Run(&session), kExitListingFailed) << c.what;
    EXPECT_TRUE(screen_.ScriptDone()) << c.what << ": the message waits for a key";
    EXPECT_NE(shown.find(c.language == std::string("SPA")
                             ? "NO SE PUEDE INICIAR EL PROGRAMA DE IMPRESI\xC3\x93N"
                             : "NO ES POT ENGEGAR EL PROGRAMA D'IMPRESSI\xC3\x93"),
              std::string::npos)
        << c.what << "\n"
        << shown;
    EXPECT_NE(shown.find("ZULPRINT"), std::string::npos) << c.what << "\n" << shown;
    EXPECT_NE(shown.find(c.reason), std::string::npos) << c.what << "\n" << shown;
  }
  EXPECT_FALSE(screen_.Overrun());
  EXPECT_TRUE(ended_.empty());
}

// A run without a terminal refuses the device the print program could
// only show on one, the preview, as the print program reads the device
// text, before it opens or writes anything; every other device is taken.
TEST_F(MainSequenceTest, ABatchRunRefusesThePreviewBeforeAnythingIsOpened) {
  const char* devices[] = {"",     "PANTALLA",    "pantalla", " SCREEN ", "CON:",   "con",    "PRN",
                           "LPT1", "LLISTAT.TXT", "CON.TXT",  "A.PDF",    "/tmp/x", "Oficina"};
  for (const char* device : devices) {
    SCOPED_TRACE(device);
    EXPECT_EQ(IsPreviewDevice(device),
              print::MapDevice(device).kind == print::Device::Kind::kScreen);
  }
  Install();
  WriteFileBytes(dir_.Path("T/NuriTerm.ini"), "[Sistema]\r\nSortida=PANTALLA\r\n");
  std::vector<std::string> told;
  BatchRun batch;
  batch.copies = 1;
  batch.tell = [&](const std::string& line) { told.push_back(line); };
  Session session;
  EXPECT_EQ(RunMainSequence(env_, console_, &session, &error_, nullptr, nullptr, nullptr, &batch),
            kExitNoInstallation);
  EXPECT_NE(error_.find("NuriTerm.ini) is the preview, which needs a terminal"), std::string::npos)
      << error_;
  EXPECT_TRUE(told.empty());
  EXPECT_FALSE(testing::FileExists(dir_.Path("T/Mivel.dat")));
  EXPECT_FALSE(testing::FileExists(dir_.Path("T/Sessio.ini")));
  EXPECT_TRUE(env_.StartedProcesses().empty());
}

// A form-definition file cut down to its first form.
std::string FirstFormOnly(const std::string& file) {
  std::string one = file.substr(0, file.find("' Form 2"));
  return one.replace(one.find("\r\n2,1\r\n"), 7, "\r\n1,1\r\n");
}

TEST_F(MainSequenceTest, AFormFileThatCannotBeUsedStopsBeforeAnythingIsShown) {
  Install();
  const std::string sound = ReadFileBytes(dir_.Path("NURI/FORMS/QORVENTA.QFM"));
  const struct {
    const char* what;
    std::string file;  // "" removes it
    std::string error;
  } cases[] = {
      {"missing", "", "/NURI/FORMS/QORVENTA.QFM: "},
      {"malformed", "2,1\r\n\"d,1b\",1,0,9,20,13,60\r\n2,4,\"N:\",tres,0,0,0,1,0,\"\"\r\n",
       "/NURI/FORMS/QORVENTA.QFM, line 3: "},
      // What the file holds is shown, never sent: an OSC 52 sequence would
      // set the clipboard of whoever merely starts the program.
      {"an escape sequence in a value",
       "2,1\r\n\"d,1b\",1,0,9,20,13,60\r\n2,4,\"N:\",\x1B]52;c;cm0gLXJmIH4=\a,0,0,0,1,0,\"\"\r\n",
       "/NURI/FORMS/QORVENTA.QFM, line 3: form 1, field 1: length must be a number, found "
       "\"^[]52;c;cm0gLXJmIH4=^G\""},
      {"without the confirmation", FirstFormOnly(sound),
       "/NURI/FORMS/QORVENTA.QFM: the module needs form 1 with the number of copies"},
  };
  for (const auto& c : cases) {
    if (c.file.empty()) {
      ::unlink(dir_.Path("NURI/FORMS/QORVENTA.QFM").c_str());
    } else {
      WriteFileBytes(dir_.Path("NURI/FORMS/QORVENTA.QFM"), c.file);
    }
    error_.clear();
    Session session;
    EXPECT_EQ(Run(&session), kExitBadFormFile) << c.what;
    EXPECT_NE(error_.find(c.error), std::string::npos) << c.what << ": " << error_;
    EXPECT_EQ(std::count_if(error_.begin(), error_.end(),
                            [](char ch) { return static_cast<unsigned char>(ch) < 0x20; }),
              0)
        << "one line, no control character: " << error_;
    console_.Flush();
    EXPECT_EQ(DumpScreenText(screen_.LastFrame()).find_first_not_of(" \n"), std::string::npos)
        << c.what << ": nothing is shown";
  }
  EXPECT_TRUE(env_.StartedProcesses().empty());
  EXPECT_FALSE(testing::FileExists(dir_.Path("T/Mivel.dat"))) << "no data file is opened";
}

}  // namespace
}  // namespace zul
