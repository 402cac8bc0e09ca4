// ServerBuilder: a new data file on the server, made in one transaction.
//
// It promises what Storage::Build promises (storage.h): nothing of the new
// file can be seen until Commit, which puts the table and its catalog row
// in place together (replacing an old file of the name only while no one
// has it open); a builder destroyed without Commit leaves nothing, its
// transaction rolled back with its connection. The rows go in as one
// binary COPY stream, not one exchange a record.
#ifndef ZUL_PLATFORM_RECORD_MANAGER_SERVER_SERVER_BUILDER_H_
#define ZUL_PLATFORM_RECORD_MANAGER_SERVER_SERVER_BUILDER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/record_manager/file_definition.h"
#include "platform/record_manager/server/server_connection.h"
#include "platform/record_manager/storage.h"

namespace zul::rm::server {

// A new file made in one transaction, committed at Commit.
class ServerBuilder : public FileBuilder {
 public:
  ServerBuilder(std::shared_ptr<Shared> shared, std::string conninfo, std::string name)
      : c_(std::move(shared)), conninfo_(std::move(conninfo)), name_(std::move(name)) {}
  // Without Commit the transaction is rolled back with the connection.

  // Connects, and begins the file `name` of `layout`: kFileExists for an
  // existing one without `replace`, kFileLocked for one open anywhere,
  // kNotADataFile for a table of that name the catalog does not know.
  int16_t Start(const FileDefinition& layout, bool replace, std::string* error);

  // The rows go in through COPY in its binary form: one stream, not one
  // exchange a record, so a large file moves in seconds.
  int16_t Add(uint32_t pos, std::string_view record) override;
  int16_t Commit(int64_t counter) override;

 private:
  Connection c_;
  const std::string conninfo_;
  const std::string name_;
  FileDefinition layout_;
  void AppendBig(uint64_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
      buffer_ += static_cast<char>((value >> shift) & 0xFF);
    }
  }
  void AppendField(std::string_view bytes) {
    AppendBig(bytes.size(), 4);
    buffer_.append(bytes);
  }
  int16_t Send() {
    const int16_t status = c_.PutCopyData(buffer_);
    buffer_.clear();
    return status;
  }

  std::string table_;
  std::string copy_;
  bool copying_ = false;
  std::string buffer_;  // COPY data not sent yet
  uint32_t last_pos_ = 0;
};

}  // namespace zul::rm::server

#endif  // ZUL_PLATFORM_RECORD_MANAGER_SERVER_SERVER_BUILDER_H_
