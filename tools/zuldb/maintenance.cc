// The commands that keep a data file whole: show (its definition and
// record count), check (every page, index, record and key, with a report),
// repair (its indexes rebuilt from its records, all or nothing) and copy
// (to a new file, local or on the server, all or nothing). They need no
// description: the file's own definition says what it holds.
#include <cstdio>
#include <string>
#include <string_view>

#include "core/text.h"
#include "tools/zuldb/advice.h"
#include "tools/zuldb/commands.h"
#include "tools/zuldb/data_file.h"
#include "tools/zuldb/held_wait.h"

namespace zul::zuldb {
namespace {

std::string FlagNames(uint16_t flags) {
  std::string names;
  const struct {
    uint16_t flag;
    const char* name;
  } kNames[] = {{rm::kFlagDuplicates, "duplicates"},
                {rm::kFlagModifiable, "modifiable"},
                {rm::kFlagBinary, "binary"},
                {rm::kFlagAlternate, "collating table"}};
  for (const auto& n : kNames) {
    if (flags & n.flag) names += std::string(names.empty() ? "" : ", ") + n.name;
  }
  return names.empty() ? "-" : names;
}

}  // namespace

int Show(Env& env, const std::string& data_path) {
  DataFile file(env);
  int16_t status = file.Open(data_path, 0);
  if (ServerTells(status))
    return RefuseStatus(data_path, status, file.ServerError(), file.ServerRole());
  if (status == rm::kNotADataFile || status == rm::kCompanionNotAFile) {
    return RefuseStatus(data_path, status, file.Refusal(data_path));
  }
  if (status != 0) return RefuseData(data_path, status, file.ServerError(), file.ServerRole());
  rm::FileDefinition layout;
  if (!StatDefinition(file, &layout)) return Refuse(data_path + ": no definition");
  std::printf("record length %u, page size %u, %zu key%s%s\n", layout.record_length,
              layout.page_size, layout.keys.size(), layout.keys.size() == 1 ? "" : "s",
              (layout.file_flags & rm::kFileWork) ? ", work file" : "");
  for (size_t k = 0; k < layout.keys.size(); ++k) {
    std::printf("key %zu: %u bytes\n", k, layout.keys[k].Length());
    for (const rm::KeySegment& s : layout.keys[k].segments) {
      std::printf("  position %u, length %u, %s\n", s.position, s.length,
                  FlagNames(s.flags).c_str());
    }
  }
  if (layout.has_collating)
    std::printf("collating table %s\n", Shown(layout.collating_name).c_str());
  long count = 0;
  for (int16_t operation = rm::kGetFirst;; operation = rm::kGetNext) {
    std::string record(rm::kMaxRecordLength, '\0');
    uint32_t length = rm::kMaxRecordLength;
    status = file.Call(operation, &record, &length);
    if (status == rm::kEndOfFile) break;
    if (status != 0) return RefuseData(data_path, status, file.ServerError(), file.ServerRole());
    ++count;
  }
  std::printf("%ld record%s\n", count, count == 1 ? "" : "s");
  return 0;
}

int Check(Env& env, const std::string& data_path) {
  RecordManager manager(env, Storage());
  std::string report;
  const int16_t status = manager.CheckFile(data_path, &report);
  std::fputs(ShownLines(report).c_str(), stdout);
  if (status == rm::kOk) return 0;
  // Damaged only when the check ran and found faults; a file that could
  // not even be opened tells why, and is no case for a repair.
  if (status == rm::kIoError && !report.empty()) {
    return Refuse(data_path + ": damaged; \"zuldb repair\" rebuilds the indexes from the records");
  }
  return RefuseStatus(data_path, status,
                      status == rm::kNotADataFile || status == rm::kCompanionNotAFile
                          ? manager.LastRefusal(data_path)
                          : manager.ServerError(),
                      manager.ServerRole());
}

int Repair(Env& env, const std::string& data_path, bool wait) {
  RecordManager manager(env, Storage());
  std::string report;
  bool stopped = false;
  const int16_t status = WhenFree(
      manager, data_path, wait,
      [&] {
        report.clear();
        return manager.RepairFile(data_path, &report);
      },
      &stopped);
  std::fputs(ShownLines(report).c_str(), stdout);
  if (status == rm::kOk) return 0;
  if (status == rm::kFileLocked) return RefuseHeld(manager, data_path, stopped);
  if (status == rm::kPermissionDenied) return RefuseStatus(data_path, status);
  // A server that accepts no writes, or refuses the role the file, is no
  // fault of the file's: told as the server's, never as damage.
  if (ServerTells(status)) {
    Refuse(data_path + ": not repaired, the file is as it was: " +
           StatusDetail(data_path, status, manager.ServerError(), manager.ServerRole()));
    return ExitStatus(status);
  }
  return Refuse(data_path + ": not repaired, the file is as it was (" + rm::StatusText(status) +
                ")");
}

int Copy(Env& env, const std::string& from, const std::string& to, bool wait) {
  RecordManager manager(env, Storage());
  int64_t records = 0;
  bool stopped = false;
  const int16_t status = WhenFree(
      manager, from, wait, [&] { return manager.CopyFile(from, to, &records); }, &stopped);
  if (status == rm::kOk) {
    std::printf("%lld record%s copied from %s to %s\n", static_cast<long long>(records),
                records == 1 ? "" : "s", Shown(from).c_str(), Shown(to).c_str());
    return 0;
  }
  if (status == rm::kFileLocked) return RefuseHeld(manager, from, stopped);
  if (status == rm::kFileExists) return Refuse(to + ": exists already; nothing was copied");
  if (status == rm::kPermissionDenied) {
    // Either end may be the one shut: the one with something to tell.
    const std::string source = PermissionDetail(from);
    const std::string& name = source.empty() ? to : from;
    const std::string detail = source.empty() ? PermissionDetail(to) : source;
    return Refuse(name + ": nothing was copied: " + rm::StatusText(status) + " (status " +
                  std::to_string(status) + ")" + (detail.empty() ? "" : ": " + detail));
  }
  if (status == rm::kServerReadOnly || status == rm::kServerPrivilege) {
    // The end on the server is the one refused: the new file for a server
    // that accepts no writes, else the one the server keeps.
    const auto on_server = [](const std::string& path) {
      return EqualsNoCase(std::string_view(path).substr(0, rm::kServerPrefix.size()),
                          rm::kServerPrefix);
    };
    const bool to_refused = on_server(to) && (status == rm::kServerReadOnly || !on_server(from));
    const std::string& name = to_refused ? to : from;
    Refuse(name + ": nothing was copied: " +
           StatusDetail(name, status, manager.ServerError(), manager.ServerRole()));
    return ExitStatus(status);
  }
  // A refusal of the server's with its words and what to do; any other
  // failure with its status.
  if (ServerTells(status)) {
    Refuse(from + " to " + to + ": nothing was copied: " +
           StatusDetail(to, status, manager.ServerError(), manager.ServerRole()));
    return ExitStatus(status);
  }
  return Refuse(from + " to " + to + ": nothing was copied: " + rm::StatusText(status) +
                " (status " + std::to_string(status) + ")");
}

}  // namespace zul::zuldb
