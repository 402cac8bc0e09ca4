/*
 * Writes the listing's print work file as text records, each ended with CR LF, then starts the
 * suite's print program to show or print it. Records collect in `pending_` and go to the file in
 * blocks of about 64 KiB. The first failed open or write sets `failed_`, and every record after it
 * is dropped. PrintOpen comes first and writes the device record, PrintPage sets the page length
 * that PrintText counts lines against, and PrintClose writes what is still pending. The print
 * program runs either with a message window that waits for a key, or unattended, with its output
 * turned into one reason line.
 */
#include "app/print_work_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/console_record_ui.h"
#include "console/key_codes.h"
#include "console/message_window.h"
#include "core/cp850.h"
#include "db/messages.h"
#include "platform/os/trust.h"

namespace zul {
namespace {

// Output is handed to the file in blocks of about this size.
constexpr size_t kBlockBytes = 64 * 1024;

// A byte that would break a record into two lines.
bool EndsLine(char c) { return c == '\r' || c == '\n'; }

// A byte a text item may not carry.
bool IsControl(char c) {
  // Bytes below 32, 127 and 255 are all turned into blanks by PrintText.
  const auto b = static_cast<unsigned char>(c);
  return b < 32 || b == 127 || b == 255;
}

// Followed by the program's path.
constexpr FourTexts kCannotStartText = {
    "NO ES POT ENGEGAR EL PROGRAMA D'IMPRESSI\xE0 ",
    "NO SE PUEDE INICIAR EL PROGRAMA DE IMPRESI\xE0N ",
    "NON SE PODE INICIAR O PROGRAMA DE IMPRESI\xE0N ",
    "NON SE P\xE3T ENGEGAR ETH PROGRAMA D'IMPRESSION ",
};
// Used in place of the missing-program text when the session has no programs folder.
constexpr FourTexts kNoExeDirText = {
    "ZULEXE NO EST\xB7 DEFINIDA: HA DE SER LA CARPETA DELS PROGRAMES, ACABADA EN /",
    "ZULEXE NO EST\xB5 DEFINIDA: DEBE SER LA CARPETA DE LOS PROGRAMAS, ACABADA EN /",
    "ZULEXE NON EST\xB5 DEFINIDA: DEBE SER O CARTAFOL DOS PROGRAMAS, REMATADO EN /",
    "ZULEXE NON EI DEFINIDA: A D'\xD4SSER ETH REPERT\xE3RI DES PROGRAMES, ACABAT EN /",
};
constexpr FourTexts kMissingProgramText = {
    "EL PROGRAMA NO EXISTEIX",
    "EL PROGRAMA NO EXISTE",
    "O PROGRAMA NON EXISTE",
    "ETH PROGRAMA NON EXIST\xD6S",
};
constexpr FourTexts kNotAProgramText = {
    "NO \x90S UN PROGRAMA",
    "NO ES UN PROGRAMA",
    "NON \x90 UN PROGRAMA",
    "NON EI UN PROGRAMA",
};
constexpr FourTexts kNotExecutableText = {
    "NO T\x90 PERM\xD6S D'EXECUCI\xE0",
    "NO TIENE PERMISO DE EJECUCI\xE0N",
    "NON TEN PERMISO DE EXECUCI\xE0N",
    "NON A PERM\xD6S D'EXECUCION",
};

}  // namespace

// A sign or a blank, the digits, then a blank: 12 gives " 12 " and -3 gives "-3 ".
std::string RecordNumber(int value) {
  std::string out(1, value < 0 ? '-' : ' ');
  out += std::to_string(std::abs(value));
  out.push_back(' ');
  return out;
}

// Any earlier file is closed first, so its pending records are written. A file that cannot be
// opened marks the run failed, and every record, the DEVICE one included, is then dropped.
void PrintWorkFile::PrintOpen(std::string_view device) {
  PrintClose();
  failed_ = false;
  file_ = env_.Open(Path(), OpenMode::kWrite);
  if (file_ == nullptr) failed_ = true;
  Record(std::string("DEVICE") + std::string(device));
}

// PrintPage(66) writes "PAGE 66 " and starts the line count of the new page at 0.
void PrintWorkFile::PrintPage(int16_t length) {
  Record("PAGE" + RecordNumber(length));
  page_length_ = length;
  print_line_ = 0;
}

void PrintWorkFile::PrintControl(std::string_view code) { Record("*" + std::string(code)); }

void PrintWorkFile::PrintJustify(std::string_view code) { Record("JUS" + std::string(code)); }

void PrintWorkFile::PrintText(int16_t column, std::string_view text, int16_t advance) {
  // Once the lines reach the page length, a page break of the same length comes before the item.
  if (print_line_ >= page_length_) PrintPage(page_length_);
  // Column 5, text "AB" and advance 1 give " 5 , AB, 1 ".
  std::string item = RecordNumber(column);
  item.push_back(',');
  for (char c : text) item.push_back(IsControl(c) ? ' ' : c);
  item.push_back(',');
  item += RecordNumber(advance);
  Record(item);
  // An advance of 0 leaves the line count as it is.
  if (advance != 0) print_line_ = static_cast<int16_t>(print_line_ + advance);
}

void PrintWorkFile::PrintClose() {
  if (file_ == nullptr) return;
  // After a failure this only clears the pending records.
  Drain();
  file_.reset();
}

// Pending records are dropped unwritten before the file is closed and deleted.
void PrintWorkFile::Discard() {
  pending_.clear();
  file_.reset();
  env_.Delete(Path());
}

bool PrintWorkFile::RunPrintProgram(ConsoleUi& ui) {
  const std::string program = PrintProgramPath(env_, session_);
  // Checked at start too; judged again here, where it is run, since the
  // listing may have taken long.
  const std::string untrusted =
      UntrustedProblem(env_, program, TrustedUsersOf(env_, session_.RootDir()));
  std::string system_reason;
  if (untrusted.empty()) {
    const int status = ui.console().RunCommand({program});
    // Only exit status 0 counts as printed; -1 means the program did not run or did not end
    // normally.
    if (status != -1) return status == 0;
    // Read at once: the checks that tell why would replace it.
    system_reason = env_.LastError();
    // It ran, and was stopped: nothing is to be told, but nothing is known
    // to be printed either.
    if (system_reason == kAbnormalEndError) return false;
  }
  ShowMessage(ui, 12, CannotStart(program, untrusted, system_reason));
  ui.console().Beep();
  // Keys typed earlier are dropped so that they do not close the message before it is read.
  DiscardTypeAhead(ui.console());
  WaitForKey(ui.console());
  ui.PopWindow();
  return false;
}

bool PrintWorkFile::RunPrintProgramUnattended(std::string* reason) {
  const std::string program = PrintProgramPath(env_, session_);
  const std::string untrusted =
      UntrustedProblem(env_, program, TrustedUsersOf(env_, session_.RootDir()));
  std::string system_reason;
  if (untrusted.empty()) {
    std::string output;
    const int status = env_.RunProcessOutput({program}, &output);
    // Read at once, before anything else can replace it.
    system_reason = env_.LastError();
    if (status == 0) return true;
    if (status != -1 || system_reason == kAbnormalEndError) {
      // The program's own messages, each a line after its name and ": "
      // ("zulprint: NO ES DESA ..."), joined without the names.
      std::string said;
      for (size_t at = 0; at < output.size();) {
        // A last line without a newline ends at the end of the output.
        const size_t end = std::min(output.find('\n', at), output.size());
        std::string_view line = std::string_view(output).substr(at, end - at);
        at = end + 1;
        // "zulprint: NO ES DESA" gives "NO ES DESA"; a text before ": " that holds a blank is kept
        // whole.
        if (const size_t colon = line.find(": ");
            colon != std::string_view::npos &&
            line.substr(0, colon).find(' ') == std::string_view::npos) {
          line.remove_prefix(colon + 2);
        }
        if (!line.empty()) said += (said.empty() ? "" : "; ") + std::string(line);
      }
      *reason = "the print program " + env_.HostPath(program) +
                (status == -1 ? " did not end normally"
                              : " ended with exit status " + std::to_string(status)) +
                ": nothing was printed" + (said.empty() ? "" : ": " + said);
      return false;
    }
  }
  *reason = Cp850ToUtf8(OneLine(CannotStart(program, untrusted, system_reason)));
  return false;
}

// The reason is chosen in this order: the trust problem, a missing program, a path that is no
// regular file, a permission refusal, then the system's own words.
std::string PrintWorkFile::CannotStart(const std::string& program, const std::string& untrusted,
                                       const std::string& system_reason) {
  const std::string_view language = session_.LanguageCode();
  std::string reason;
  if (!untrusted.empty()) {
    std::string cp850;
    // The trust text is UTF-8; when it cannot be turned into CP850 it is shown as it is.
    reason = Utf8ToCp850(untrusted, &cp850) ? cp850 : untrusted;
  } else if (const FileType type = env_.TypeOf(program, true); type == FileType::kMissing) {
    reason = ChooseText(session_.ExeDir().empty() ? kNoExeDirText : kMissingProgramText, language);
  } else if (type != FileType::kRegular) {
    reason = ChooseText(kNotAProgramText, language);
  } else if (system_reason == std::strerror(EACCES)) {
    reason = ChooseText(kNotExecutableText, language);
  } else {
    reason = system_reason;
  }
  return MessageLines(
      {std::string(ChooseText(kCannotStartText, language)) + env_.HostPath(program), reason});
}

void PrintWorkFile::Record(std::string_view text) {
  if (failed_ || file_ == nullptr) return;
  const size_t start = pending_.size();
  pending_ += text;
  for (size_t i = start; i < pending_.size(); ++i) {
    // CR or LF inside the text would split the record, so each is turned into a blank.
    if (EndsLine(pending_[i])) pending_[i] = ' ';
  }
  pending_ += "\r\n";
  if (pending_.size() >= kBlockBytes) Drain();
}

void PrintWorkFile::Drain() {
  // The pending records are cleared even when the write fails, so after a failure nothing more
  // reaches the file.
  if (!failed_ && file_ != nullptr && !pending_.empty() && !file_->Write(pending_)) {
    failed_ = true;
  }
  pending_.clear();
}

}  // namespace zul
