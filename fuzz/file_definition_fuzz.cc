// Data dictionary entries: any bytes as an entry (a 16-bit length, then a
// file's definition). A definition the record manager takes must read back
// the same once written, give each key a value of the key's length, and
// create a data file whose Stat answers the same definition and which
// finds a record inserted along every key.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "core/bytes.h"
#include "fuzz/fuzz_support.h"
#include "platform/os/test_env.h"
#include "platform/record_manager/file_definition.h"
#include "platform/record_manager/record_manager.h"
#include "tests/platform/record_manager/record_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zul::TestEnv env(zul::fuzz::ScratchDir());
  FuzzedDataProvider in(data, size);
  const std::string record_bytes = in.ConsumeRandomLengthString(32);
  const std::string entry = in.ConsumeRemainingBytesAsString();
  uint16_t length = 0;
  if (!zul::ReadU16(entry, 0, &length) || entry.size() < 2u + length) return 0;
  const std::string definition = entry.substr(2, length);

  namespace rm = zul::rm;
  rm::FileDefinition layout;
  if (rm::ParseFileDefinition(definition, &layout) != rm::kOk) return 0;
  FUZZ_CHECK(layout.record_length >= 1 && layout.record_length <= rm::kMaxRecordLength &&
                 !layout.keys.empty() && layout.keys.size() <= rm::kMaxKeys,
             "a definition out of its limits was taken");
  const std::string encoded = rm::EncodeFileDefinition(layout);
  rm::FileDefinition again;
  FUZZ_CHECK(rm::ParseFileDefinition(encoded, &again) == rm::kOk &&
                 rm::EncodeFileDefinition(again) == encoded,
             "a definition does not read back the same");

  std::string record(layout.record_length, '\0');
  for (size_t i = 0; i < record.size() && !record_bytes.empty(); ++i) {
    record[i] = record_bytes[i % record_bytes.size()];
  }
  for (size_t k = 0; k < layout.keys.size(); ++k) {
    const std::string value = rm::KeyValueOf(layout, k, record);
    FUZZ_CHECK(
        value.size() == layout.keys[k].Length() && value.size() <= rm::kMaxKeyLength,
        "key " + std::to_string(k) + ": a value of " + std::to_string(value.size()) + " bytes");
    rm::CollateKey(layout, k, value);
  }

  // The engine itself, on a file made from the entry.
  const std::string path = zul::fuzz::ScratchDir() + "/dictionary/Fitxer.dat";
  zul::fuzz::WriteFile(zul::fuzz::ScratchDir() + "/dictionary/.keep", "");
  zul::RecordManager manager(env);
  zul::testing::RecordFile file(manager);
  FUZZ_CHECK(file.Create(path, definition, 0) == rm::kOk, "a sound definition was not created");
  FUZZ_CHECK(file.Open(path) == rm::kOk, "the file created does not open");
  std::string answer;
  rm::FileDefinition stated;
  FUZZ_CHECK(file.Stat(&answer) == rm::kOk && rm::ParseFileDefinition(answer, &stated) == rm::kOk &&
                 rm::EncodeFileDefinition(stated) == encoded,
             "Stat answers another definition");
  FUZZ_CHECK(file.Insert(record) == rm::kOk, "a record could not be inserted");
  for (size_t k = 0; k < layout.keys.size(); ++k) {
    std::string key(rm::kMaxKeyLength, '\0'), read;
    FUZZ_CHECK(
        file.Op(rm::kGetFirst, static_cast<int8_t>(k), &key, &read) == rm::kOk && read == record,
        "key " + std::to_string(k) + " does not find the record");
  }
  file.Close();
  return 0;
}
