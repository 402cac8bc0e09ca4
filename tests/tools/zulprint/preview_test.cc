#include "tools/zulprint/preview.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/language.h"
#include "console/key_codes.h"
#include "core/cp850.h"
#include "tests/support/console_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/zulprint/listing_fixture.h"
#include "tools/zulprint/preview_pager.h"
#include "tools/zulprint/print_run.h"

namespace zul::print {
namespace {

using testing::AddressListing;
using testing::ConsoleHarness;
using testing::WriteFileBytes;

// One row of what the terminal shows, as UTF-8, trailing blanks cut.
std::string FreeRow(const FreeFrame& frame, int row) {
  std::string out;
  if (row < 1 || row > frame.rows) return out;
  for (int c = 1; c <= frame.columns; ++c)
    AppendUtf8(Cp850GlyphToUnicode(frame.At(row, c).ch), &out);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string FreeText(const FreeFrame& frame) {
  std::string out;
  for (int r = 1; r <= frame.rows; ++r) out += FreeRow(frame, r) + "\n";
  return out;
}

// The text of the row holding the found text (in the status line's
// colours) above the status line; "" when no row does.
std::string HighlightedRow(const FreeFrame& frame) {
  if (frame.rows < 2 || frame.columns < 1) return "";
  const uint8_t reverse = frame.At(frame.rows, 1).attr;
  for (int r = 1; r < frame.rows; ++r) {
    for (int c = 1; c <= frame.columns; ++c) {
      if (frame.At(r, c).attr == reverse) return FreeRow(frame, r);
    }
  }
  return "";
}

// A rule of `columns` cells, as UTF-8.
std::string Rule(int columns) {
  std::string rule;
  for (int i = 0; i < columns; ++i) rule += "\xE2\x94\x80";
  return rule;
}

// "page/line" as the status line gives them.
std::string StatusPlace(const std::string& status) {
  std::smatch m;
  if (!std::regex_search(status, m, std::regex(" P\xC3\x80GINA (\\d+).*L\xC3\x8DNIA (\\d+) "))) {
    return "? " + status;
  }
  return m[1].str() + "/" + m[2].str();
}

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

  // What the terminal shows, and its status line.
  const FreeFrame& Frame() { return h.input.LastFreeFrame(); }
  std::string Shown() { return FreeText(Frame()); }
  std::string Status() { return FreeRow(Frame(), Frame().rows); }

  ConsoleHarness h;
  Translator translator{h.env, h.session};
  PrintContext context{h.env, h.session, translator};
  PrintDocument document;
};

TEST(PreviewTest, PagesSearchGoToAndColumnsPastEighty) {
  PreviewFixture f("CAT", 124 * 55);
  std::string page1, page2, found, page123, right, after_leave;
  auto& in = f.h.input;
  in.Then([&] { page1 = f.Shown(); });
  in.Key(']');
  in.Then([&] { page2 = f.Shown(); });
  in.Type("/esglesia, 1001");
  in.Key(kKeyEnter);
  in.Then([&] { found = f.Shown(); });
  in.Type("123g");
  in.Then([&] { page123 = f.Shown(); });
  in.Key(kKeyRight);
  in.Then([&] { right = FreeRow(f.Frame(), 1) + "\n" + f.Status(); });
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
    ASSERT_GE(f.Frame().rows, 7);
    ASSERT_GE(f.Frame().columns, 51);
    found_attr = f.Frame().At(7, 51).attr;  // "pis" in the president's column, line 7
    plain_attr = f.Frame().At(7, 1).attr;
  });
  in.Type("/NO SUCH TEXT");
  in.Key(kKeyEnter);
  in.Then([&] { EXPECT_NE(f.Status().find("NO TROBAT: NO SUCH TEXT"), std::string::npos); });
  in.Key('q');
  RunPreview(f.context, f.document);
  EXPECT_NE(found_attr, plain_attr);
  EXPECT_EQ(f.h.input.Beeps(), 1);
}

// A queue lpstat knows, whose printer lp then refuses.
TEST(PreviewTest, SpanishSessionAndAPrinterThatDoesNotExist) {
  PreviewFixture f("SPA", 60);
  f.h.env.SetOutputProcessHandler([](const std::vector<std::string>& argv, std::string* output) {
    if (argv[0] == "/usr/bin/lpstat") return argv[1] == "-p" ? 0 : 1;
    *output = "lp: Error - The printer or class does not exist.\n";
    return 1;
  });
  std::string status, prompt, message, after;
  auto& in = f.h.input;
  // While no key waits, the preview reads on and learns the page count.
  in.Pause(100);
  in.Then([&] { status = f.Status(); });
  in.Key('p');
  in.Key(kKeyBackspace);
  in.Key(kKeyBackspace);
  in.Key(kKeyBackspace);
  in.Type("NOHAY");
  in.Then([&] { prompt = f.Status(); });
  in.Key(kKeyEnter);
  in.Then([&] { message = f.h.Screen(); });
  in.Key(kKeyEnter);  // the message's key
  in.Then([&] { after = f.Shown(); });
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
  // lpstat was asked for the queue, and lp had its argument list, the
  // queue as one argument.
  const auto& started = f.h.env.StartedProcesses();
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0], (std::vector<std::string>{"/usr/bin/lpstat", "-p", "NOHAY"}));
  EXPECT_EQ(started[1][0], "/usr/bin/lp");
  EXPECT_EQ(started[1][1], "-d");
  EXPECT_EQ(started[1][2], "NOHAY");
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
    in.Then([&] { asked = f.Status(); });
    in.Key('n');
    in.Key('q');
    RunPreview(f.context, f.document);
    EXPECT_TRUE(in.ScriptDone());
    EXPECT_EQ(asked, f.h.dir.Path("zulprint.pdf") + ": " + question) << asked;
    EXPECT_TRUE(testing::ReadFileBytes(f.h.dir.Path("zulprint.pdf")) == earlier);
  }
}

// The name prompts edit as a shell's command line does: the offered name
// stands selected, so that the first character typed replaces it, while a
// key that moves the cursor keeps it to be edited; a name without an
// extension gets the output's own.
TEST(PreviewTest, TheNamePromptsEditAsAShellDoes) {
  constexpr uint16_t kCtrlU = 0x15, kCtrlW = 0x17;
  struct Case {
    const char* what;
    int prompt;                  // 's' (the offered zulprint.pdf) or 'p' (PRN)
    std::vector<uint16_t> keys;  // then `typed`
    std::string typed;
    std::string line;   // the prompt's answer as shown, the work folder as "DIR/"
    std::string saved;  // the file made in the work folder
  };
  const std::vector<Case> cases = {
      {"typing replaces the offered name", 's', {}, "nou", "nou", "nou.pdf"},
      {"Backspace empties the offered name", 's', {kKeyBackspace}, "a", "a", "a.pdf"},
      {"Delete empties it too", 's', {kKeyDel}, "b.pdf", "b.pdf", "b.pdf"},
      {"End, then Backspace edits it",
       's',
       {kKeyEnd, kKeyBackspace, kKeyBackspace, kKeyBackspace, kKeyBackspace, kKeyBackspace,
        kKeyBackspace, kKeyBackspace, kKeyBackspace, kKeyBackspace, kKeyBackspace, kKeyBackspace,
        kKeyBackspace},
       "llistat",
       "DIR/llistat",
       "llistat.pdf"},
      {"Left edits it in the middle",
       's',
       {kKeyLeft, kKeyLeft, kKeyLeft, kKeyLeft},
       "2",
       "DIR/zulprint2.pdf",
       "zulprint2.pdf"},
      {"Home, then End: typing goes at the end",
       's',
       {kKeyHome, kKeyEnd},
       ".bak",
       "DIR/zulprint.pdf.bak",
       "zulprint.pdf.bak"},
      {"Ctrl+U empties the line", 's', {kKeyEnd, kCtrlU}, "informe", "informe", "informe.pdf"},
      {"Ctrl+W deletes the name before the cursor, then its folder",
       's',
       {kKeyEnd, kCtrlW, kCtrlW},
       "FOLDER/c",
       "DIR/c",
       "c.pdf"},
      {"Ctrl+W keeps the folder", 's', {kCtrlW}, "resum", "DIR/resum", "resum.pdf"},
      {"a new text file gets .txt", 'p', {}, "./sortida", "./sortida", "sortida.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PreviewFixture f("CAT", 60);
    const std::string dir = f.h.dir.path() + "/";
    f.context.output_folder = f.h.dir.path();
    // FOLDER: the work folder's own name.
    std::string typed = c.typed;
    if (typed.rfind("FOLDER/", 0) == 0) {
      typed.replace(0, 6, std::filesystem::path(f.h.dir.path()).filename().string());
    }
    std::string line;
    auto& in = f.h.input;
    in.Key(static_cast<uint16_t>(c.prompt));
    for (const uint16_t key : c.keys) in.Key(key);
    in.Type(typed);
    in.Then([&] { line = f.Status(); });
    in.Key(kKeyEnter);
    in.Key(kKeyEnter);  // the message's key
    in.Key('q');
    RunPreview(f.context, f.document);
    EXPECT_TRUE(in.ScriptDone());
    const std::string label = c.prompt == 's' ? "DESA COM A PDF: " : "IMPRIMEIX A: ";
    std::string shown = c.line;
    if (shown.rfind("DIR/", 0) == 0) shown.replace(0, 4, dir);
    EXPECT_EQ(line, label + shown);
    std::vector<std::string> made;
    for (const auto& entry : std::filesystem::directory_iterator(f.h.dir.path())) {
      const std::string name = entry.path().filename().string();
      if (name != "zulprint.tmp" && name != "LOCALE" && name != "zulprint.reg")
        made.push_back(name);
    }
    EXPECT_EQ(made, std::vector<std::string>{c.saved});
  }
}

// A bare name at the print prompt is a file in the work folder, as the
// user's guide says, unless it names one of the system's printer queues
// (lpstat -p knows OFICINA here); a name with blanks is no queue at all.
TEST(PreviewTest, ABareNameAtThePrintPromptIsAFileUnlessItIsAQueue) {
  struct Case {
    const char* typed;
    const char* file;   // made in the work folder; "" none
    const char* queue;  // lp's -d; "" not printed
  } const cases[] = {
      {"llistat", "llistat.txt", ""},
      {"el meu llistat", "el meu llistat.txt", ""},
      {"OFICINA", "", "OFICINA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    PreviewFixture f("CAT", 60);
    f.context.output_folder = f.h.dir.path();
    f.h.env.SetOutputProcessHandler([](const std::vector<std::string>& argv, std::string*) {
      if (argv[0] == "/usr/bin/lpstat") return argv.size() == 3 && argv[2] == "OFICINA" ? 0 : 1;
      return 0;  // lp takes the job
    });
    std::string message;
    auto& in = f.h.input;
    in.Key('p');
    in.Key(kKeyBackspace);  // the proposed PRN, selected, goes whole
    in.Type(c.typed);
    in.Key(kKeyEnter);
    in.Then([&] { message = f.h.Screen(); });
    in.Key(kKeyEnter);  // the message's key
    in.Key('q');
    RunPreview(f.context, f.document);
    EXPECT_TRUE(in.ScriptDone());
    std::vector<std::string> printed;
    for (const std::vector<std::string>& argv : f.h.env.StartedProcesses()) {
      if (argv[0] == "/usr/bin/lp") printed.push_back(argv[2]);
    }
    if (*c.file != '\0') {
      EXPECT_NE(message.find("2 P\xC3\x80GINES DESADES A " + f.h.dir.Path(c.file)),
                std::string::npos)
          << message;
      EXPECT_EQ(testing::ReadFileBytes(f.h.dir.Path(c.file)).substr(0, 18), "FINQUES DEMO, S.L.");
      EXPECT_TRUE(printed.empty());
    } else {
      EXPECT_NE(message.find("2 P\xC3\x80GINES ENVIADES A " + std::string(c.queue)),
                std::string::npos)
          << message;
      EXPECT_EQ(printed, std::vector<std::string>{c.queue});
      EXPECT_FALSE(testing::FileExists(f.h.dir.Path(std::string(c.queue) + ".txt")));
    }
  }
}

// A terminal in a web browser never gets the keys the browser keeps for
// itself (F1, F3, F10, Ctrl+W, Ctrl+N): each action of the preview on such
// a key has a second key, which does the same. Each pair of scripts, the
// taken key's and the second key's, must leave the same screen and files.
TEST(PreviewTest, EveryKeyABrowserTakesHasASecondKeyThatDoesTheSame) {
  using Script = std::vector<InputEvent>;
  const InputEvent f1 = InputEvent::Key(kKeyF1), alt_h = InputEvent::Key(kKeyAltH, kModAlt),
                   h = InputEvent::Key('h'), q = InputEvent::Key('q'),
                   esc = InputEvent::Key(kKeyEsc), f3 = InputEvent::Key(kKeyF3),
                   f10 = InputEvent::Key(kKeyF10), enter = InputEvent::Key(kKeyEnter),
                   j = InputEvent::Key('j'), ctrl_n = InputEvent::Key(0x0E, kModCtrl),
                   save = InputEvent::Key('s'), end = InputEvent::Key(kKeyEnd),
                   ctrl_w = InputEvent::Key(0x17, kModCtrl),
                   alt_backspace = InputEvent::Key(kKeyBackspace, kModAlt),
                   c = InputEvent::Key('c');
  struct Case {
    const char* what;
    Script taken;
    std::vector<Script> second;
  } const cases[] = {
      {"the key list", {f1}, {{alt_h}, {h}}},
      {"the key list closed", {f1, f1}, {{alt_h, alt_h}, {h, h}, {f1, q}, {alt_h, esc}}},
      {"a line forward", {ctrl_n, ctrl_n}, {{enter, enter}, {j, j}}},
      {"the word before the cursor",
       {save, end, ctrl_w, c, enter},
       {{save, end, alt_backspace, c, enter}}},
  };
  // The screen after the script, and the files it made.
  auto run = [](const Script& script) {
    PreviewFixture f("CAT", 3 * 55);
    f.context.output_folder = f.h.dir.path();
    std::string after;
    for (const InputEvent& event : script) f.h.input.Key(event.key, event.modifiers);
    f.h.input.Then([&] { after = f.Shown(); });
    // Esc closes the key list or a message, and leaves.
    for (int i = 0; i < 3; ++i) f.h.input.Key(kKeyEsc);
    RunPreview(f.context, f.document);
    EXPECT_FALSE(f.h.input.Overrun());
    std::set<std::string> made;
    for (const auto& entry : std::filesystem::directory_iterator(f.h.dir.path()))
      made.insert(entry.path().filename().string());
    std::string files;
    for (const std::string& name : made) files += name + " ";
    return after + "\n" + files;
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string wanted = run(k.taken);
    for (const Script& second : k.second) EXPECT_EQ(run(second), wanted);
  }
  // The leaving keys: each ends the preview at once, the key after it unread.
  for (const InputEvent& leave : {f3, f10, q, esc}) {
    SCOPED_TRACE(KeyCodeText(static_cast<int16_t>(leave.key)));
    PreviewFixture f("CAT", 60);
    f.h.input.Key(leave.key, leave.modifiers);
    f.h.input.Key('j');
    RunPreview(f.context, f.document);
    EXPECT_FALSE(f.h.input.ScriptDone());
  }
}

// The key list shows, in each language, a key a web browser leaves to the
// terminal on every line that names one the browser keeps.
TEST(PreviewTest, TheKeyListNamesASecondKeyBesideEveryKeyABrowserTakes) {
  const std::set<std::string> taken = {"F1",  "F3",  "F5",     "F6",    "F10",
                                       "F11", "F12", "CTRL+W", "CTRL+N"};
  for (const char* language : {"CAT", "SPA", "GLG", "OCI"}) {
    SCOPED_TRACE(language);
    PreviewFixture f(language, 1);
    int lines_with_taken = 0;
    for (const char* line : kKeyList) {
      const std::string shown = f.context.Tr(line);
      ASSERT_NE(shown.find(": "), std::string::npos) << shown;
      // The keys: the words before the colon, split at commas.
      std::vector<std::string> keys;
      std::string key;
      for (const char ch : shown.substr(0, shown.find(": ")) + ",") {
        if (ch == ',') {
          keys.push_back(key);
          key.clear();
        } else if (ch != ' ' || !key.empty()) {
          key += ch;
        }
      }
      int kept = 0, left = 0;
      for (const std::string& k : keys) (taken.count(k) ? kept : left) += 1;
      if (kept == 0) continue;
      ++lines_with_taken;
      EXPECT_GT(left, 0) << Cp850ToUtf8(shown);
    }
    EXPECT_EQ(lines_with_taken, 3);  // a line forward, the key list, leaving
    // The key list's own line names Alt+H, the help key of every screen.
    bool alt_h = false;
    for (const char* line : kKeyList)
      alt_h = alt_h || f.context.Tr(line).find("ALT+H, F1") != std::string::npos;
    EXPECT_TRUE(alt_h);
  }
}

// Wheel steps in a key script.
constexpr int kWheelDownStep = -1;
constexpr int kWheelUpStep = -2;

void Play(HeadlessBackend& in, const std::vector<int>& script) {
  for (const int key : script) {
    if (key == kWheelDownStep || key == kWheelUpStep) {
      in.Mouse(kMouseWheel, key == kWheelDownStep ? kWheelDown : kWheelUp, 10, 10);
    } else {
      in.Key(static_cast<uint16_t>(key));
    }
  }
}

// The keys move through the document's rows (each page's 66 lines, then
// its end rule) as a pager moves through a file; on 25 rows a screen is 24.
TEST(PreviewTest, PagerKeysMoveByScreensHalfScreensLinesAndPages) {
  struct Case {
    const char* what;
    std::vector<int> keys;
    const char* place;  // the page and line at the screen's top
    int beeps;
  };
  const std::vector<Case> cases = {
      {"Space", {' '}, "1/25", 0},
      {"f", {'f'}, "1/25", 0},
      {"PgDn", {kKeyPgDn}, "1/25", 0},
      {"Ctrl+F", {6}, "1/25", 0},
      {"Ctrl+V", {22}, "1/25", 0},
      {"on past the rule into page 2", {' ', ' ', ' '}, "2/6", 0},
      {"b", {' ', 'b'}, "1/1", 0},
      {"PgUp", {' ', ' ', kKeyPgUp}, "1/25", 0},
      {"Ctrl+B", {' ', 2}, "1/1", 0},
      {"back across a page's start", {' ', ' ', ' ', 'b'}, "1/49", 0},
      {"b at the start", {'b'}, "1/1", 1},
      {"d", {'d'}, "1/13", 0},
      {"d d u", {'d', 'd', 'u'}, "1/13", 0},
      {"Ctrl+D Ctrl+U", {4, 4, 21}, "1/13", 0},
      {"lines forward", {kKeyEnter, 'j', 'e', kKeyDown, 5, 14}, "1/7", 0},
      {"lines back", {' ', 'k', 'y', kKeyUp, 25, 16}, "1/20", 0},
      {"a count of lines", {'5', 'j', '2', 'k'}, "1/4", 0},
      {"up onto the rule", {']', 'k'}, "1/67", 0},
      {"k at the start", {'k'}, "1/1", 1},
      {"next page", {']'}, "2/1", 0},
      {"next, next, previous", {' ', ']', ']', '['}, "2/1", 0},
      {"previous at the start", {'['}, "1/1", 1},
      {"next past the last", {']', ']', ']'}, "3/1", 1},
      {"G", {'G'}, "3/1", 0},
      {">", {'>'}, "3/1", 0},
      {"End", {kKeyEnd}, "3/1", 0},
      {"g", {'G', 'g'}, "1/1", 0},
      {"<", {'G', '<'}, "1/1", 0},
      {"Home", {'G', kKeyHome}, "1/1", 0},
      {"a page number", {'2', 'g'}, "2/1", 0},
      {"a page past the end", {'9', '9', 'g'}, "3/1", 0},
      {"the wheel", {kWheelDownStep, kWheelDownStep, kWheelUpStep}, "1/4", 0},
      // The last screen ends with the last page's rule on its bottom row.
      {"towards the end", {'G', ' '}, "3/25", 0},
      {"the last screen", {'G', ' ', ' '}, "3/44", 0},
      {"past the last screen", {'G', ' ', ' ', ' '}, "3/44", 1},
      {"lines past the last screen", {'G', ' ', ' ', 'j'}, "3/44", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PreviewFixture f("CAT", 3 * 55);
    std::string place, bottom;
    Play(f.h.input, c.keys);
    f.h.input.Then([&] {
      place = StatusPlace(f.Status());
      bottom = FreeRow(f.Frame(), 24);
    });
    f.h.input.Key('q');
    RunPreview(f.context, f.document);
    EXPECT_TRUE(f.h.input.ScriptDone());
    EXPECT_EQ(place, c.place);
    EXPECT_EQ(f.h.input.Beeps(), c.beeps);
    if (std::string(c.place) == "3/44") {
      EXPECT_EQ(bottom, Rule(80));
    }
  }
}

// Paging with Space only shows every row of a 3-page listing, in order,
// none passed over, whatever the terminal's size; the last screen ends at
// the last page's rule.
TEST(PreviewTest, SpaceOnlyShowsEveryLineOnceInOrder) {
  const std::vector<std::pair<int, int>> sizes = {{25, 80}, {24, 80}, {30, 100}, {43, 132}};
  for (const auto& [rows, columns] : sizes) {
    SCOPED_TRACE(std::to_string(columns) + " x " + std::to_string(rows));
    PreviewFixture f("CAT", 3 * 55);
    // The rows a pager shows, each cut to the terminal's width.
    std::vector<std::string> expected;
    {
      PrintDocument pages;
      std::string error;
      ASSERT_TRUE(pages.Open(f.h.env, "zulprint.tmp", &error)) << error;
      Page page;
      const std::string rule = Rule(columns);
      for (int64_t i = 0; pages.GetPage(i, &page); ++i) {
        for (const std::string& line : page.Lines()) {
          std::string row = Cp850ToUtf8(line.substr(0, static_cast<size_t>(columns)));
          while (!row.empty() && row.back() == ' ') row.pop_back();
          expected.push_back(row);
        }
        expected.push_back(rule);
      }
    }
    ASSERT_EQ(expected.size(), 3u * 67u);
    const int view = rows - 1;
    f.h.input.SetTerminalSize(rows, columns);
    std::vector<std::vector<std::string>> screens;
    auto capture = [&] {
      std::vector<std::string> screen;
      for (int r = 1; r <= view; ++r) screen.push_back(FreeRow(f.Frame(), r));
      screens.push_back(screen);
      EXPECT_EQ(f.Frame().rows, rows);
      EXPECT_EQ(f.Frame().columns, columns);
    };
    const int presses = static_cast<int>(expected.size()) / view + 1;
    f.h.input.Then(capture);
    for (int i = 0; i < presses; ++i) {
      f.h.input.Key(' ');
      f.h.input.Then(capture);
    }
    f.h.input.Key('q');
    RunPreview(f.context, f.document);

    // Each screen is a run of the expected rows starting after the last
    // one's start and no further than the row after its end.
    size_t start = 0, seen = 0;
    for (size_t i = 0; i < screens.size(); ++i) {
      const auto& screen = screens[i];
      auto matches_at = [&](size_t at) {
        if (at + screen.size() > expected.size()) return false;
        return std::equal(screen.begin(), screen.end(), expected.begin() + at);
      };
      size_t at = i == 0 ? 0 : start;
      if (i > 0 && screen != screens[i - 1]) {
        do ++at;
        while (at <= seen && !matches_at(at));
      }
      ASSERT_TRUE(matches_at(at)) << "screen " << i << " is not the rows from " << seen;
      ASSERT_LE(at, seen) << "rows " << seen << " to " << at << " were passed over";
      start = at;
      seen = at + screen.size();
    }
    EXPECT_EQ(seen, expected.size());
    // The Space at the end only beeps.
    EXPECT_EQ(f.h.input.Beeps(), 1);
  }
}

// Every search starts at the same place: past the found text while it is
// on the screen, else at the screen's top line. After g, the found text
// off the screen, n, / with the text, and an empty / all find the first
// match of page 1; repeated, they move on past the one shown.
TEST(PreviewTest, SearchesStartAtTheTopOrPastTheFoundTextOnScreen) {
  struct Case {
    const char* what;
    std::vector<std::string> steps;  // typed; "\r" is Enter
    const char* row;                 // the start of the row found
  };
  const std::vector<Case> cases = {
      // From line 41 "diagonal" is found on line 43 (community 37).
      {"the first search", {"40j", "/diagonal\r"}, "AVINGUDA DIAGONAL, 37 "},
      {"n after g", {"40j", "/diagonal\r", "g", "n"}, "AVINGUDA DIAGONAL, 1 "},
      {"/ after g", {"40j", "/diagonal\r", "g", "/diagonal\r"}, "AVINGUDA DIAGONAL, 1 "},
      {"an empty / after g", {"40j", "/diagonal\r", "g", "/\r"}, "AVINGUDA DIAGONAL, 1 "},
      {"n on", {"/diagonal\r", "n"}, "AVINGUDA DIAGONAL, 4 "},
      {"an empty / on", {"/diagonal\r", "/\r", "/\r"}, "AVINGUDA DIAGONAL, 7 "},
      {"N back", {"/diagonal\r", "n", "n", "N"}, "AVINGUDA DIAGONAL, 4 "},
      {"an empty ? back", {"/diagonal\r", "n", "n", "?\r"}, "AVINGUDA DIAGONAL, 4 "},
      // ? searches the lines above the top line.
      {"? from the top line", {"40j", "?diagonal\r"}, "AVINGUDA DIAGONAL, 34 "},
      {"n after ?", {"40j", "?diagonal\r", "n"}, "AVINGUDA DIAGONAL, 31 "},
      {"into the next page",
       {"50j", "/esgl\xC3\xA9sia\r", "n", "n", "n"},
       "CARRER DE L'ESGL\xC3\x89SIA, 56 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PreviewFixture f("CAT", 3 * 55);
    std::string row;
    for (const std::string& step : c.steps) f.h.input.Type(step);
    f.h.input.Then([&] { row = HighlightedRow(f.Frame()); });
    f.h.input.Key('q');
    RunPreview(f.context, f.document);
    EXPECT_TRUE(f.h.input.ScriptDone());
    EXPECT_EQ(row.substr(0, std::string(c.row).size()), c.row) << row;
  }
}

// On a terminal of 132 x 43 the page is seen whole: its number at the
// right and the code column, 42 lines and the status line on row 43. The
// model holds the same top-left 80 x 25, so a message box stands over the
// text the user sees.
TEST(PreviewTest, ALargerTerminalShowsTheWholePageWidthAndMoreLines) {
  PreviewFixture f("CAT", 3 * 55);
  f.h.env.SetOutputProcessHandler([](const std::vector<std::string>& argv, std::string* output) {
    if (argv[0] == "/usr/bin/lpstat") return argv[1] == "-p" ? 0 : 1;  // a queue it knows
    *output = "lp: no such printer\n";
    return 1;
  });
  f.h.input.SetTerminalSize(43, 132);
  std::string shown, model, message;
  FreeFrame frame;
  auto& in = f.h.input;
  in.Then([&] {
    frame = f.Frame();
    model = DumpScreenText(f.h.console.Model());
  });
  in.Key('p');
  in.Type("\b\b\bNOPE\r");
  in.Then([&] { message = f.h.Screen(); });
  in.Key(kKeyEnter);
  in.Then([&] { shown = f.Shown(); });
  in.Key('q');
  RunPreview(f.context, f.document);
  EXPECT_TRUE(in.ScriptDone());

  ASSERT_EQ(frame.rows, 43);
  ASSERT_EQ(frame.columns, 132);
  EXPECT_EQ(FreeRow(frame, 1), "FINQUES DEMO, S.L." + std::string(66, ' ') + "P\xC3\x80GINA    1");
  EXPECT_EQ(
      std::string({static_cast<char>(frame.At(5, 93).ch), static_cast<char>(frame.At(5, 94).ch),
                   static_cast<char>(frame.At(5, 95).ch)}),
      "COD");
  EXPECT_EQ(FreeRow(frame, 42).substr(0, 23),
            "PLA\xC3\x87"
            "A DE L'\xC3\x80NGEL, 36 ");
  EXPECT_EQ(StatusPlace(FreeRow(frame, 43)), "1/1");
  EXPECT_NE(FreeRow(frame, 43).find("F1 AJUDA"), std::string::npos);
  // The model: the frame's top-left 80 x 25.
  std::string top_left;
  for (int r = 1; r <= 25; ++r) {
    std::string row;
    for (int c = 1; c <= 80; ++c) AppendUtf8(Cp850GlyphToUnicode(frame.At(r, c).ch), &row);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    top_left += row + "\n";
  }
  EXPECT_EQ(model, top_left);
  // The message box over it: the rows above the box are the page's.
  EXPECT_NE(message.find("NO S'HA POGUT IMPRIMIR A NOPE"), std::string::npos) << message;
  auto first_rows = [](const std::string& text, int rows) {
    size_t end = 0;
    for (int i = 0; i < rows; ++i) end = text.find('\n', end) + 1;
    return text.substr(0, end);
  };
  EXPECT_EQ(first_rows(message, 8), first_rows(top_left, 8));
  // And the whole terminal again after it.
  EXPECT_EQ(shown.find("NO S'HA POGUT"), std::string::npos) << shown;
  EXPECT_EQ(first_rows(shown, 42), first_rows(FreeText(frame), 42));
}

// A resize draws again at once at the new size, the status line on the
// last row; tiny terminals are drawn as far as they go and every key
// still works.
TEST(PreviewTest, AResizeDrawsAgainAtTheNewSize) {
  PreviewFixture f("CAT", 3 * 55);
  auto& in = f.h.input;
  struct Seen {
    int rows, columns;
    std::string first, status;
  };
  std::vector<Seen> seen;
  auto resize = [&](int rows, int columns) {
    in.Then([&, rows, columns] { in.SetTerminalSize(rows, columns); });
    in.Pause(200);
    in.Then([&] {
      seen.push_back({f.Frame().rows, f.Frame().columns, FreeRow(f.Frame(), 1), f.Status()});
    });
  };
  resize(43, 132);
  resize(24, 80);
  resize(5, 20);
  resize(1, 1);
  Play(in, {' ', 'd', 'G', ']', 'k', kKeyRight, kWheelDownStep, kKeyF1, ' ', 'q'});
  in.Type("/diagonal\r");
  resize(0, 0);
  in.Type("n2g");
  resize(2, 3);
  in.Key(kKeyF1);
  resize(30, 100);
  in.Key('q');
  in.Key('q');
  RunPreview(f.context, f.document);
  EXPECT_TRUE(in.ScriptDone());
  EXPECT_FALSE(in.Overrun());
  ASSERT_EQ(seen.size(), 7u);
  EXPECT_EQ(seen[0].rows, 43);
  EXPECT_EQ(seen[0].columns, 132);
  EXPECT_NE(seen[0].first.find("P\xC3\x80GINA    1"), std::string::npos);
  EXPECT_EQ(StatusPlace(seen[0].status), "1/1");
  EXPECT_EQ(seen[1].rows, 24);
  EXPECT_EQ(StatusPlace(seen[1].status), "1/1");
  EXPECT_EQ(seen[2].columns, 20);
  EXPECT_EQ(seen[2].first, "FINQUES DEMO, S.L.");
  // Cut to the width, the help key left out for the page.
  EXPECT_EQ(seen[2].status, " P\xC3\x80GINA 1 DE 3  L\xC3\x8DNI");
  EXPECT_EQ(seen[3].columns, 1);
  EXPECT_EQ(seen[4].rows, 0);
  EXPECT_EQ(seen[5].rows, 2);
  EXPECT_EQ(seen[6].rows, 30);
  EXPECT_EQ(seen[6].columns, 100);
  EXPECT_EQ(StatusPlace(seen[6].status), "2/1");
}

// F1 and h list every key in the session's language, in a box that
// scrolls where the terminal is short; q closes the list, not the preview.
TEST(PreviewTest, TheKeyListInEachLanguage) {
  struct Language {
    const char* code;
    const char* first;
    const char* last;
  };
  const std::vector<Language> languages = {
      {"CAT", "ESPAI, F, AV P\xC3\x80G, CTRL+F, CTRL+V: UNA PANTALLA ENDAVANT",
       "Q, ESC, F3, F10: SURT"},
      {"SPA", "ESPACIO, F, AV P\xC3\x81G, CTRL+F, CTRL+V: UNA PANTALLA HACIA ADELANTE",
       "Q, ESC, F3, F10: SALIR"},
      {"GLG", "ESPAZO, F, AV P\xC3\x81X, CTRL+F, CTRL+V: UNHA PANTALLA CARA ADIANTE",
       "Q, ESC, F3, F10: SA\xC3\x8DR"},
      {"OCI", "ESPACI, F, AV PAG, CTRL+F, CTRL+V: UA PANTALHA ENDAVANT", "Q, ESC, F3, F10: SORTIR"},
  };
  // The lines inside the box: between its top and bottom corners.
  auto box_lines = [](const FreeFrame& frame) {
    std::vector<std::string> lines;
    for (int r = 1; r <= frame.rows; ++r) {
      for (int c = 1; c <= frame.columns; ++c) {
        if (frame.At(r, c).ch != 0xC9) continue;
        int right = c + 1;
        while (right <= frame.columns && frame.At(r, right).ch != 0xBB) ++right;
        for (int row = r + 1; row <= frame.rows && frame.At(row, c).ch != 0xC8; ++row) {
          std::string line;
          for (int at = c + 2; at <= right - 2; ++at)
            AppendUtf8(Cp850GlyphToUnicode(frame.At(row, at).ch), &line);
          while (!line.empty() && line.back() == ' ') line.pop_back();
          lines.push_back(line);
        }
        return lines;
      }
    }
    return lines;
  };
  std::set<std::string> catalan;
  for (const Language& language : languages) {
    SCOPED_TRACE(language.code);
    PreviewFixture f(language.code, 60);
    std::vector<std::string> whole, scrolled;
    std::string after_q;
    auto& in = f.h.input;
    in.Then([&] { in.SetTerminalSize(43, 132); });
    in.Key(kKeyF1);
    in.Then([&] { whole = box_lines(f.Frame()); });
    in.Key(kKeyEsc);
    in.Then([&] { in.SetTerminalSize(12, 80); });
    in.Key('h');
    // Nine lines at a time: a screen on, then the end, then line by line.
    for (int key : {0, int{' '}, int{kKeyEnd}}) {
      if (key != 0) in.Key(static_cast<uint16_t>(key));
      in.Then([&] {
        for (const std::string& line : box_lines(f.Frame())) {
          if (scrolled.empty() ||
              std::find(scrolled.begin(), scrolled.end(), line) == scrolled.end())
            scrolled.push_back(line);
        }
      });
    }
    in.Key('q');
    in.Then([&] { after_q = f.Shown(); });
    in.Key('q');
    RunPreview(f.context, f.document);
    EXPECT_TRUE(in.ScriptDone());

    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(whole.front(), language.first);
    EXPECT_EQ(whole.back(), language.last);
    EXPECT_EQ(scrolled, whole);
    // The next and previous page keys are listed.
    EXPECT_EQ(std::count_if(whole.begin(), whole.end(),
                            [](const std::string& l) {
                              return l.rfind("]: ", 0) == 0 || l.rfind("[: ", 0) == 0;
                            }),
              2);
    EXPECT_EQ(after_q.find(language.last), std::string::npos) << after_q;
    EXPECT_NE(after_q.find("F1 "), std::string::npos) << after_q;
    if (std::string(language.code) == "CAT") {
      catalan.insert(whole.begin(), whole.end());
    } else {
      // Every line translated.
      for (const std::string& line : whole) EXPECT_EQ(catalan.count(line), 0u) << line;
    }
  }
}

}  // namespace
}  // namespace zul::print
