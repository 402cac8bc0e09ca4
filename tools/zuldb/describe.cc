// The commands that read descriptions: describe writes the dictionary
// entry of the file a description describes, fields lists the names a CSV
// file may use; and create, which makes the empty data file an entry
// defines. None of them reads or writes a record.
#include <algorithm>
#include <cstdio>
#include <string>

#include "tools/zuldb/advice.h"
#include "tools/zuldb/commands.h"
#include "tools/zuldb/data_description.h"
#include "tools/zuldb/data_dictionary.h"
#include "tools/zuldb/data_file.h"

namespace zul::zuldb {

int Describe(Env& env, const std::string& description_path, const std::string& entry_path) {
  DataDescription d;
  std::string error;
  if (!ReadDataDescription(env, description_path, &d, &error))
    return Refuse(description_path + ": " + error);
  if (!WriteDictionaryEntry(env, entry_path, d.layout, &error))
    return Refuse(entry_path + ": " + error);
  return 0;
}

int Fields(Env& env, const std::string& description_path) {
  DataDescription d;
  std::string error;
  if (!ReadDataDescription(env, description_path, &d, &error))
    return Refuse(description_path + ": " + error);
  size_t width = 0;
  for (const FieldDescription& f : d.fields) width = std::max(width, f.name.size());
  for (size_t i = 0; i < d.fields.size(); ++i) {
    std::string keys;
    for (size_t k = 0; k < d.key_fields.size(); ++k) {
      if (std::find(d.key_fields[k].begin(), d.key_fields[k].end(), i) == d.key_fields[k].end())
        continue;
      const bool duplicates = (d.layout.keys[k].segments[0].flags & rm::kFlagDuplicates) != 0;
      // A key of several fields is unique for them together, never for one
      // alone: the others are named with it.
      std::string others;
      for (const size_t f : d.key_fields[k]) {
        if (f != i) others += (others.empty() ? " with " : " and ") + d.fields[f].name;
      }
      keys += (keys.empty() ? "" : ", ") + std::string("key ") + std::to_string(k) + others +
              (duplicates       ? ""
               : others.empty() ? " (unique)"
                                : " (unique together)");
    }
    std::string line = d.fields[i].name;
    if (!keys.empty()) line += std::string(width + 2 - line.size(), ' ') + keys;
    std::printf("%s\n", Shown(line).c_str());
  }
  return 0;
}

int Create(Env& env, const std::string& entry_path, const std::string& data_path) {
  std::string definition, error;
  if (!ReadDictionaryEntry(env, entry_path, &definition, &error))
    return Refuse(entry_path + ": " + error);
  std::string server_error;
  const int16_t status = CreateDataFile(env, data_path, definition, Storage(), &server_error);
  return status == 0 ? 0 : RefuseStatus(data_path, status, server_error);
}

}  // namespace zul::zuldb
