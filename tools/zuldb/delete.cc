// The command delete: one record out of a data file, named by the values of
// the fields of a key without duplicates (Codi=0012; Comunitat=0012 Pis=4A),
// so that the values name one record and no other.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/zuldb/advice.h"
#include "tools/zuldb/commands.h"
#include "tools/zuldb/csv_header.h"
#include "tools/zuldb/data_description.h"
#include "tools/zuldb/data_file.h"

namespace zul::zuldb {
namespace {

// Only the first segment's flag is read; a key with no segments counts as allowing duplicates.
bool AllowsNoDuplicates(const DataDescription& d, size_t k) {
  return !d.layout.keys[k].segments.empty() &&
         (d.layout.keys[k].segments[0].flags & rm::kFlagDuplicates) == 0;
}

// "Comunitat and Pis", "Codi", "A, B and C".
std::string NamesOf(const DataDescription& d, const std::vector<size_t>& fields) {
  std::string names;
  for (size_t i = 0; i < fields.size(); ++i) {
    // Fields A, B and C give "A", then "A, B", then "A, B and C"; two fields give "X and Y".
    names += (i == 0 ? "" : i + 1 == fields.size() ? " and " : ", ") + d.fields[fields[i]].name;
  }
  return names;
}

// The keys without duplicates, as a user names them: "Comunitat and Pis
// (key 0), NIF (key 2)".
std::string UniqueKeysOf(const DataDescription& d) {
  std::string keys;
  // Bounded by both lists, so a description with fewer layout keys than key-field lists never
  // indexes past layout.keys.
  for (size_t k = 0; k < d.key_fields.size() && k < d.layout.keys.size(); ++k) {
    if (!AllowsNoDuplicates(d, k)) continue;
    keys += (keys.empty() ? "" : ", ") + NamesOf(d, d.key_fields[k]) + " (key " +
            std::to_string(k) + ")";
  }
  return keys;
}

// The field a FIELD of the command line names, or the refusal told.
int FieldOfName(const DataDescription& d, const std::string& description_path,
                const std::string& name, size_t* field) {
  const FieldDescription* named = FieldNamed(d, name);
  if (named != nullptr) {
    *field = static_cast<size_t>(named - d.fields.data());
    return 0;
  }
  const std::vector<const FieldDescription*> alike = FieldsAlike(d, name);
  // Several similar names are refused as ambiguous; exactly one or none falls through to the list
  // of every field.
  if (alike.size() > 1) {
    std::vector<size_t> indexes;
    for (const FieldDescription* f : alike)
      indexes.push_back(static_cast<size_t>(f - d.fields.data()));
    return Refuse("\"" + name + "\" could be " + NamesOf(d, indexes) +
                  "; write the field's name as " + description_path + " does");
  }
  std::string fields;
  for (const FieldDescription& f : d.fields) fields += (fields.empty() ? "" : ", ") + f.name;
  return Refuse("\"" + name + "\": no such field in " + description_path + "; its fields are " +
                fields);
}

}  // namespace

int Delete(Env& env, const std::string& description_path, const std::string& data_path,
           const std::vector<std::string>& assignments) {
  DataDescription d;
  std::string error;
  if (!ReadDataDescription(env, description_path, &d, &error))
    return Refuse(description_path + ": " + error);
  // The fields named, in the order given, and the value of each.
  std::vector<size_t> given;
  std::vector<std::string> values;
  for (const std::string& assignment : assignments) {
    // Split at the first '=', so a value may itself hold '='; "Codi=" gives an empty value.
    const size_t eq = assignment.find('=');
    if (eq == std::string::npos) return Refuse("\"" + assignment + "\": FIELD=VALUE is expected");
    size_t f = 0;
    if (const int refused = FieldOfName(d, description_path, assignment.substr(0, eq), &f))
      return refused;
    if (std::find(given.begin(), given.end(), f) != given.end())
      return Refuse("field " + d.fields[f].name + " is named twice; give each field once");
    given.push_back(f);
    values.push_back(assignment.substr(eq + 1));
  }
  // The key whose fields are exactly those given, in any order.
  std::vector<size_t> wanted = given;
  std::sort(wanted.begin(), wanted.end());
  int key = -1;
  // The loop ends at the first matching key without duplicates.
  for (size_t k = 0; k < d.key_fields.size() && k < d.layout.keys.size() && key < 0; ++k) {
    std::vector<size_t> fields = d.key_fields[k];
    std::sort(fields.begin(), fields.end());
    if (AllowsNoDuplicates(d, k) && fields == wanted) key = static_cast<int>(k);
  }
  if (key < 0) {
    const std::string keys = UniqueKeysOf(d);
    return Refuse(
        (given.size() == 1 ? "field " + d.fields[given[0]].name + " is not by itself a key"
                           : "fields " + NamesOf(d, given) + " do not make up a key") +
        " without duplicates, so " + (given.size() == 1 ? "a value of it" : "their values") +
        " may name several records; " +
        (keys.empty() ? description_path + " has no key without duplicates"
                      : "name with FIELD=VALUE every field of one of the keys without "
                        "duplicates: " +
                            keys));
  }
  // Defaults come first and the given fields, zero-padded, go over them, so the key bytes are
  // encoded exactly as StoreField stores them.
  std::string record(d.layout.record_length, '\0');
  for (const FieldDescription& each : d.fields) StoreDefault(each, &record);
  for (size_t i = 0; i < given.size(); ++i) {
    const FieldDescription& field = d.fields[given[i]];
    std::string reason;
    PadWithZeros(field, &values[i]);
    if (!StoreField(field, values[i], &record, &reason))
      return Refuse("field " + field.name + ": " + reason);
  }
  std::string key_value, shown;
  // Segment positions are 1-based: a segment at position 5 of length 4 takes record bytes 4 to 7,
  // and the segments' bytes are joined in key order.
  for (const rm::KeySegment& segment : d.layout.keys[static_cast<size_t>(key)].segments)
    key_value += record.substr(segment.position - 1, segment.length);
  // Lists the key's fields in the key's own order, not the order they were given.
  for (const size_t f : d.key_fields[static_cast<size_t>(key)])
    shown += (shown.empty() ? "" : ", ") + d.fields[f].name + " " + FieldText(d.fields[f], record);

  DataFile file(env);
  int16_t status = file.Open(data_path, 0);
  if (status != 0) return RefuseStatus(data_path, status, file.ServerError(), file.ServerRole());
  rm::FileDefinition layout;
  // Comparing the encoded bytes refuses any difference in layout before a record is touched.
  if (!StatDefinition(file, &layout) ||
      rm::EncodeFileDefinition(layout) != rm::EncodeFileDefinition(d.layout)) {
    return Refuse(data_path + ": its definition is not the one " + description_path + " describes");
  }
  status = file.Find(key_value, static_cast<int8_t>(key));
  if (status == rm::kKeyNotFound) return Refuse(data_path + ": no record has " + shown);
  // kDataBufferTooShort goes on to the delete, just like 0.
  if (status != 0 && status != rm::kDataBufferTooShort)
    return RefuseData(data_path, status, file.ServerError(), file.ServerRole());
  std::string data(rm::kMaxRecordLength, '\0');
  uint32_t length = rm::kMaxRecordLength;
  // Delete acts on the record Find reached through the same position block, so no other call may
  // come between them.
  status = file.Call(rm::kDelete, &data, &length);
  if (status != 0) return RefuseData(data_path, status, file.ServerError(), file.ServerRole());
  // Printed only after the delete returned 0.
  std::printf("the record with %s deleted from %s\n", Shown(shown).c_str(),
              Shown(data_path).c_str());
  return 0;
}

}  // namespace zul::zuldb
