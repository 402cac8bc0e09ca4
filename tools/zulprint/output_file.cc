#include "tools/zulprint/output_file.h"

namespace zul::print {

OutputFile::~OutputFile() {
  if (file_) {
    file_.reset();
    if (!temp_.empty()) env_.Delete(temp_);
  }
}

bool OutputFile::Open(std::string_view path, std::string* error) {
  path_ = path;
  const FileType type = env_.TypeOf(path, true);
  switch (type) {
    case FileType::kCharDevice:
    case FileType::kFifo:
      fifo_ = type == FileType::kFifo;
      return OpenDevice(path, error);
    case FileType::kDirectory:
      *error = "is a directory";
      return false;
    case FileType::kOther:
      *error = "not a regular file";
      return false;
    case FileType::kMissing:
    case FileType::kRegular:
    case FileType::kLink:
      break;
  }
  if (env_.TypeOf(path, false) == FileType::kLink) {
    // The temporary file goes beside the file the link leads to, and is
    // renamed over that file, not over the link.
    path_ = env_.ResolvedPath(path);
    if (path_.empty()) {
      *error = "a symbolic link that leads nowhere";
      return false;
    }
  }
  temp_ = path_ + ".zulprint~";
  file_ = env_.Open(temp_, OpenMode::kWrite);
  if (!file_) {
    *error = env_.LastError();
    temp_.clear();
    return false;
  }
  return true;
}

bool OutputFile::OpenDevice(std::string_view path, std::string* error) {
  file_ = env_.Open(path, OpenMode::kWriteDevice);
  if (!file_) {
    *error = env_.LastError();
    no_reader_ = *error == kNoReaderError;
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
  if (temp_.empty()) {
    file_.reset();
    return true;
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
