// One run of the print program: the document delivered to its device, and
// what was refused, passed over or done told in the session's language
// (print_run.h says what each promises).
#include "tools/zulprint/print_run.h"

#include <algorithm>

#include "console/key_codes.h"
#include "console/message_window.h"
#include "core/cp850.h"
#include "core/text.h"
#include "tools/zulprint/output_file.h"
#include "tools/zulprint/output_record.h"
#include "tools/zulprint/output_target.h"
#include "tools/zulprint/preview.h"
#include "tools/zulprint/text_output.h"

namespace zul::print {
namespace {

// The PDF a printer job is made of, in the terminal's work directory.
constexpr std::string_view kJobFileName = "zulprjob.tmp";

// Why a file output's target is refused, in Catalan.
std::string_view RefusalText(TargetState state, OutputKind kind) {
  switch (state) {
    case TargetState::kDirectory:
      return "\x90S UNA CARPETA";
    case TargetState::kOtherContents:
      return kind == OutputKind::kPdf ? "NO \x90S UN PDF" : "NO \x90S UN FITXER DE TEXT";
    case TargetState::kUnreadable:
      return "NO ES POT LLEGIR";
    case TargetState::kBrokenLink:
      return "\x90S UN ENLLA\x80 A UN FITXER QUE NO EXISTEIX";
    case TargetState::kNoFolder:
      return "NO EXISTEIX LA CARPETA ";
    case TargetState::kForeignLink:
      return "\x90S UN ENLLA\x80 D'UN ALTRE USUARI";
    case TargetState::kOtherType:
    case TargetState::kNew:
    case TargetState::kEmpty:
    case TargetState::kEarlierOutput:
    case TargetState::kDevice:
      break;
  }
  return "NO \x90S UN FITXER NI UN DISPOSITIU";
}

// "1 PÀGINA DESADA A ", "2 PÀGINES DESADES A ": the count and the words
// that agree with it, in the session's language.
std::string Counted(PrintContext& context, int64_t pages, std::string_view one,
                    std::string_view many) {
  return std::to_string(pages) + context.Tr(pages == 1 ? one : many);
}

// True when a folder of `path` is "." or "..": a name typed relative to the
// terminal's folder, such as "../llistats/llistat.pdf".
bool GoesThroughDots(std::string_view path) {
  size_t start = 0;
  for (size_t at = 0; at <= path.size(); ++at) {
    if (at == path.size() || path[at] == '/' || path[at] == '\\') {
      const std::string_view part = path.substr(start, at - start);
      if (at < path.size() && (part == "." || part == "..")) return true;
      start = at + 1;
    }
  }
  return false;
}

// A file's path as the user is shown it: the file the system writes, with
// the names of existing folders as they are spelled on disk. A path that
// goes through "." or ".." is named by the folder it leads to, so that the
// user finds the file where a file share or a file manager shows it, not
// under the terminal's folder it was typed from.
std::string Shown(Env& env, std::string_view path) {
  std::string cp850;
  if (!Utf8ToCp850(env.HostPath(path), &cp850)) cp850 = std::string(path);
  if (!GoesThroughDots(cp850)) return cp850;
  const std::string folder = env.ResolvedPath(FolderOf(cp850));
  if (folder.empty()) return cp850;
  const std::string name = cp850.substr(cp850.find_last_of("/\\") + 1);
  if (name.empty() || name == "." || name == "..") return cp850;
  return folder + (folder.ends_with('/') ? "" : "/") + name;
}

// Writes a PDF or text file; the outcome for the user in `*outcome`, empty
// when the user chose not to replace an existing file.
bool DeliverFile(PrintContext& context, PrintDocument& document, const Device& device,
                 const PdfOptions& pdf, const AskReplace& ask, std::string* outcome) {
  const OutputKind kind =
      device.kind == Device::Kind::kPdfFile ? OutputKind::kPdf : OutputKind::kText;
  const std::string path = OutputPath(context.output_folder, device.path);
  const std::string shown = Shown(context.env, path);
  const TargetState state = ExamineTarget(context.env, path, kind);
  const std::string refused = context.Tr("NO ES DESA ") + shown + ": ";
  if (state == TargetState::kNoFolder) {
    *outcome = refused + context.Tr(RefusalText(state, kind)) + Shown(context.env, FolderOf(path));
    return false;
  }
  if (!MayWrite(state)) {
    *outcome = refused + context.Tr(RefusalText(state, kind));
    return false;
  }
  const bool exists = state == TargetState::kEarlierOutput || state == TargetState::kEmpty;
  if (state != TargetState::kDevice && !ask && !context.device_named) {
    const std::vector<std::string> own = {context.env.GetEnv("HOME"), context.session.RootDir(),
                                          context.session.WorkDir()};
    const Place place = JudgePlace(context.env, path, own);
    if (place == Place::kHidden) {
      *outcome = refused + context.Tr("\x90S UN FITXER OCULT: TRIEU UN ALTRE NOM");
      return false;
    }
    if (place == Place::kForeign) {
      *outcome = refused + context.Tr("\x90S FORA DE LES VOSTRES CARPETES: TRIEU UN ALTRE NOM");
      return false;
    }
  }
  OutputRecord record(context.env, context.session.WorkDir());
  if (exists) {
    if (ask) {
      if (!ask(shown)) return false;
    } else if (!record.Holds(path)) {
      *outcome = refused + context.Tr(
                               "JA EXISTEIX I NO L'HA DESAT AQUEST TERMINAL: ESBORREU-LO O "
                               "TRIEU UN ALTRE NOM");
      return false;
    }
  }
  const std::string failed = context.Tr("NO S'HA POGUT DESAR ") + shown + ": ";
  std::string error;
  OutputFile out(context.env);
  if (!out.Open(path, &error)) {
    *outcome = out.NoReader() ? refused + context.Tr("NING\xE9 NO EL LLEGEIX") : failed + error;
    return false;
  }
  int64_t pages = 0;
  const bool done = kind == OutputKind::kPdf
                        ? WritePdf(context.env, document, out, pdf, &pages, &error)
                        : WriteText(document, out, &pages, &error);
  if (done && state != TargetState::kDevice) record.Add(out.Target());
  if (done) {
    *outcome = Counted(context, pages, " P\xB7GINA DESADA A ", " P\xB7GINES DESADES A ") + shown;
  } else if (out.IsFifo() && out.Failed()) {
    *outcome = failed + context.Tr("EL LECTOR HA DEIXAT DE LLEGIR");
  } else {
    *outcome = failed + error;
  }
  return done;
}

}  // namespace

void PrintContext::Tell(std::string_view text) {
  if (!ui) {
    told.emplace_back(text);
    return;
  }
  ShowMessage(*ui, 12, text);
  WaitForKey(ui->console());
  ui->PopWindow();
}

std::string ProblemSummary(PrintContext& context, const Problems& problems) {
  if (problems.Total() == 0) return "";
  const Problems::Note& first = problems.Notes().front();
  return context.Tr("REGISTRES OMESOS: ") + std::to_string(problems.Total()) +
         context.Tr(". EL PRIMER, A LA L\xD6NIA ") + std::to_string(first.line) + ": " +
         context.Tr(ProblemText(first.problem)) + ".";
}

std::string DocumentTitle(PrintDocument& document) {
  Page page;
  if (!document.GetPage(0, &page)) return "";
  std::string_view title;
  for (const PageItem& item : page.items) {
    const std::string_view text = Trim(item.text);
    if (item.line < 4 && text.size() > title.size()) title = text;
  }
  return std::string(title);
}

bool Deliver(PrintContext& context, PrintDocument& document, const Device& device,
             const AskReplace& ask) {
  int64_t pages = 0;
  std::string error;
  std::string outcome;
  bool done = false;
  PdfOptions pdf = context.pdf;
  pdf.title = Cp850ToUtf8(DocumentTitle(document));
  switch (device.kind) {
    case Device::Kind::kScreen:
      return false;
    case Device::Kind::kPdfFile:
    case Device::Kind::kTextFile:
      done = DeliverFile(context, document, device, pdf, ask, &outcome);
      if (outcome.empty()) return false;
      break;
    case Device::Kind::kPrinter: {
      std::string queue = device.queue;
      if (!queue.empty() && !ValidQueueName(queue)) {
        outcome = context.Tr("NOM D'IMPRESSORA NO V\xB7LID: ") + queue;
        break;
      }
      if (queue.empty()) queue = DefaultQueue(context.env, context.printers);
      // The job is made in the terminal's work folder: without one (ZULTMP
      // unset, and no terminal folder by another name) the user is told
      // what to set rather than which file could not be made in it.
      const std::string job = context.session.WorkDir() + std::string(kJobFileName);
      const std::string unprepared = context.Tr("NO S'HA POGUT PREPARAR LA FEINA D'IMPRESSI\xE0: ");
      if (ExamineTarget(context.env, job, OutputKind::kPdf) == TargetState::kNoFolder) {
        outcome = unprepared +
                  (context.env.GetEnv("ZULTMP").empty()
                       ? context.Tr("ZULTMP NO EST\xB7 DEFINIDA: HA DE NOMENAR LA "
                                    "CARPETA DE TREBALL DEL TERMINAL")
                       : context.Tr("NO EXISTEIX LA CARPETA ") + Shown(context.env, FolderOf(job)));
        break;
      }
      if (!WritePdfFile(context.env, document, job, pdf, &pages, &error)) {
        outcome = unprepared + Shown(context.env, job) + ": " + error;
        break;
      }
      std::string host_job;
      Utf8ToCp850(context.env.HostPath(job), &host_job);
      std::string message;
      done = SubmitJob(context.env, context.printers, queue, DocumentTitle(document), host_job,
                       &message);
      context.env.Delete(job);
      const std::string name = queue.empty() ? context.Tr("LA IMPRESSORA PER DEFECTE") : queue;
      outcome =
          done ? Counted(context, pages, " P\xB7GINA ENVIADA A ", " P\xB7GINES ENVIADES A ") + name
               : context.Tr("NO S'HA POGUT IMPRIMIR A ") + name + ": " + message;
      break;
    }
  }
  const std::string summary = ProblemSummary(context, document.problems());
  context.Tell(summary.empty() ? outcome : outcome + ". " + summary);
  return done;
}

int RunPrint(PrintContext& context, PrintDocument& document, std::string_view device_text) {
  const Device device = MapDevice(device_text);
  if (!document.IndexUntil(0)) {
    const std::string summary = ProblemSummary(context, document.problems());
    const std::string nothing = context.Tr("NO HI HA RES PER IMPRIMIR");
    context.Tell(summary.empty() ? nothing : nothing + ". " + summary);
    return document.problems().Total() == 0 ? 0 : 1;
  }
  if (device.kind == Device::Kind::kScreen) {
    if (!context.ui) {
      context.Tell(context.Tr("NO HI HA TERMINAL PER A LA VISTA PR\xD4VIA"));
      return 1;
    }
    RunPreview(context, document);
    return 0;
  }
  return Deliver(context, document, device) ? 0 : 1;
}

}  // namespace zul::print
