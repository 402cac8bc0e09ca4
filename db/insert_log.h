// The insert log "db.log": one line per record insertion, in the working
// directory, appended to by every program of the suite.
#ifndef ZUL_DB_INSERT_LOG_H_
#define ZUL_DB_INSERT_LOG_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/env.h"

namespace zul {

// The log line of one call: three numbers, each written with a leading
// space (or "-") and a trailing space; after the first and the second the
// line is filled with spaces to the next multiple of 14 columns; CR LF ends it.
std::string InsertLogLine(int16_t file_id, int16_t operation, int16_t status);

// Appends the line to "db.log"; a failure to write it is ignored.
void AppendInsertLog(Env& env, int16_t file_id, int16_t operation, int16_t status);

// The insert log of one program: "db.log" in the working directory, held
// open for appending while the working directory stays the same, so that a
// long run of insertions costs one write each. Every line is written (in
// append mode, where other programs append too) before Append returns.
class InsertLog {
 public:
  explicit InsertLog(Env& env) : env_(env) {}
  void Append(int16_t file_id, int16_t operation, int16_t status);

 private:
  Env& env_;
  std::unique_ptr<File> file_;
  std::string directory_;  // the working directory the file was opened in
};

}  // namespace zul

#endif  // ZUL_DB_INSERT_LOG_H_
