// Damaged data files: a sound data file of a few records, with any bytes
// of it changed (or the file cut), opened and walked along every key both
// ways. A walk must end, never come back to a record it has passed, and
// never answer more records than the file was made with; every read must
// stay within its buffers (the sanitizers watch the engine's copies).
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

constexpr int kRecords = 12;
constexpr uint16_t kRecordLength = 24;

// Key 0: a binary number; key 1: a name with duplicates; key 2: the name
// through a collating table; key 3: two segments, modifiable.
std::string TemplateDefinition() {
  return zul::testing::Definition(kRecordLength,
                                  {{{1, 4, rm::kFlagBinary}},
                                   {{5, 8, rm::kFlagDuplicates}},
                                   {{5, 8, rm::kFlagAlternate | rm::kFlagDuplicates}},
                                   {{13, 6, rm::kFlagModifiable}, {1, 2, rm::kFlagModifiable}}},
                                  zul::testing::UpperTable());
}

// The bytes of the sound file, made once.
const std::string& TemplateBytes(zul::Env& env) {
  static const std::string bytes = [&env] {
    const std::string path = zul::fuzz::ScratchDir() + "/template.dat";
    zul::RecordManager manager(env);
    RecordFile file(manager);
    if (file.Create(path, TemplateDefinition(), 0) != rm::kOk || file.Open(path) != rm::kOk) {
      FUZZ_CHECK(false, "the sound file could not be made");
    }
    for (uint32_t n = 1; n <= kRecords; ++n) {
      std::string record = zul::testing::U32(n * 7919 % 1000) + (n % 3 ? "garcia  " : "Puig    ");
      record += "c" + std::to_string(100000 + n) + zul::testing::U32(n) + "..";
      record.resize(kRecordLength, '.');
      FUZZ_CHECK(file.Insert(record) == rm::kOk, "a template record was refused");
    }
    file.Close();
    return zul::fuzz::ReadFile(path);
  }();
  return bytes;
}

void Walk(RecordFile& file, int8_t key_number, int16_t first, int16_t next) {
  std::set<uint32_t> seen;
  std::string key(rm::kMaxKeyLength, '\0'), record;
  int16_t status = file.Op(first, key_number, &key, &record);
  while (status == rm::kOk) {
    FUZZ_CHECK(record.size() <= kRecordLength, "a record longer than the file's records");
    std::string position_key(rm::kMaxKeyLength, '\0'), position(4, '\0');
    FUZZ_CHECK(file.Op(rm::kGetPosition, key_number, &position_key, &position, 4) == rm::kOk,
               "no position for the record just read");
    uint32_t at = 0;
    zul::ReadU32(position, 0, &at);
    const bool first_visit = seen.insert(at).second;
    FUZZ_CHECK(first_visit, "key " + std::to_string(key_number) +
                                ": the walk came back to record " + std::to_string(at));
    FUZZ_CHECK(seen.size() <= kRecords, "more records than the file was made with");
    status = file.Op(next, key_number, &key, &record);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zul::TestEnv env(zul::fuzz::ScratchDir());
  std::string bytes = TemplateBytes(env);
  FuzzedDataProvider in(data, size);
  if (in.ConsumeIntegralInRange<int>(0, 15) == 0) {
    bytes.resize(in.ConsumeIntegralInRange<size_t>(0, bytes.size()));
  }
  while (in.remaining_bytes() >= 3 && !bytes.empty()) {
    const size_t at = in.ConsumeIntegralInRange<size_t>(0, bytes.size() - 1);
    bytes[at] = static_cast<char>(in.ConsumeIntegral<uint8_t>());
  }
  const std::string dir = zul::fuzz::ScratchDir() + "/walk/";
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    env.Delete(dir + "Fitxer.dat" + suffix);
  }
  zul::fuzz::WriteFile(dir + "Fitxer.dat", bytes);

  zul::RecordManager manager(env);
  RecordFile file(manager);
  if (file.Open(dir + "Fitxer.dat") != rm::kOk) return 0;
  for (int8_t k = 0; k < 4; ++k) {
    Walk(file, k, rm::kGetFirst, rm::kGetNext);
    Walk(file, k, rm::kGetLast, rm::kGetPrevious);
  }
  file.Close();
  return 0;
}
