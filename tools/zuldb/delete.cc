// The command delete: one record out of a data file, named by the value of
// a field that is by itself a key without duplicates, so that the value
// names one record and no other.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/zuldb/advice.h"
#include "tools/zuldb/commands.h"
#include "tools/zuldb/csv_header.h"
#include "tools/zuldb/data_description.h"
#include "tools/zuldb/data_file.h"

namespace zul::zuldb {

int Delete(Env& env, const std::string& description_path, const std::string& data_path,
           const std::string& assignment) {
  DataDescription d;
  std::string error;
  if (!ReadDataDescription(env, description_path, &d, &error))
    return Refuse(description_path + ": " + error);
  const size_t eq = assignment.find('=');
  if (eq == std::string::npos) return Refuse("\"" + assignment + "\": FIELD=VALUE is expected");
  const std::string name = assignment.substr(0, eq), value = assignment.substr(eq + 1);
  const FieldDescription* field = FieldNamed(d, name);
  if (field == nullptr) {
    std::string fields;
    for (const FieldDescription& f : d.fields) fields += (fields.empty() ? "" : ", ") + f.name;
    return Refuse("\"" + name + "\": no such field in " + description_path + "; its fields are " +
                  fields);
  }
  const size_t f = static_cast<size_t>(field - d.fields.data());
  int key = -1;
  for (size_t k = 0; k < d.key_fields.size() && k < d.layout.keys.size(); ++k) {
    const bool unique = !d.layout.keys[k].segments.empty() &&
                        (d.layout.keys[k].segments[0].flags & rm::kFlagDuplicates) == 0;
    if (unique && d.key_fields[k] == std::vector<size_t>{f}) {
      key = static_cast<int>(k);
      break;
    }
  }
  if (key < 0) {
    return Refuse("field " + field->name +
                  " is not by itself a key without duplicates, so a value of it may name "
                  "several records; name the field of such a key (zuldb fields lists them)");
  }
  std::string record(d.layout.record_length, '\0');
  for (const FieldDescription& each : d.fields) StoreDefault(each, &record);
  std::string reason;
  if (!StoreField(*field, value, &record, &reason)) {
    return Refuse("field " + field->name + ": " + reason);
  }
  std::string key_value;
  for (const rm::KeySegment& segment : d.layout.keys[static_cast<size_t>(key)].segments) {
    key_value += record.substr(segment.position - 1, segment.length);
  }
  DataFile file(env);
  int16_t status = file.Open(data_path, 0);
  if (status != 0) return RefuseStatus(data_path, status, file.ServerError());
  rm::FileDefinition layout;
  if (!StatDefinition(file, &layout) ||
      rm::EncodeFileDefinition(layout) != rm::EncodeFileDefinition(d.layout)) {
    return Refuse(data_path + ": its definition is not the one " + description_path + " describes");
  }
  const std::string shown = field->name + " " + FieldText(*field, record);
  status = file.Find(key_value, static_cast<int8_t>(key));
  if (status == rm::kKeyNotFound) return Refuse(data_path + ": no record has " + shown);
  if (status != 0 && status != rm::kDataBufferTooShort) return RefuseData(data_path, status);
  std::string data(rm::kMaxRecordLength, '\0');
  uint32_t length = rm::kMaxRecordLength;
  status = file.Call(rm::kDelete, &data, &length);
  if (status != 0) return RefuseData(data_path, status);
  std::printf("the record with %s deleted from %s\n", Shown(shown).c_str(),
              Shown(data_path).c_str());
  return 0;
}

}  // namespace zul::zuldb
