// The preview's pager (preview.h tells what the user sees and which keys do
// what): one object for one run of the preview, holding the place in the
// document, the pages kept drawn-ready, the search and the question being
// asked. Its work is in four files, each a concern of the pager:
//   preview.cc          the start, the loop of keys, and the pages as drawn
//   preview_keys.cc     what each key does, and the moves through the rows
//   preview_prompts.cc  the questions on the status line: search, print, save
//   preview_drawing.cc  the frame drawn, its status line and the key list
// The pager alone draws the terminal from when it starts until the user
// leaves, and after every key its view is within the document (Settle).
// Internal to the preview: RunPreview (preview.h) is its only door.
#ifndef ZUL_TOOLS_ZULPRINT_PREVIEW_PAGER_H_
#define ZUL_TOOLS_ZULPRINT_PREVIEW_PAGER_H_

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "console/console_ui.h"
#include "platform/console/pc_keys.h"
#include "tools/zulprint/print_document.h"
#include "tools/zulprint/print_run.h"

namespace zul::print {

// The wheel, given by NextKey beside the key codes (which are 16-bit).
constexpr int kWheelUpInput = 0x10001;
constexpr int kWheelDownInput = 0x10002;
// Alt+Backspace, which takes the word before the cursor in a question as
// Ctrl+W does (a web browser keeps Ctrl+W: it closes the tab).
constexpr int kAltBackspaceInput = 0x10003;

// The key list F1, Alt+H and h show, a line each, each translated by
// itself. Each action has a key a web browser leaves to the terminal in
// its tab (Space, Enter or j, Alt+H or h, q or Esc), listed first.
constexpr const char* kKeyListTitle = "TECLES DE LA VISTA PR\xD4VIA";
constexpr const char* kKeyList[] = {
    "ESPAI, F, AV P\xB7G, CTRL+F, CTRL+V: UNA PANTALLA ENDAVANT",
    "B, RE P\xB7G, CTRL+B: UNA PANTALLA ENRERE",
    "D, CTRL+D: MITJA PANTALLA ENDAVANT",
    "U, CTRL+U: MITJA PANTALLA ENRERE",
    "RETORN, J, E, AVALL, CTRL+E, CTRL+N: UNA L\xD6NIA ENDAVANT",
    "K, Y, AMUNT, CTRL+Y, CTRL+P: UNA L\xD6NIA ENRERE",
    "RODA DEL RATOL\xD6: TRES L\xD6NIES",
    "]: P\xB7GINA SEG\x9A\x45NT",  // the E as \x45, or it would join the escape
    "[: P\xB7GINA ANTERIOR",
    "G, INICI, <: PRIMERA P\xB7GINA",
    "MAJ+G, FI, >: DARRERA P\xB7GINA",
    "N\xE9MERO I G: VES A LA P\xB7GINA",
    "ESQUERRA, DRETA: MITJA PANTALLA DE COSTAT",
    "/, ?: CERCA ENDAVANT, ENRERE (SENSE TEXT: LA DARRERA)",
    "N, MAJ+N: REPETEIX LA CERCA, EN L'ALTRE SENTIT",
    "P: IMPRIMEIX",
    "S: DESA COM A PDF",
    "H, ALT+H, F1: AQUESTA LLISTA",
    "Q, ESC, F3, F10: SURT",
};
constexpr int kKeyListLines = static_cast<int>(std::size(kKeyList));

// A place in the document as the preview scrolls through it: each page's
// lines and then its end rule (`line` == the page's length) are the rows,
// page after page, as a pager goes through a file.
struct Position {
  int64_t page = 0;
  int line = 0;
  auto operator<=>(const Position&) const = default;
};

// Where a search found its text.
struct Match {
  int64_t page = -1;
  int line = 0;
  int column = 0;  // 0-based
  int length = 0;
};

class Preview {
 public:
  Preview(PrintContext& context, PrintDocument& document)
      : context_(context), document_(document), ui_(*context.ui), console_(ui_.console()) {}

  // Shows the document until the user leaves, then gives the terminal back
  // cleared, with the mouse as it found it.
  void Run();

 private:
  struct ShownPage {
    std::vector<std::string> lines;
    int columns = kNormalColumns;
  };

  std::string Tr(std::string_view text) { return context_.Tr(text); }
  // The rows of text above the status line, and the columns.
  int ViewRows() const { return std::max(rows_ - 1, 0); }
  int Screen() const { return std::max(ViewRows(), 1); }
  int HalfScreen() const { return std::max(ViewRows() / 2, 1); }
  int MaxLeft() const { return std::max(0, widest_ - columns_); }

  // preview.cc: the next key, and the pages as drawn.

  // The next key (an action's second key as the key the action is known
  // by, ActionKey), the wheel or Alt+Backspace; while none is waiting,
  // reads further into the document, and draws again when the terminal's
  // size changes.
  int NextKey();
  // Page `index` as it is drawn; null past the document's end.
  const ShownPage* PageAt(int64_t index);
  // The rows of page `index`: its lines and its end rule.
  int RowsOf(int64_t index);

  // preview_keys.cc: what each key does.

  // Takes one key: the key list's while it is open, a digit of a count, or
  // the pager's; false for the keys that leave the preview.
  bool TakeKey(int key);
  // A key of the pager, after the number typed before it (`count`, -1 when
  // none); a key it does not know does nothing.
  void Handle(int key, int64_t count);
  // The keys that scroll by screens, lines, the wheel or sideways, `times`
  // lines where a number counts; false for any other key.
  bool MoveKey(int key, int64_t times);
  // The keys that go to a page; false for any other key.
  bool PageKey(int key, int64_t count, int64_t times);
  // The keys that search, print or save; false for any other key.
  bool PromptKey(int key);
  // The key list takes the keys while it is open.
  void HelpKey(int key);
  // `from` moved `n` rows on (back when negative), stopping at the
  // document's first and last rows.
  Position Moved(Position from, int64_t n);
  // The rows from `from` to the document's end, counted up to `limit`.
  int64_t RowsFrom(Position from, int64_t limit);
  // Keeps the view from going past the document's end: the furthest it
  // goes is the last screen (the last page's rule on the bottom row), or
  // the last page's first line when that page is shorter than the view.
  void Settle();
  void Move(int64_t rows);
  void MoveOrBeep(int64_t rows);
  // Page `index` from its first line, or the last page when the document
  // is shorter.
  void GoToPage(int64_t index);

  // preview_prompts.cc: the questions on the status line.

  // Asks for the text to search for, this way (/ forwards, ? backwards).
  void AskSearch(bool forward);
  // Asks for the device to print to, and prints there.
  void AskPrint();
  // Asks for the name of a PDF file, and saves the document in it.
  void AskSavePdf();
  // Edits a text on the status line, as a shell edits its command line;
  // false when left with Esc. An offered text (`*text` on entry) stands
  // selected: the first character typed, Backspace or Delete replace it
  // whole, while a key that moves the cursor keeps it to be edited.
  //   Left, Right, Home, End, Ctrl+A, Ctrl+E   move
  //   Backspace, Delete                        the character before, under the cursor
  //   Ctrl+U                                   empties the line
  //   Ctrl+W, Alt+Backspace                    the word before the cursor (up to a
  //                                            blank or a folder separator)
  bool Prompt(std::string_view label, std::string* text);
  // Ends the question on the status line, and draws the status line back.
  void EndQuestion();
  // Asks whether to replace the earlier output at `path`. S answers yes in
  // every language, as in the module's confirmations; N and Esc answer no.
  bool ConfirmReplacing(std::string_view path);
  // Finds the search text forwards or backwards through the pages. Every
  // search (/, ?, n, N) starts at the same place: just past the last match
  // while it is on the screen, otherwise at the screen's top line
  // (forwards the top line is searched, backwards the lines above it).
  void Search(bool forward);
  // Brings a match into view: its line on top unless it is already shown,
  // and its columns within the screen's width.
  void Show(const Match& match);

  // preview_drawing.cc: the frame.

  // The row of the view (0-based) where `match` is; -1 when it is not on
  // the screen.
  int RowOnScreen(const Match& match);
  // Draws the terminal whole: the rows of text from the position, the key
  // list when open, and the status line (or the prompt) on the last row.
  // The model gets the top-left 80 x 25 of the same (Mirror), so that a
  // message box stands over the text the user sees.
  void Present();
  std::string StatusLine();
  // The lines of the key list the box has room for.
  int HelpShownLines() const;
  // The key list in a box over the text, scrolled from `help_top_`, with
  // arrows on its right side where there are more lines above or below.
  void DrawKeyList(FreeFrame& frame, uint8_t attr);
  // Writes the top-left 80 x 25 of `frame` into the model (blanks where the
  // terminal is smaller), its cursor with it. On a terminal with fewer rows
  // than the model the frame goes in that many rows down: a short terminal
  // shows the model's lower rows (the title row goes first) while a box
  // stands in its middle, so the box stands over the rows the user sees.
  void Mirror(const FreeFrame& frame, uint8_t normal);

  PrintContext& context_;
  PrintDocument& document_;
  const AskReplace ask_ = [this](std::string_view path) { return ConfirmReplacing(path); };
  ConsoleUi& ui_;
  Console& console_;
  std::map<int64_t, ShownPage> cache_;
  Position pos_;  // the top row of the screen
  int left_ = 0;
  int rows_ = 0;  // the terminal's size when last drawn
  int columns_ = 0;
  int widest_ = kNormalColumns;  // of the pages last drawn
  int64_t count_ = -1;           // a number being typed
  std::string search_;
  bool forward_ = true;
  Match match_;
  std::string note_;  // said on the status line until the next key
  bool prompting_ = false;
  std::string prompt_;          // the status line while a question is asked
  size_t prompt_cursor_ = 0;    // in prompt_, where the cursor stands
  size_t prompt_selected_ = 0;  // the offered text, selected: this many bytes before the cursor
  bool help_open_ = false;
  int help_top_ = 0;
};

}  // namespace zul::print

#endif  // ZUL_TOOLS_ZULPRINT_PREVIEW_PAGER_H_
