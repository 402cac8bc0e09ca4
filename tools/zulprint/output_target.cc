// The judgement of an output's path: what it names now, whose links lead
// to it, and whether a file there holds an output of the same kind
// (output_target.h says what may be written and what is refused).
#include "tools/zulprint/output_target.h"

#include <memory>
#include <string>

#include "core/cp850.h"
#include "tools/zulprint/device.h"

namespace zul::print {
namespace {

constexpr std::string_view kPdfSignature = "%PDF-";
constexpr size_t kChunk = 64 * 1024;

// The bytes of the UTF-8 sequence that `lead` begins (1 when it begins none:
// the decoder then tells it is malformed).
size_t SequenceLength(unsigned char lead) {
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

// The text output writes the page's characters, LF and FF; CR and TAB are
// let through for a file an editor has saved again.
bool AllowedCharacter(int32_t code) {
  if (code < 0) return false;
  if (code < 0x20) return code == '\n' || code == '\f' || code == '\r' || code == '\t';
  return code < 0x7F || code > 0x9F;
}

TargetState ExamineRegular(Env& env, std::string_view path, OutputKind kind) {
  const int64_t size = env.FileSize(path);
  std::unique_ptr<File> file = env.Open(path, OpenMode::kRead);
  if (size < 0 || !file) return TargetState::kUnreadable;
  if (size == 0) return TargetState::kEmpty;
  if (kind == OutputKind::kPdf) {
    std::string head(kPdfSignature.size(), '\0');
    const int64_t got = file->ReadAt(0, head.data(), head.size());
    if (got < 0) return TargetState::kUnreadable;
    return head == kPdfSignature ? TargetState::kEarlierOutput : TargetState::kOtherContents;
  }
  if (size > kMaxTextOutputBytes) return TargetState::kOtherContents;
  // The whole file, a chunk at a time; a character cut by a chunk's end is
  // carried into the next.
  std::string data;
  int64_t offset = 0;
  for (;;) {
    const size_t carried = data.size();
    data.resize(carried + kChunk);
    const int64_t got = file->ReadAt(offset, data.data() + carried, kChunk);
    if (got < 0) return TargetState::kUnreadable;
    data.resize(carried + static_cast<size_t>(got));
    offset += got;
    const bool last = got == 0;
    size_t pos = 0;
    while (pos < data.size()) {
      if (!last && pos + SequenceLength(static_cast<unsigned char>(data[pos])) > data.size()) break;
      if (!AllowedCharacter(DecodeUtf8(data, &pos))) return TargetState::kOtherContents;
    }
    if (last) return TargetState::kEarlierOutput;
    data.erase(0, pos);
  }
}

// The final name of `path`.
std::string_view NameOf(std::string_view path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// True when the absolute suite path `path` is `tree` or lies under it.
bool Under(std::string_view path, std::string tree) {
  while (tree.size() > 1 && (tree.back() == '/' || tree.back() == '\\')) tree.pop_back();
  if (tree.empty()) return false;
  if (tree == "/") return true;
  return path == tree || (path.starts_with(tree) && path[tree.size()] == '/');
}

}  // namespace

TargetState ExamineTarget(Env& env, std::string_view path, OutputKind kind) {
  if (env.TypeOf(path, false) == FileType::kLink) {
    const Ownership owner = OwnerOf(env, path, false);
    if (owner != Ownership::kUser && owner != Ownership::kRoot) return TargetState::kForeignLink;
  }
  switch (env.TypeOf(path, true)) {
    case FileType::kMissing: {
      if (env.TypeOf(path, false) == FileType::kLink) return TargetState::kBrokenLink;
      const std::string folder = FolderOf(path);
      return folder.empty() || env.TypeOf(folder, true) == FileType::kDirectory
                 ? TargetState::kNew
                 : TargetState::kNoFolder;
    }
    case FileType::kRegular:
      return ExamineRegular(env, path, kind);
    case FileType::kDirectory:
      return TargetState::kDirectory;
    case FileType::kCharDevice:
    case FileType::kFifo:
      return TargetState::kDevice;
    case FileType::kLink:
    case FileType::kOther:
      break;
  }
  return TargetState::kOtherType;
}

Place JudgePlace(Env& env, std::string_view path, const std::vector<std::string>& own_trees) {
  // The name as given and, through a link, the name of the file written.
  if (NameOf(path).starts_with('.')) return Place::kHidden;
  std::string written;
  if (env.TypeOf(path, true) != FileType::kMissing) {
    written = env.ResolvedPath(path);
  } else {
    const std::string folder = FolderOf(path);
    const std::string resolved = env.ResolvedPath(folder.empty() ? "." : folder);
    if (!resolved.empty()) written = resolved + (resolved.ends_with('/') ? "" : "/");
    written += std::string(NameOf(path));
  }
  if (written.empty() || !written.starts_with('/')) return Place::kForeign;
  if (NameOf(written).starts_with('.')) return Place::kHidden;
  const std::string folder = FolderOf(written);
  if (OwnerOf(env, folder, true) == Ownership::kUser) return Place::kOwn;
  for (const std::string& tree : own_trees) {
    if (tree.empty()) continue;
    const std::string resolved = env.ResolvedPath(tree);
    if (!resolved.empty() && Under(written, resolved)) return Place::kOwn;
  }
  return Place::kForeign;
}

bool MayWrite(TargetState state) {
  return state == TargetState::kNew || state == TargetState::kEmpty ||
         state == TargetState::kEarlierOutput || state == TargetState::kDevice;
}

}  // namespace zul::print
