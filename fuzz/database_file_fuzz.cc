// Whole data files as any member of the office's group could leave them in
// the shared folder: the input is the file's bytes, SQLite database or not,
// with whatever tables, views, triggers and indexes it holds. It is opened
// through the engine, walked along its keys both ways, counted and checked.
// Every call must end (libFuzzer's -timeout finds one that does not) with a
// status of the engine's, a walk must never come back to a record it
// passed, and a file refused as not a data file must be left byte for byte.
#include <fuzzer/FuzzedDataProvider.h>

#include <set>
#include <string>

#include "core/bytes.h"
#include "fuzz/fuzz_support.h"
#include "platform/os/test_env.h"
#include "platform/record_manager/record_manager.h"
#include "tests/platform/record_manager/record_file.h"

namespace {

namespace rm = zul::rm;
using zul::testing::RecordFile;

// The most records a walk may give: more than a file of the input's size
// can hold.
constexpr size_t kMostRecords = 100000;

// Permission denied is not among them: the target's files are its own,
// so that answer would blame the rights for what the file holds.
bool Known(int16_t status) {
  static const std::set<int16_t> known = {
      rm::kOk,           rm::kIoError,          rm::kKeyNotFound,
      rm::kDuplicateKey, rm::kInvalidKeyNumber, rm::kNoCurrentRecord,
      rm::kEndOfFile,    rm::kDiskFull,         rm::kDataBufferTooShort,
      rm::kNotADataFile, rm::kInvalidPosition,  rm::kFileFull,
      rm::kRecordLocked, rm::kFileLocked,       rm::kOutOfMemory,
      rm::kFileTooLarge};
  return known.contains(status);
}

void Walk(RecordFile& file, int8_t key_number, int16_t first, int16_t next) {
  std::set<uint32_t> seen;
  std::string key(rm::kMaxKeyLength, '\0'), record;
  int16_t status = file.Op(first, key_number, &key, &record);
  while (status == rm::kOk) {
    std::string position_key(rm::kMaxKeyLength, '\0'), position(4, '\0');
    const int16_t got = file.Op(rm::kGetPosition, key_number, &position_key, &position, 4);
    FUZZ_CHECK(got == rm::kOk, "no position for the record just read: " + std::to_string(got));
    uint32_t at = 0;
    zul::ReadU32(position, 0, &at);
    const bool first_visit = seen.insert(at).second;
    FUZZ_CHECK(first_visit, "key " + std::to_string(key_number) +
                                ": the walk came back to record " + std::to_string(at));
    FUZZ_CHECK(seen.size() <= kMostRecords, "a walk without end");
    status = file.Op(next, key_number, &key, &record);
  }
  FUZZ_CHECK(Known(status), "a walk answered status " + std::to_string(status));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zul::TestEnv env(zul::fuzz::ScratchDir());
  const std::string dir = zul::fuzz::ScratchDir() + "/whole/";
  const std::string path = dir + "Fitxer.dat";
  for (const char* suffix : {"-wal", "-shm", "-journal", "-lck"}) env.Delete(path + suffix);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  zul::fuzz::WriteFile(path, bytes);

  zul::RecordManager manager(env);
  {
    RecordFile file(manager);
    const int16_t opened = file.Open(path);
    FUZZ_CHECK(Known(opened), "the open answered status " + std::to_string(opened));
    if (opened == rm::kNotADataFile) {
      FUZZ_CHECK(zul::fuzz::ReadFile(path) == bytes, "a file refused as not ours was changed");
      return 0;
    }
    if (opened != rm::kOk) return 0;
    for (int8_t k = 0; k < 4; ++k) {
      Walk(file, k, rm::kGetFirst, rm::kGetNext);
      Walk(file, k, rm::kGetLast, rm::kGetPrevious);
    }
    file.Close();
  }
  std::string report;
  const int16_t checked = manager.CheckFile(path, &report);
  FUZZ_CHECK(Known(checked), "the check answered status " + std::to_string(checked));
  return 0;
}
