/*
 * Builds a small test installation on disk. Community and Owner queue rows as field-name/text
 * pairs, with free text converted from UTF-8 to CP850. Build then creates the root, "ddf" and
 * "DADES" folders and calls BuildFile for each of FinquesH, PropietH and Mivel that is not left
 * out. BuildFile reads the demo's description, writes the dictionary entry as a 16-bit length
 * followed by the encoded definition and, for data files, creates the ".dat" file through the
 * record manager and inserts each row. Any failure aborts the process.
 */
#include "tests/app/installation.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "core/bytes.h"
#include "core/cp850.h"
#include "tests/platform/record_manager/record_file.h"
#include "tests/support/temp_dir.h"
#include "tools/zuldb/data_description.h"

namespace zul::testing {
namespace {

// Aborts when the text has a character CP850 cannot hold, so a test never stores mangled bytes.
std::string Cp850(const std::string& utf8) {
  std::string out;
  if (!Utf8ToCp850(utf8, &out)) std::abort();
  return out;
}

}  // namespace

Installation& Installation::Community(const std::string& code, const std::string& address,
                                      const std::string& flat) {
  communities_.push_back({{{"Codi", code}, {"Adreca", Cp850(address)}, {"PisPresident", flat}}});
  return *this;
}

Installation& Installation::Owner(const std::string& code, const std::string& flat,
                                  const std::string& name) {
  owners_.push_back({{{"Comunitat", code}, {"Pis", flat}, {"Nom", Cp850(name)}}});
  return *this;
}

void Installation::Build(const std::vector<std::string>& leave_out) {
  ::mkdir(root_.c_str(), 0777);
  ::mkdir((root_ + "ddf").c_str(), 0777);
  ::mkdir((root_ + "DADES").c_str(), 0777);
  // True unless the name appears in leave_out.
  auto wanted = [&](const std::string& name) {
    return std::find(leave_out.begin(), leave_out.end(), name) == leave_out.end();
  };
  if (wanted("FinquesH")) BuildFile("FinquesH", communities_, true);
  if (wanted("PropietH")) BuildFile("PropietH", owners_, true);
  // Mivel gets only its dictionary entry, so it needs no rows.
  if (wanted("Mivel")) BuildFile("Mivel", {}, false);
}

void Installation::BuildFile(const std::string& name, const std::vector<Row>& rows,
                             bool data_file) {
  DataDescription description;
  std::string error;
  if (!ReadDataDescription(env_, std::string(ZUL_SOURCE_DIR) + "/demo/data/" + name + ".ini",
                           &description, &error)) {
    std::abort();
  }
  const std::string definition = rm::EncodeFileDefinition(description.layout);
  std::string entry;
  AppendU16(&entry, static_cast<uint16_t>(definition.size()));
  WriteFileBytes(root_ + "ddf/" + name + ".xdf", entry + definition);
  if (!data_file) return;

  RecordManager manager(env_, storage_);
  RecordFile file(manager);
  const std::string path = root_ + "DADES/" + name + ".dat";
  if (file.Create(path, definition) != 0 || file.Open(path) != 0) std::abort();
  for (const Row& row : rows) {
    // Each record starts as spaces over the layout's full length. Every field's default is stored
    // next, and the row's texts are stored last, so they win over the defaults.
    std::string record(description.layout.record_length, ' ');
    for (const FieldDescription& field : description.fields) StoreDefault(field, &record);
    for (const auto& [field_name, text] : row.fields) {
      for (const FieldDescription& field : description.fields) {
        // A row field whose name matches no described field is skipped. A matching field that
        // StoreField rejects aborts the process.
        if (field.name == field_name && !StoreField(field, text, &record, &error)) std::abort();
      }
    }
    if (file.Insert(record) != 0) std::abort();
  }
  file.Simple(rm::kReset);
}

}  // namespace zul::testing
