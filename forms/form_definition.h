// The form-definition file: RootDir + "FORMS\" + ModuleName + ".QFM", the
// module's forms, fields and lookups in a comma-separated text (see README,
// "Form-definition files").
//
// One reader serves the program and the installers' check (zulform): it
// reads the whole file into FormTables, translating prompts, option lists
// and headings as it goes, and refuses anything the engine could not run
// safely. An error names the line and what was expected there, so that a
// person editing the file by hand can mend it. Lines may end in CR LF or in
// a lone LF.
//
// Format: values separated by commas or line ends; a text may be quoted (on
// one line; needed when it holds a comma or begins with a blank); numbers
// are decimal, rounded half away from zero. Sections: formCount, maxFields;
// formCount form blocks (keyList, fieldCount, nextForm, windowTop,
// windowLeft, windowBottom, windowRight, then fieldCount records of row,
// column, prompt, length, lineWidth, labelWidth, flags, kind, lookup,
// options); lookupCount; lookupCount records of dataFile, keyNumber,
// windowTop, windowLeft, windowBottom, windowRight, filterForm, header,
// nextLookup. Blank and comment lines (first non-blank character an
// apostrophe) are skipped only where a record group starts: before the
// counts, each form block, the lookup count and each lookup record. The
// file may end after the forms; anything after the last lookup is ignored.
#ifndef ZUL_FORMS_FORM_DEFINITION_H_
#define ZUL_FORMS_FORM_DEFINITION_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/language.h"
#include "config/session.h"
#include "forms/form_tables.h"
#include "platform/os/env.h"

namespace zul {

// Hard limits of a form-definition file.
inline constexpr int kMaxForms = 100;
inline constexpr int kMaxFieldsPerForm = 100;  // maxFields
inline constexpr int kMaxLookups = 100;
inline constexpr int kMaxFieldLength = 2000;  // a multi-line field may fill a window
inline constexpr int64_t kMaxFormDefinitionBytes = 1024 * 1024;

// A problem found in a form-definition file. `line` is 1-based (0 when the
// problem is the file as a whole); `message` is plain English text in UTF-8
// ("the field's length must be a whole number, found "ab"").
struct FormDefinitionError {
  int line = 0;
  std::string message;
};

// The translation applied to every prompt, option list and heading (the
// identity when empty).
using TextTranslation = std::function<std::string(std::string_view)>;

// Reads a form-definition file's bytes into `tables`. On failure `tables`
// is left empty, and the first error (or, with `all_errors`, as many as can
// be told apart) is reported. True when the file is sound.
bool ParseFormDefinition(std::string_view bytes, const TextTranslation& translate,
                         FormTables* tables, std::vector<FormDefinitionError>* errors,
                         bool all_errors = false);

// The module's form-definition file, by the session's RootDir and
// ModuleName.
std::string FormDefinitionPath(const Session& session);

// Reads the form-definition file at a suite path, as LoadFormDefinition
// does. A file that is missing, cannot be read or is larger than
// kMaxFormDefinitionBytes is an error at line 0.
bool ReadFormDefinitionFile(Env& env, std::string_view path, const TextTranslation& translate,
                            FormTables* tables, std::vector<FormDefinitionError>* errors,
                            bool all_errors = false);

// Reads the module's file, texts translated through `translator`. A file
// that is missing or cannot be read is an error at line 0.
bool LoadFormDefinition(Env& env, const Session& session, Translator& translator,
                        FormTables* tables, FormDefinitionError* error);

}  // namespace zul

#endif  // ZUL_FORMS_FORM_DEFINITION_H_
