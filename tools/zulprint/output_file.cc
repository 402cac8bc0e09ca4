// OutputFile's writing: into a temporary file beside the target, renamed
// over it only once complete, or straight into a device or a FIFO that a
// program reads (output_file.h says what a reader of the target may rely
// on).
#include "tools/zulprint/output_file.h"

#include <cstdio>

#include "platform/os/replace_file.h"

namespace zul::print {
OutputFile::~OutputFile() = default;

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
  replacement_ =
      std::make_unique<FileReplacement>(env_, path_, std::string(DirectoryPart(path_)), [this] {
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(env_.Random()));
        return path_ + "." + digits + ".zulprint~";
      });
  if (!replacement_->Start(error)) {
    replacement_.reset();
    return false;
  }
  // A listing names the office's owners: a file made for it is for its
  // user (and the group, in a folder the group shares) alone, whatever the
  // umask. A file that was there keeps the rights its owner gave it.
  FileOwnership rights;
  if (type == FileType::kMissing && replacement_->file()->Ownership(&rights)) {
    rights.mode &= ~static_cast<uint32_t>(07);
    replacement_->GiveRights(&rights);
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
  File* out = replacement_ != nullptr ? replacement_->file() : file_.get();
  if (out == nullptr || failed_) return false;
  if (!out->Write(bytes)) {
    failed_ = true;
    write_error_ = env_.LastError();
    return false;
  }
  written_ += static_cast<int64_t>(bytes.size());
  return true;
}

bool OutputFile::Commit(std::string* error) {
  if (replacement_ == nullptr && file_ == nullptr) {
    *error = "not open";
    return false;
  }
  // An output whose write failed is dropped whole (its temporary file with
  // it), and told with the write's own reason.
  if (failed_) {
    *error = WriteError();
    replacement_.reset();
    file_.reset();
    return false;
  }
  if (replacement_ == nullptr) {  // a device: nothing to put in place
    const bool flushed = file_->Sync();
    if (!flushed) *error = env_.LastError();
    file_.reset();
    return flushed;
  }
  std::string reason;
  const Replaced replaced = replacement_->Commit(&reason);
  replacement_.reset();
  if (replaced == Replaced::kDone || replaced == Replaced::kOwnerChanged) return true;
  *error = replaced == Replaced::kNotFlushed
               ? "written, but its folder could not be flushed to disk (" + reason +
                     "): a power cut may yet undo it"
               : reason;
  return false;
}

}  // namespace zul::print
