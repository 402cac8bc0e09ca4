#include "tools/zulprint/output_file.h"

namespace zul::print {

OutputFile::~OutputFile() {
  if (file_) {
    file_.reset();
    env_.Delete(temp_);
  }
}

bool OutputFile::Open(std::string_view path, std::string* error) {
  path_ = path;
  temp_ = path_ + ".zulprint~";
  file_ = env_.Open(temp_, OpenMode::kWrite);
  if (!file_) {
    *error = env_.LastError();
    return false;
  }
  return true;
}

bool OutputFile::Write(std::string_view bytes) {
  if (!file_ || failed_) return false;
  if (!file_->Write(bytes)) {
    failed_ = true;
    write_error_ = env_.LastError();
    return false;
  }
  written_ += static_cast<int64_t>(bytes.size());
  return true;
}

bool OutputFile::Commit(std::string* error) {
  if (!file_) {
    *error = "not open";
    return false;
  }
  if (failed_) {
    *error = WriteError();
    return false;
  }
  if (!file_->Sync()) {
    *error = env_.LastError();
    return false;
  }
  file_.reset();
  if (!env_.Rename(temp_, path_)) {
    *error = env_.LastError();
    env_.Delete(temp_);
    return false;
  }
  return true;
}

}  // namespace zul::print
