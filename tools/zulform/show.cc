// zulform show's run: the file read in the installation's session, the
// form run on the terminal with its pop-ups but no module behind it (every
// look-up lists nothing), and the values of the form and its linked forms
// printed once the terminal is given back (show.h says what it promises).
#include "tools/zulform/show.h"

#include <cstdio>
#include <memory>
#include <string>

#include "app/hot_key_popups_impl.h"
#include "config/language.h"
#include "config/session.h"
#include "console/console.h"
#include "console/console_ui.h"
#include "console/key_codes.h"
#include "console/too_small_notice.h"
#include "core/cp850.h"
#include "core/text.h"
#include "forms/form_definition.h"
#include "forms/form_loop.h"
#include "forms/forms_ui.h"
#include "locale/number_format.h"
#include "locale/text_utils.h"
#include "platform/os/posix_env.h"
#include "platform/terminal/terminal_backend.h"

namespace zul {

namespace {

// An installer's trial run has no module behind it: every form simply ends
// and lookups list nothing.
class TrialHooks : public ModuleHooks {
 public:
  bool FormCompleted(int16_t, int16_t) override { return false; }
  void LookupChosen(int16_t*, int16_t*, int16_t*) override {}
  int16_t LookupStarting(int16_t, std::string*, std::string*) override { return 0; }
  std::string LookupLine(int16_t) override { return ""; }
};

// The module a form file belongs to is its base name: "FORMS/QORVENTA.QFM"
// belongs to QORVENTA, whose language file translates its texts.
std::string ModuleOf(const std::string& path) {
  std::string base = path.substr(path.find_last_of('/') + 1);
  base = base.substr(0, base.find('.'));
  return UpperText(base);
}

}  // namespace

int RunZulformShow(const std::string& file_utf8, int form_number) {
  PosixEnv env;
  std::string file;
  if (!Utf8ToCp850(file_utf8, &file)) {
    std::fprintf(stderr, "zulform: %s: the name holds characters the suite cannot use\n",
                 ShowControls(file_utf8).c_str());
    return 2;
  }
  // The file is named from where zulform was started, and the
  // installation's root becomes the working directory below.
  if (!file.empty() && file[0] != '/') file = env.CurrentDirectory() + "/" + file;

  Session session = StartSession(env);
  if (!session.RootDir().empty()) env.ChangeDirectory(session.RootDir());
  session.SetModuleName(ModuleOf(file));
  // The trial runs in the installation's session: its settings, language,
  // help and pop-ups steer it as they steer a module.
  if (const std::string problem = SteeringProblem(env, session, {LanguageFilePath(session)});
      !problem.empty()) {
    std::fprintf(stderr, "zulform: %s\n", problem.c_str());
    return 2;
  }
  Translator translator(env, session);

  FormTables tables;
  std::vector<FormDefinitionError> errors;
  const TextTranslation translate = [&](std::string_view text) {
    return translator.Translate(text);
  };
  if (!ReadFormDefinitionFile(env, file, translate, &tables, &errors)) {
    for (const FormDefinitionError& e : errors) {
      std::fprintf(stderr, "zulform: %s:%d: %s\n", ShowControls(file_utf8).c_str(), e.line,
                   ShowControls(e.message).c_str());
    }
    return errors.size() == 1 && errors[0].line == 0 ? 2 : 1;
  }
  if (form_number < 1 || form_number > tables.FormCount()) {
    std::fprintf(stderr, "zulform: %s has no form %d (it has %d)\n",
                 ShowControls(file_utf8).c_str(), form_number, tables.FormCount());
    return 2;
  }

  std::string error;
  std::unique_ptr<TerminalBackend> terminal = TerminalBackend::Open(&error);
  if (!terminal) {
    std::fprintf(stderr, "zulform: %s\n", ShowControls(error).c_str());
    return 2;
  }
  int16_t key = 0;
  {
    Console console(env, *terminal);
    console.SetTooSmallNotice(TooSmallNotice(translator));
    ConsoleUi ui(env, console, session);
    NumberFormat numbers(env);
    TextStack texts;
    TrialHooks hooks;
    FormsUi forms(ui, numbers, texts, nullptr, hooks);
    HotKeyPopupsImpl popups(forms);
    forms.keys().SetPopups(&popups);
    forms.tables() = std::move(tables);
    ui.SetTextStyle("n");
    console.Clear();
    int16_t form = static_cast<int16_t>(form_number);
    RunForm(forms, &form, 0, 0, &key);
    console.Flush();
    tables = std::move(forms.tables());
  }
  terminal.reset();  // the terminal as it was, before anything is printed

  std::printf("key %s\n", KeyCodeText(key).c_str());
  // The form shown and the sub-forms linked to it, in chain order.
  int16_t form = static_cast<int16_t>(form_number);
  for (int16_t steps = 0; form != 0 && steps < tables.FormCount(); ++steps) {
    const Form& f = tables.GetForm(form);
    for (int16_t i = 1; i <= f.field_count; ++i) {
      const FormField& field = tables.Field(form, i);
      std::printf("form %d field %d %s = \"%s\"\n", form, i,
                  ShowControls(Cp850ToUtf8(TrimRight(field.prompt))).c_str(),
                  (field.flags & kFieldHidden) != 0
                      ? "(hidden)"
                      : ShowControls(Cp850ToUtf8(field.value)).c_str());
    }
    form = f.next_form;
  }
  return 0;
}

}  // namespace zul
