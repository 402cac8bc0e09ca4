// The records of the record manager's benchmarks (db_bench, server_bench):
// 64 bytes, with one key of two segments, a 20-byte text and a 4-byte
// binary number.
#ifndef ZUL_BENCH_BENCH_RECORDS_H_
#define ZUL_BENCH_BENCH_RECORDS_H_

#include <cstdio>
#include <string>
#include <utility>

#include "core/bytes.h"
#include "platform/record_manager/file_definition.h"

namespace zul::bench {

inline constexpr uint32_t kRecords = 100000;
inline constexpr uint16_t kRecordLength = 64;

inline std::string Definition() {
  std::string out(16, '\0');
  WriteU16(&out, 0, kRecordLength);
  WriteU16(&out, 2, 1024);
  WriteU16(&out, 4, 1);
  std::string a(16, '\0'), b(16, '\0');
  WriteU16(&a, 0, 1);
  WriteU16(&a, 2, 20);
  WriteU16(&a, 4, rm::kFlagSegmented);
  WriteU16(&b, 0, 21);
  WriteU16(&b, 2, 4);
  WriteU16(&b, 4, rm::kFlagBinary);
  return out + a + b;
}

// Record n: its key is "NAME" + n / 7 (text) and n (number), so that the
// text segment alone holds duplicates the number tells apart.
inline std::string Key(uint32_t n) {
  char name[21];
  std::snprintf(name, sizeof name, "NAME%08u", n / 7);
  std::string key(name);
  key.resize(20, ' ');
  AppendU32(&key, n);
  return key;
}
inline std::string Record(uint32_t n) {
  std::string r = Key(n) + "payload of the record ";
  r.resize(kRecordLength, '.');
  return r;
}
// The collating form the engine stores for key n: the text as it is, the
// number big-endian.
inline std::string Collated(uint32_t n) {
  std::string k = Key(n);
  std::swap(k[20], k[23]);
  std::swap(k[21], k[22]);
  return k;
}

}  // namespace zul::bench

#endif  // ZUL_BENCH_BENCH_RECORDS_H_
