// Readable descriptions of data files, for the data tool zuldb.
//
// A description is a settings file (config/settings.h) in code page 850:
//
//   [Fitxer]
//   Registre=160            record length in bytes (1 to 1536)
//   Pagina=1024             page size, kept in the definition (optional)
//   Treball=Si              a terminal's work file, re-created at every run:
//                           its changes are not flushed one by one (optional,
//                           No by default)
//   [Camps]
//   Camp1=Codi,1,2,xifres   name, position from 1, length, type; Camp1,
//   Camp2=Adreca,7,30,text  Camp2, ... numbered without gaps
//   Camp3=CP,37,5,text,zeros  zeros (optional): digits whose leading zeros
//                           an import puts back (a spreadsheet's 8230 is
//                           08230)
//   [Clau0]                 keys numbered from 0 without gaps
//   Camps=Codi              the key's fields, in order, separated by ","
//   Duplicats=No            Si: equal values allowed
//   Modificable=No          Si: Update may change the key
//   Taula=No                Si: text fields compare through the table
//   [Referencies]           fields whose value names a record of another
//                           file (optional), numbered without gaps:
//   Referencia1=Comunitat,FinquesH,Codi  the field, the other file's name
//                           (its description and data file beside this
//                           one's), the field there that is a key without
//                           duplicates by itself
//   [Ordenacio]             the collating table, needed by Taula=Si
//   Nom=CATALA              its name, up to 8 characters
//   Regla=catala            catala: case ignored, accented letters with
//                           their base letter; or
//   Fila0=00 01 ... 0f      sixteen rows Fila0..Fila15 of 16 hex bytes
//
// Types: text (code page 850, filled with spaces), xifres (packed digits,
// two digits a byte), enter (16-bit signed little-endian number, a binary
// key segment). Fields may not overlap the record's end; a key segment is
// one field. A xifres field is always zero-padded digits (its packed bytes
// have no room for anything else), so zeros changes nothing there; a text
// field marked zeros holds digits only, or nothing.
#ifndef ZUL_TOOLS_ZULDB_DATA_DESCRIPTION_H_
#define ZUL_TOOLS_ZULDB_DATA_DESCRIPTION_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/env.h"
#include "platform/record_manager/file_definition.h"
#include "platform/record_manager/status.h"

namespace zul {

enum class FieldType { kText, kDigits, kInteger };

struct FieldDescription {
  std::string name;       // code page 850
  uint16_t position = 0;  // from 1
  uint16_t length = 0;
  FieldType type = FieldType::kText;
  // Digits, right-aligned with zeros: a value of fewer digits is a
  // spreadsheet's number that lost its leading zeros (PadWithZeros).
  bool zeros = false;
};

// A field whose value is the key of a record of another file: the
// communities' code in an owner's record.
struct FieldReference {
  size_t field = 0;       // index in DataDescription::fields
  std::string file;       // the other file's name, without folder or extension
  std::string key_field;  // the field of the other file's description
};

struct DataDescription {
  std::vector<FieldDescription> fields;
  rm::FileDefinition layout;
  // Of each key, in the order of layout.keys, the indexes in `fields` of
  // its fields, in the key's order.
  std::vector<std::vector<size_t>> key_fields;
  std::vector<FieldReference> references;
};

// Reads a description; on failure returns false with `*error` naming the
// section, key and reason (code page 850).
bool ReadDataDescription(Env& env, std::string_view path, DataDescription* description,
                         std::string* error);

// The collating table that orders text as a Catalan reader expects: a-z
// with A-Z, accented letters with their base letter (à with A, ç with C,
// ñ with N), every other byte as itself.
std::array<uint8_t, 256> CatalanCollatingTable();

// The value of a field in a record as text for CSV (code page 850): text
// without trailing spaces, digits unpacked, numbers in decimal.
std::string FieldText(const FieldDescription& field, std::string_view record);

// Stores `text` (code page 850) into the field of `record`; false with the
// reason when it does not fit the field's type and length.
bool StoreField(const FieldDescription& field, std::string_view text, std::string* record,
                std::string* reason);

// The number of digits a zeros field holds: its length in text, twice
// that packed.
size_t DigitsOf(const FieldDescription& field);

// A zeros field's value of digits (blanks around it aside) with fewer
// digits than the field holds gets the leading zeros it lacks; true when
// it did. Anything else is left as it is, for StoreField to judge.
bool PadWithZeros(const FieldDescription& field, std::string* text);

// The value a field has when the CSV file does not give it.
void StoreDefault(const FieldDescription& field, std::string* record);

}  // namespace zul

#endif  // ZUL_TOOLS_ZULDB_DATA_DESCRIPTION_H_
