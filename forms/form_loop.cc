#include "forms/form_loop.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "config/session.h"
#include "console/help_viewer.h"
#include "console/key_codes.h"
#include "console/message_window.h"
#include "core/text.h"
#include "forms/field_editor.h"
#include "forms/lookup_list.h"
#include "locale/number_check.h"
#include "locale/text_utils.h"

namespace zul {

namespace {

int16_t Len(std::string_view text) { return static_cast<int16_t>(text.size()); }

bool HasFlag(const FormField& field, int16_t flag) { return (field.flags & flag) != 0; }

// The lowest and highest field numbers that are not Skip; first > last when
// the form has no editable field.
void EditableRange(const FormTables& tables, int16_t form, int16_t* first, int16_t* last) {
  const int16_t count = tables.GetForm(form).field_count;
  *first = static_cast<int16_t>(count + 1);
  *last = 0;
  for (int16_t i = 1; i <= count; ++i) {
    if (HasFlag(tables.Field(form, i), kFieldSkip)) continue;
    if (i < *first) *first = i;
    *last = i;
  }
}

// The keys with which a linked sub-form hands the end of the chain back.
bool EndsChain(int16_t key) {
  return key == kKeyPgUp || key == kKeyPgDn || key == kKeyEnd || key == kKeyLeaveChain ||
         key == kKeyEnter || key == kKeyDown || key == kKeyUp;
}

// True when `target` is reached by following nextForm from `form`. The
// loader refuses chains that loop; the bound keeps this finite regardless.
bool ChainReaches(const FormTables& tables, int16_t form, int16_t target) {
  for (int16_t steps = 0; form != 0 && steps <= tables.FormCount(); ++steps) {
    if (form == target) return true;
    if (form < 1 || form > tables.FormCount()) return false;
    form = tables.GetForm(form).next_form;
  }
  return false;
}

// The value area's width: one line of a multi-line field, else the length.
int16_t ValueWidth(const FormField& field) {
  return field.line_width != 0 ? field.line_width : field.length;
}

// The field under a click at window-relative (row, column), 0 when none.
int16_t FieldAt(const FormTables& tables, int16_t form, int16_t row, int16_t column) {
  const int16_t count = tables.GetForm(form).field_count;
  for (int16_t j = 1; j <= count; ++j) {
    const FormField& field = tables.Field(form, j);
    if (HasFlag(field, kFieldSkip)) continue;
    int16_t lines = 1;
    int16_t width = field.length;
    if (field.line_width != 0) {
      lines = static_cast<int16_t>(field.length / field.line_width);
      width = field.line_width;
    }
    if (row >= field.row && row < field.row + lines && column >= field.column &&
        column < field.column + Len(field.prompt) + width + field.label_width) {
      return j;
    }
  }
  return 0;
}

// Told after a number field's prompt when the value typed is not a whole
// number in the field's range (0, 600, "13/"): Enter does not leave it, and
// a beep alone would not say why.
static_assert(kNumberFieldMin == 1 && kNumberFieldMax == 99, "the texts name the range");
constexpr FourTexts kNumberRangeText = {
    "CAL UN NOMBRE D'1 A 99",
    "HACE FALTA UN N\xE9MERO DE 1 A 99",
    "FAI FALTA UN N\xE9MERO DE 1 A 99",
    "CAU UN NOMBRE D'1 A 99",
};

// The refusal of a number field's value, in the session's language, until a
// key is pressed; keys typed ahead of it are not taken as the next value.
void TellNumberRange(FormsUi& f, const FormField& field) {
  ConsoleUi& ui = f.ui();
  std::string text(TrimRight(field.prompt));
  if (!text.empty()) text += ' ';
  text += ChooseText(kNumberRangeText, ui.session().LanguageCode());
  ShowMessage(ui, 12, text);
  f.console().Beep();
  DiscardTypeAhead(f.console());
  WaitForKey(f.console());
  ui.PopWindow();
}

// Round half to even, as the title's centring column is computed.
int16_t RoundHalfEven(double value) { return static_cast<int16_t>(std::nearbyint(value)); }

}  // namespace

void DrawForm(FormsUi& f, int16_t form) {
  ConsoleUi& ui = f.ui();
  Console& console = f.console();
  const std::string& title = ui.session().MenuTitle();
  ui.SetTextStyle("rh");
  // A title wider than the screen starts at column 1 and is cut at its edge.
  int16_t column = RoundHalfEven(41.0 - Len(title) / 2.0);
  if (column < 1) column = 1;
  console.SetCursor(1, column);
  console.Write(std::string_view(title).substr(
      0, std::min<size_t>(title.size(), static_cast<size_t>(kScreenColumns - column + 1))));

  const FormTables& tables = f.tables();
  const int16_t count = tables.GetForm(form).field_count;
  ui.SetTextStyle("n");
  for (int16_t i = 1; i <= count; ++i) {
    const FormField& field = tables.Field(form, i);
    ui.WindowLocate(field.row, field.column);
    console.Write(field.prompt);
  }
  ui.SetTextStyle("h");
  for (int16_t i = 1; i <= count; ++i) ShowFieldValue(f, form, i);
}

void ShowFieldValue(FormsUi& f, int16_t form, int16_t field_number) {
  const FormField& field = f.tables().Field(form, field_number);
  ConsoleUi& ui = f.ui();
  Console& console = f.console();
  const int16_t column = static_cast<int16_t>(field.column + Len(field.prompt));
  ui.WindowLocate(field.row, column);
  if (HasFlag(field, kFieldHidden)) return;
  if (field.kind == kFieldKindNumber) {
    console.Write(f.numbers().FormatNumber("Z9", LeadingNumber(field.value)));
    return;
  }
  if (!field.options.empty()) {
    std::vector<FieldOption> entries;
    SplitOptionList(field.options, &entries);
    for (const FieldOption& option : entries) {
      if (option.code == field.value) {
        console.Write(FitText(option.label, static_cast<size_t>(field.length + field.label_width)));
        return;
      }
    }
    return;
  }
  if (field.line_width != 0) {
    for (int16_t i = 0; i * field.line_width < field.length; ++i) {
      ui.WindowLocate(static_cast<int16_t>(field.row + i), column);
      console.Write(std::string_view(field.value).substr(i * field.line_width, field.line_width));
    }
    return;
  }
  console.Write(field.value);
}

int16_t AcceptFieldValue(FormsUi& f, int16_t form, const std::string& edit_text,
                         int16_t field_number) {
  FormField& field = f.tables().Field(form, field_number);
  int16_t status = 0;
  if (field.kind == kFieldKindNumber) {
    status = CheckNumber(edit_text, kNumberFieldMin, kNumberFieldMax, 0);
  }
  if (status == 0) {
    field.value = FitText(edit_text, static_cast<size_t>(field.length));
    ShowFieldValue(f, form, field_number);
  }
  return status;
}

namespace {

// One run of a form's fields: the editable range (a hook may change it),
// the field at the cursor, and the direction the user was moving in, in
// which Skip fields are passed over.
struct FieldWalk {
  FormsUi& f;
  int16_t form;
  const Form& definition;
  bool top;  // run on its own, not as a linked sub-form
  int16_t exit_up;
  int16_t exit_down;
  int16_t first = 0;
  int16_t last = 0;
  int16_t current = 0;
  int16_t direction = 1;
};

// A chain left with PgUp or PgDn goes straight back to the form it was
// left on, as long as that form is still part of this chain. False when
// the chain ended there and this form's fields are not to be run.
bool ResumeChain(FieldWalk& w, int16_t* key) {
  FormsUi& f = w.f;
  if (f.resume_form != 0 && !ChainReaches(f.tables(), w.form, f.resume_form)) f.resume_form = 0;
  if (f.resume_form != 0 && f.resume_form != w.form && w.definition.next_form != 0) {
    int16_t sub = static_cast<int16_t>(-w.definition.next_form);
    RunForm(f, &sub, w.exit_up, w.exit_down, key);
    if (EndsChain(*key)) return false;
  } else {
    f.resume_form = 0;
  }
  return true;
}

// F4 on a field with a lookup list: the list is run until the user leaves
// it or the module's LookupChosen hook takes a choice (it may name another
// list, another form or another field). A choice then moves on as Enter or
// Down would: `*k` is set to the key that does it, or left 0.
void ChooseFromLookup(FieldWalk& w, int16_t lookup, int16_t* k) {
  FormsUi& f = w.f;
  const int16_t before = w.current;
  bool chosen = false;
  while (true) {
    int16_t lookup_status = 0;
    RunLookup(f, lookup, &lookup_status);
    if (lookup_status != 0) break;
    const int16_t old_lookup = lookup;
    int16_t hook_form = w.form;
    f.hooks().LookupChosen(&lookup, &hook_form, &w.current);
    chosen = true;
    if (lookup != 0) break;
    lookup = old_lookup;
  }
  if (!chosen) return;
  if (w.current == before) {
    *k = (w.current == w.definition.field_count && w.definition.next_form == 0) ? kKeyEnter
                                                                                : kKeyDown;
  } else if (w.current >= 1 && w.current < w.definition.field_count &&
             HasFlag(f.tables().Field(w.form, w.current), kFieldSkip)) {
    *k = kKeyDown;
  }
}

// Edits the field at the cursor until a key leaves it with a value that is
// accepted (or Esc puts the stored one back); F1 and F4 open the help and
// the lookup list and go on editing. Gives the key that left the field.
int16_t EditCurrentField(FieldWalk& w) {
  FormsUi& f = w.f;
  ConsoleUi& ui = f.ui();
  KeyTable& key_table = f.key_table();
  FormField* field = &f.tables().Field(w.form, w.current);
  const bool hidden = HasFlag(*field, kFieldHidden);
  const bool start_empty = hidden || HasFlag(*field, kFieldStartEmpty);
  const int16_t value_column = static_cast<int16_t>(field->column + Len(field->prompt));

  key_table.SetKeyTable("+ea", w.definition.key_list + ",3b00");
  std::string edit = start_empty ? std::string(field->length, ' ') : field->value;
  if (hidden) key_table.SetKeyTable("h", "");
  if (field->label_width != 0) {
    ui.WindowLocate(field->row, static_cast<int16_t>(value_column + ValueWidth(*field)));
    f.console().WriteBlanks(field->label_width);
  }

  int16_t k = 0;
  while (true) {
    f.SetOptionList(field->options, HasFlag(*field, kFieldAnswerKeys));
    int16_t position = 1;
    if (HasFlag(*field, kFieldCursorAtEnd)) {
      position = static_cast<int16_t>(TrimRight(edit).size() + 1);
    }
    EditField(f, field->row, value_column, field->line_width, &edit, &position, &k);
    int16_t status = 0;
    if (k == kKeyF1) {
      const std::string_view topic = TrimRight(ui.session().MenuName());
      if (!topic.empty()) ShowHelp(ui, topic);
      k = 0;
    } else if (k == kKeyF4) {
      k = 0;
      if (field->lookup != 0) ChooseFromLookup(w, field->lookup, &k);
    } else {
      if (field->label_width != 0) {
        ui.WindowLocate(field->row, value_column);
        f.console().Write(edit);
        f.console().WriteBlanks(field->label_width);
      }
      if (k == kKeyEsc) {
        ShowFieldValue(f, w.form, w.current);
      } else {
        if (start_empty && AllSameChar(edit, ' ')) edit = field->value;
        status = AcceptFieldValue(f, w.form, edit, w.current);
      }
    }
    EditableRange(f.tables(), w.form, &w.first, &w.last);
    if (status == 0) break;
    if (field->kind == kFieldKindNumber) {
      TellNumberRange(f, *field);
    } else {
      f.console().Beep();
    }
  }
  if (hidden) key_table.SetKeyTable("v", "");
  key_table.SetKeyTable("-", "");
  return k;
}

// Moves the cursor as the key that left a field says: up, down, to the
// first or last field, into the linked sub-form, or to a clicked field.
// True when the key leaves the form; `*k` may become the key the form is
// left with (Up on a sub-form's first field leaves it as Esc).
bool MoveAfterKey(FieldWalk& w, int16_t* k) {
  FormsUi& f = w.f;
  const Form& definition = w.definition;
  int16_t& current = w.current;
  if (*k == kKeyPgUp) {
    if (current > w.first || w.exit_up == 0) {
      current = w.first;
      f.resume_form = 0;
      return false;
    }
    f.resume_form = w.form;
    return true;
  }
  if (*k == kKeyPgDn) {
    if (current < w.last || w.exit_down == 0) {
      current = w.last;
      f.resume_form = 0;
      return false;
    }
    f.resume_form = w.form;
    return true;
  }
  if (*k == kKeyEnd || *k == kKeyLeaveChain) return true;
  if (*k == kKeyEsc) {
    if (current > w.first) {
      current = w.first;
      return false;
    }
    return true;
  }
  if (*k == kKeyEnter || *k == kKeyDown || *k == kKeyF2) {
    if ((current == w.last || *k == kKeyF2) && definition.next_form != 0) {
      int16_t sub = static_cast<int16_t>(-definition.next_form);
      RunForm(f, &sub, w.exit_up, w.exit_down, k);
      return EndsChain(*k);
    }
    if (*k == kKeyEnter) {
      ++current;
    } else if (*k == kKeyDown && current < w.last) {
      ++current;
    }
    return false;
  }
  if (*k == kKeyUp) {
    if (current > w.first) {
      --current;
      w.direction = -1;
    } else if (!w.top) {
      *k = kKeyEsc;
      return true;
    }
    return false;
  }
  if (*k < 0) {
    const int16_t code = static_cast<int16_t>(-*k);
    const int16_t row = static_cast<int16_t>(code % 100 - definition.window_top);
    const int16_t column = static_cast<int16_t>(code / 100 - definition.window_left);
    const int16_t clicked = FieldAt(f.tables(), w.form, row, column);
    if (clicked != 0) current = clicked;
    return false;
  }
  return *k != 0;
}

// The field loop, from the first editable field until a key leaves the
// form. Skip fields are drawn but passed over in the direction the user
// was moving.
void RunFields(FieldWalk& w, int16_t* key) {
  w.current = w.first;
  w.direction = 1;
  while (w.current >= w.first && w.current <= w.last) {
    if (HasFlag(w.f.tables().Field(w.form, w.current), kFieldSkip)) {
      w.current = static_cast<int16_t>(w.current + w.direction);
      continue;
    }
    w.direction = 1;
    int16_t k = EditCurrentField(w);
    // A hook may have moved to a field outside the form: leave then.
    if (w.current < 1 || w.current > w.definition.field_count) break;
    const bool leave = MoveAfterKey(w, &k);
    *key = k;
    if (leave) break;
  }
}

}  // namespace

void RunForm(FormsUi& f, int16_t* form_io, int16_t exit_up, int16_t exit_down, int16_t* key) {
  const bool top = *form_io >= 0;
  const int16_t form = static_cast<int16_t>(std::abs(*form_io));
  *form_io = form;
  FormTables& tables = f.tables();
  if (form < 1 || form > tables.FormCount()) return;
  const Form& definition = tables.GetForm(form);
  ConsoleUi& ui = f.ui();

  const bool windowed = definition.window_top != 0;
  if (windowed) {
    ui.SetTextStyle("+n");
    ui.PushWindow(definition.window_top, definition.window_left, definition.window_bottom,
                  definition.window_right);
    ui.DrawFrame(2);
    ui.SetTextStyle("-");
  }
  DrawForm(f, form);

  FieldWalk walk{f, form, definition, top, exit_up, exit_down};
  EditableRange(tables, form, &walk.first, &walk.last);
  bool run_fields = walk.first <= walk.last;
  if (run_fields) run_fields = ResumeChain(walk, key);

  while (true) {
    if (run_fields) RunFields(walk, key);
    if (!f.hooks().FormCompleted(form, *key)) break;
    run_fields = walk.first <= walk.last;
  }
  if (windowed) ui.PopWindow();
}

}  // namespace zul
