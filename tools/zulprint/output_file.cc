#include "tools/zulprint/output_file.h"

#include <cstdio>

#include "platform/replace_file.h"

namespace zul::print {
OutputFile::~OutputFile() {
  file_.reset();
  if (!temp_.empty()) env_.Delete(temp_);
}

bool OutputFile::Open(std::string_view path, std::string* error) {
  path_ = path;
  const bool link = env_.TypeOf(path, false) == FileType::kLink;
  if (link) {
    // Another user's link would have the user write wherever that user
    // chose, a device as much as a file.
    const Ownership owner = OwnerOf(env_, path, false);
    if (owner != Ownership::kUser && owner != Ownership::kRoot) {
      *error = "a symbolic link of another user";
      return false;
    }
  }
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
  if (link) {
    // The temporary file goes beside the file the link leads to, and is
    // renamed over that file, not over the link.
    path_ = env_.ResolvedPath(path);
    if (path_.empty()) {
      *error = "a symbolic link that leads nowhere";
      return false;
    }
  }
  file_ = CreateFreshFile(
      env_,
      [&] {
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(env_.Random()));
        return path_ + "." + digits + ".zulprint~";
      },
      &temp_, error);
  return file_ != nullptr;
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
  // The reason is taken before the temporary file is removed, whose own
  // failure must not replace it.
  if (failed_) {
    *error = WriteError();
  } else if (!file_->Sync()) {
    *error = env_.LastError();
  } else {
    file_.reset();
    if (temp_.empty() || env_.Rename(temp_, path_)) {
      temp_.clear();
      return true;
    }
    *error = env_.LastError();
  }
  file_.reset();
  if (!temp_.empty()) env_.Delete(temp_);
  temp_.clear();
  return false;
}

}  // namespace zul::print
