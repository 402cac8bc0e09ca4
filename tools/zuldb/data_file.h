// The data tool's engine and one open data file.
//
// Every command of zuldb reaches the data files through one RecordManager,
// with the storage settings the command line or the installation chose
// (Storage()): a path is a local file, "server:NAME" a file on the
// installation's database server. DataFile holds one open file and its
// position block, and is closed (Reset) when it goes, whatever the command
// left undone; the calls answer the engine's statuses as they are, for the
// command to tell.
#ifndef ZUL_TOOLS_ZULDB_DATA_FILE_H_
#define ZUL_TOOLS_ZULDB_DATA_FILE_H_

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/os/env.h"
#include "platform/record_manager/record_manager.h"

namespace zul::zuldb {

// Where "server:" files are: set once from the command line or Nuri.ini.
StorageSettings& Storage();

// The engine and one open data file.
class DataFile {
 public:
  explicit DataFile(Env& env) : manager_(env, Storage()) {}
  ~DataFile() { Reset(); }

  int16_t Open(const std::string& path, int8_t mode) {
    std::string owner("QVRN\0", 5);
    uint32_t length = 5;
    std::string key = path + '\0';
    return manager_.RecordManagerCall(rm::kOpen, block_, owner, &length, key,
                                      static_cast<uint8_t>(std::min<size_t>(key.size(), 255)),
                                      mode);
  }
  int16_t Call(int16_t operation, std::string* data, uint32_t* length, int8_t key_number = 0) {
    key_.assign(255, '\0');
    return manager_.RecordManagerCall(operation, block_, *data, length, key_, 255, key_number);
  }
  // Get Equal of `value` along key `key_number`: 0 when a record has it.
  int16_t Find(const std::string& value, int8_t key_number) {
    std::string data(rm::kMaxRecordLength, '\0');
    uint32_t length = rm::kMaxRecordLength;
    key_ = value;
    key_.resize(255, '\0');
    return manager_.RecordManagerCall(rm::kGetEqual, block_, data, &length, key_, 255, key_number);
  }
  int16_t Simple(int16_t operation) {
    std::string data(1, '\0');
    uint32_t length = 0;
    return Call(operation, &data, &length);
  }
  void Reset() { Simple(rm::kReset); }
  std::string ServerError() const { return manager_.ServerError(); }
  std::string ServerRole() const { return manager_.ServerRole(); }
  std::string Refusal(const std::string& path) { return manager_.LastRefusal(path); }
  // The engine, for telling and waiting for who holds a file (held_wait.h).
  RecordManager& manager() { return manager_; }

 private:
  RecordManager manager_;
  PositionBlock block_{};
  std::string key_;
};

// The layout of an open file, through Stat.
bool StatDefinition(DataFile& file, rm::FileDefinition* layout);

}  // namespace zul::zuldb

#endif  // ZUL_TOOLS_ZULDB_DATA_FILE_H_
