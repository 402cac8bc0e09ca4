// zulhelp: builds a help text file from its UTF-8 source.
//
//   zulhelp SOURCE OUTPUT
//
// Each line of SOURCE becomes one 80-byte record of OUTPUT in code page 850.
// Mark-up: {h}...{h} highlight, {u}...{u} underline, {r}...{r} reverse, {{
// a literal "{". At most 76 characters of a line show. Every faulty line is
// reported with its number and nothing is written; OUTPUT is replaced only
// when it is complete.
#include <cstdio>
#include <string>
#include <vector>

#include "console/help_source.h"
#include "core/command_line.h"
#include "core/text.h"
#include "core/version.h"
#include "platform/os/posix_env.h"
#include "platform/os/replace_file.h"

namespace {

constexpr char kUsage[] =
    "usage: zulhelp SOURCE OUTPUT\n"
    "\n"
    "Builds the help text file OUTPUT (for instance AJUDA/TOPIC.HLP) from the\n"
    "UTF-8 text file SOURCE. Each line of SOURCE is one line of the help, at\n"
    "most 76 characters. Mark-up, which takes no column:\n"
    "  {h}...{h}  highlight\n"
    "  {u}...{u}  underline\n"
    "  {r}...{r}  reverse\n"
    "  {{         a \"{\" character\n"
    "Exits 0 when OUTPUT was written, 1 with a message per faulty line\n"
    "otherwise (OUTPUT is then left as it was), 2 when a file cannot be read\n"
    "or written. zulhelp --version prints the version.\n";

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("zulhelp %s\n", zul::kVersion);
    return 0;
  }
  for (const std::string& arg : args) {
    if (arg.size() > 1 && arg[0] == '-')
      return zul::CommandLineError("zulhelp", zul::UnknownArgument(arg));
  }
  if (args.size() < 2) return zul::CommandLineError("zulhelp", "SOURCE and OUTPUT expected");
  if (args.size() > 2) return zul::CommandLineError("zulhelp", zul::UnknownArgument(args[2]));
  zul::PosixEnv env;
  const std::string& source_path = args[0];
  const std::string& output_path = args[1];
  // The names as the messages quote them, for a terminal.
  const std::string shown_source = zul::ShowControls(source_path);
  const std::string shown_output = zul::ShowControls(output_path);

  std::unique_ptr<zul::File> in = env.Open(source_path, zul::OpenMode::kRead);
  if (!in) {
    std::fprintf(stderr, "zulhelp: cannot read %s: %s\n", shown_source.c_str(),
                 env.LastError().c_str());
    return 2;
  }
  std::string source;
  char buffer[65536];
  int64_t n;
  while ((n = in->Read(buffer, sizeof buffer)) > 0) source.append(buffer, static_cast<size_t>(n));
  if (n < 0) {
    std::fprintf(stderr, "zulhelp: cannot read %s: %s\n", shown_source.c_str(),
                 env.LastError().c_str());
    return 2;
  }

  std::string records;
  std::vector<zul::HelpSourceError> errors;
  if (!zul::CompileHelpText(source, &records, &errors)) {
    for (const zul::HelpSourceError& error : errors) {
      std::fprintf(stderr, "%s:%d: %s\n", shown_source.c_str(), error.line,
                   zul::ShowControls(error.message).c_str());
    }
    std::fprintf(stderr, "zulhelp: %zu faulty line%s; %s not written\n", errors.size(),
                 errors.size() == 1 ? "" : "s", shown_output.c_str());
    return 1;
  }

  // Written whole under a fresh temporary name beside it (OUTPUT.tmp
  // unless a stopped run left that one) and renamed into place, so that a
  // reader never sees half a file, nor a power cut an undone one.
  int draws = 0;
  zul::FileReplacement replacement(
      env, output_path, std::string(zul::DirectoryPart(output_path)), [&] {
        std::string name = output_path + ".tmp";
        if (draws++ > 0) name += "." + std::to_string(zul::RandomBelow(env, 100000000));
        return name;
      });
  std::string reason;
  if (!replacement.Start(&reason)) {
    std::fprintf(stderr, "zulhelp: cannot write %s.tmp: %s; %s was left as it was\n",
                 shown_output.c_str(), reason.c_str(), shown_output.c_str());
    return 2;
  }
  const std::string temporary = replacement.temporary();
  // A failed write or flush leaves its own reason as the Env's last error.
  zul::Replaced replaced = zul::Replaced::kCannotWrite;
  if (replacement.file()->Write(records)) {
    replaced = replacement.Commit(&reason);
  } else {
    reason = env.LastError();
  }
  switch (replaced) {
    case zul::Replaced::kDone:
    case zul::Replaced::kOwnerChanged:
      break;
    case zul::Replaced::kNotFlushed:
      std::fprintf(stderr,
                   "zulhelp: %s written, but its folder could not be flushed to disk (%s): a "
                   "power cut may yet undo it\n",
                   shown_output.c_str(), reason.c_str());
      return 2;
    case zul::Replaced::kCannotCreate:
    case zul::Replaced::kCannotWrite:
      std::fprintf(stderr, "zulhelp: cannot write %s: %s; %s was left as it was\n",
                   zul::ShowControls(temporary).c_str(), reason.c_str(), shown_output.c_str());
      return 2;
    case zul::Replaced::kCannotKeepRights:
    case zul::Replaced::kCannotRename:
      std::fprintf(stderr, "zulhelp: cannot write %s: %s; it was left as it was\n",
                   shown_output.c_str(), reason.c_str());
      return 2;
  }
  return 0;
}
