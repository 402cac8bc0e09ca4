// The installers' and tools' work on whole data files: the integrity
// check, the rebuilding of a file's indexes and the copy of a file into
// the same or the other storage (record_manager.h tells what each
// promises). Each opens its file through the engine's own Open, so every
// check of a foreign or damaged file applies, and is otherwise a client of
// the storage's whole-file calls (storage.h).
#include <span>
#include <string>

#include "platform/record_manager/record_manager.h"
#include "platform/record_manager/stored_column.h"

namespace zul {

namespace {

// Opens `path` through the engine's own Open, so every check of a foreign
// or damaged file applies, and closes it when done.
class OwnOpen {
 public:
  OwnOpen(RecordManager& manager, const std::string& path, int8_t mode) : manager_(manager) {
    std::string owner("QVRN\0", 5);
    uint32_t length = 5;
    std::string key = path + '\0';
    status_ = key.size() > 255 ? rm::kInvalidFileName
                               : manager_.RecordManagerCall(rm::kOpen, block_, owner, &length, key,
                                                            static_cast<uint8_t>(key.size()), mode);
  }
  ~OwnOpen() {
    if (status_ != rm::kOk) return;
    char none = 0;
    uint32_t length = 0;
    manager_.RecordManagerCall(rm::kClose, block_, std::span<char>(&none, 1), &length,
                               std::span<char>(&none, 1), 0, 0);
  }
  int16_t status() const { return status_; }
  PositionBlock& block() { return block_; }

 private:
  RecordManager& manager_;
  PositionBlock block_{};
  int16_t status_;
};

}  // namespace

int16_t RecordManager::CheckFile(const std::string& path, std::string* report) {
  OwnOpen own(*this, path, 0);
  if (own.status() != rm::kOk) return own.status();
  rm::StoredFile& stored = StoredOf(own.block());
  stored.EndHeldRead();
  const rm::FileDefinition& layout = stored.layout();
  size_t faults = 0;
  auto fault = [&](const std::string& line) {
    ++faults;
    *report += line + "\n";
  };
  stored.CheckStorage(fault);

  // The records, in position order (no index involved).
  int64_t records = 0;
  const int16_t read = stored.ForEachRow(
      [&](uint32_t pos, std::string_view record, const std::vector<std::string>& columns) {
        ++records;
        const std::string where = "record at position " + std::to_string(pos);
        if (record.size() != layout.record_length) {
          fault(where + ": " + std::to_string(record.size()) +
                " bytes stored, the record length is " + std::to_string(layout.record_length));
          return true;
        }
        for (size_t k = 0; k < layout.keys.size(); ++k) {
          if (columns[k] != rm::StoredColumn(layout, k, record, pos)) {
            fault(where + ": key " + std::to_string(k) + " is not stored as the record holds it");
          }
        }
        return true;
      });
  // A server that refused the reading for a reason of its own tells
  // nothing of the records: no count, no fault, and never damage for a
  // repair to mend.
  if (read == rm::kServerRefused || read == rm::kServerTableAltered) {
    report->clear();
    return read;
  }
  if (read != rm::kOk) {
    fault("records: cannot be read to the end (" + std::string(rm::StatusText(read)) + ")");
  }
  *report +=
      std::to_string(records) + (records == 1 ? " record, " : " records, ") +
      (faults == 0 ? std::string("no fault found")
                   : std::to_string(faults) + " fault" + (faults == 1 ? "" : "s") + " found") +
      "\n";
  return faults == 0 ? rm::kOk : rm::kIoError;
}

int16_t RecordManager::RepairFile(const std::string& path, std::string* report) {
  OwnOpen own(*this, path, rm::kOpenExclusive);
  if (own.status() != rm::kOk) return own.status();
  return StoredOf(own.block()).Repair(report);
}

int16_t RecordManager::CopyFile(const std::string& from, const std::string& to, int64_t* records) {
  *records = 0;
  OwnOpen source(*this, from, rm::kOpenExclusive);
  if (source.status() != rm::kOk) return source.status();
  rm::StoredFile& stored = StoredOf(source.block());
  stored.EndHeldRead();
  std::string name;
  int16_t status;
  rm::Storage* storage = Locate(to, &name, &status);
  if (storage == nullptr) return status;
  int64_t counter = 0;
  status = stored.PositionCounter(&counter);
  if (status != rm::kOk) return status;
  std::unique_ptr<rm::FileBuilder> builder;
  status = storage->Build(name, stored.layout(), false, &builder);
  if (status != rm::kOk) return status;
  int16_t added = rm::kOk;
  status = stored.ForEachRow(
      [&](uint32_t pos, std::string_view record, const std::vector<std::string>&) {
        // A damaged record is not carried over: the copy stops, nothing made.
        added = record.size() == stored.layout().record_length ? builder->Add(pos, record)
                                                               : rm::kIoError;
        if (added == rm::kOk) ++*records;
        return added == rm::kOk;
      });
  if (added != rm::kOk) return added;
  if (status != rm::kOk) return status;
  return builder->Commit(counter);
}

}  // namespace zul
