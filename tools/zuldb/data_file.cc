/*
 * Keeps the storage settings that every DataFile's engine is built with, and reads an open file's
 * layout through Stat.
 */
#include "tools/zuldb/data_file.h"

#include <string_view>

namespace zul::zuldb {

StorageSettings& Storage() {
  static StorageSettings settings;
  return settings;
}

bool StatDefinition(DataFile& file, rm::FileDefinition* layout) {
  std::string data(rm::kMaxRecordLength, '\0');
  uint32_t length = rm::kMaxRecordLength;
  // False when Stat fails or its bytes, cut to the returned length, do not parse.
  return file.Call(rm::kStat, &data, &length) == 0 &&
         rm::ParseFileDefinition(std::string_view(data).substr(0, length), layout) == 0;
}

}  // namespace zul::zuldb
