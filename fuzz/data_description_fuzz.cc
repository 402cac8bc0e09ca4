// zuldb's data-file descriptions: any bytes as a description. A refusal
// names its reason; a description taken must give a definition the record
// manager takes as it is (its fields inside the record, its layout read
// back the same), and every field must hold what is stored in it: a
// field's text stored into a record reads back unchanged.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/os/test_env.h"
#include "tools/zuldb/data_description.h"

namespace {

// What differs between two definitions; "" when nothing does.
std::string Difference(const zul::rm::FileDefinition& a, const zul::rm::FileDefinition& b) {
  if (a.record_length != b.record_length) return "record length";
  if (a.page_size != b.page_size) return "page size";
  if (a.file_flags != b.file_flags) return "file flags";
  if (a.keys.size() != b.keys.size()) return "key count";
  if (a.has_collating != b.has_collating) return "collating table present";
  if (a.collating_name != b.collating_name) return "collating name";
  if (a.has_collating && a.collating_table != b.collating_table) return "collating table";
  for (size_t k = 0; k < a.keys.size(); ++k) {
    const auto& x = a.keys[k].segments;
    const auto& y = b.keys[k].segments;
    if (x.size() != y.size()) return "key " + std::to_string(k) + " segment count";
    for (size_t s = 0; s < x.size(); ++s) {
      if (x[s].position != y[s].position || x[s].length != y[s].length ||
          x[s].flags != y[s].flags) {
        return "key " + std::to_string(k) + " segment " + std::to_string(s) + ": " +
               std::to_string(x[s].position) + "/" + std::to_string(x[s].length) + "/" +
               std::to_string(x[s].flags) + " against " + std::to_string(y[s].position) + "/" +
               std::to_string(y[s].length) + "/" + std::to_string(y[s].flags);
      }
    }
  }
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zul::TestEnv env(zul::fuzz::ScratchDir());
  FuzzedDataProvider in(data, size);
  const std::string record_bytes = in.ConsumeRandomLengthString(64);
  const std::string path = zul::fuzz::ScratchDir() + "/describe/FinquesH.txt";
  zul::fuzz::WriteFile(path, in.ConsumeRemainingBytesAsString());

  zul::DataDescription description;
  std::string error;
  if (!zul::ReadDataDescription(env, path, &description, &error)) {
    FUZZ_CHECK(!error.empty(), "a refusal without a reason");
    return 0;
  }
  const zul::rm::FileDefinition& layout = description.layout;
  FUZZ_CHECK(layout.record_length >= 1 && layout.record_length <= zul::rm::kMaxRecordLength,
             "record length " + std::to_string(layout.record_length));
  zul::rm::FileDefinition again;
  FUZZ_CHECK(
      zul::rm::ParseFileDefinition(zul::rm::EncodeFileDefinition(layout), &again) == zul::rm::kOk,
      "the record manager refuses the definition");
  const std::string difference = Difference(layout, again);
  FUZZ_CHECK(difference.empty(), "the definition reads back changed: " + difference);

  // A record of any bytes, then every field stored from its own text.
  std::string record(layout.record_length, '\0');
  for (size_t i = 0; i < record.size() && !record_bytes.empty(); ++i) {
    record[i] = record_bytes[i % record_bytes.size()];
  }
  std::string stored(layout.record_length, ' ');
  for (const zul::FieldDescription& field : description.fields) {
    FUZZ_CHECK(field.position >= 1 && field.length >= 1 &&
                   field.position + field.length - 1 <= layout.record_length,
               "field " + field.name + " outside the record");
    zul::StoreDefault(field, &stored);
    const std::string text = zul::FieldText(field, record);
    std::string reason;
    if (zul::StoreField(field, text, &stored, &reason)) {
      FUZZ_CHECK(zul::FieldText(field, stored) == text, "field " + field.name + ": \"" + text +
                                                            "\" reads back as \"" +
                                                            zul::FieldText(field, stored) + "\"");
    } else {
      FUZZ_CHECK(!reason.empty(), "a field refused without a reason");
    }
    FUZZ_CHECK(stored.size() == layout.record_length, "a store changed the record's length");
  }
  return 0;
}
