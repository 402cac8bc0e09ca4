// The device mapping and the printer job: a DEVICE text read as the device
// it names, a relative file name placed in its folder, the printer programs
// found, and a PDF handed to lp by its argument list, never through a shell
// (device.h says what each promises).
#include "tools/zulprint/device.h"

#include "core/cp850.h"
#include "core/text.h"

namespace zul::print {
namespace {

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// Program output is UTF-8 (or plain ASCII); what code page 850 cannot show
// becomes "?", and line ends become blanks, for a one-paragraph message.
std::string OutputToCp850(std::string_view utf8) {
  std::string out;
  size_t pos = 0;
  while (pos < utf8.size()) {
    const int32_t code = DecodeUtf8(utf8, &pos);
    const int byte = code < 0 ? -1 : UnicodeToCp850(static_cast<char32_t>(code));
    if (code == '\n' || code == '\r' || code == '\t') {
      out += ' ';
    } else if (byte < 32 || byte == 127 || byte == 255) {
      out += '?';
    } else {
      out += static_cast<char>(byte);
    }
  }
  return std::string(Trim(out));
}

// A program found in one of PATH's directories.
std::string FindOnPath(Env& env, std::string_view name) {
  const std::string path = env.GetEnv("PATH");
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string dir = path.substr(start, end - start);
    if (!dir.empty() && dir[0] == '/') {
      const std::string candidate = dir + "/" + std::string(name);
      if (env.Exists(candidate) && !env.IsDirectory(candidate)) return candidate;
    }
    start = end + 1;
  }
  return "";
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

Device MapDevice(std::string_view text) {
  Device device;
  const std::string_view name = Trim(text);
  const bool path_like = name.find_first_of("\\/.") != std::string_view::npos;
  std::string_view word = name;
  if (!path_like && !word.empty() && word.back() == ':') word.remove_suffix(1);

  if (word.empty() || EqualsNoCase(word, "PANTALLA") || EqualsNoCase(word, "SCREEN") ||
      EqualsNoCase(word, "CON")) {
    device.kind = Device::Kind::kScreen;
  } else if (EndsWithNoCase(name, ".PDF")) {
    device.kind = Device::Kind::kPdfFile;
    device.path = name;
  } else if (path_like) {
    device.kind = Device::Kind::kTextFile;
    device.path = name;
  } else {
    device.kind = Device::Kind::kPrinter;
    const bool lpt = word.size() == 4 && EqualsNoCase(word.substr(0, 3), "LPT") && word[3] >= '1' &&
                     word[3] <= '9';
    if (!lpt && !EqualsNoCase(word, "PRN")) device.queue = word;
  }
  return device;
}

std::string OutputPath(std::string_view folder, std::string_view path) {
  if (folder.empty() || IsSeparator(path.empty() ? '\0' : path.front())) return std::string(path);
  std::string out(folder);
  if (!IsSeparator(out.back())) out += '/';
  return out.append(path);
}

std::string FolderOf(std::string_view path) {
  size_t end = path.size();
  while (end > 0 && !IsSeparator(path[end - 1])) --end;
  if (end == 0) return "";
  // "a//b" is in "a", "/b" in "/".
  while (end > 1 && IsSeparator(path[end - 2])) --end;
  return std::string(path.substr(0, end == 1 ? 1 : end - 1));
}

bool ValidQueueName(std::string_view queue) {
  if (queue.empty() || queue.size() > 127 || queue[0] == '-') return false;
  for (char c : queue) {
    if (c <= ' ' || c > '~' || c == '/' || c == '\\' || c == '#' || c == '"' || c == '\'') {
      return false;
    }
  }
  return true;
}

PrinterPrograms FindPrinterPrograms(Env& env) {
  PrinterPrograms programs;
  programs.lp = env.GetEnv("ZULLP");
  if (programs.lp.empty()) programs.lp = FindOnPath(env, "lp");
  programs.lpstat = env.GetEnv("ZULLPSTAT");
  if (programs.lpstat.empty()) programs.lpstat = FindOnPath(env, "lpstat");
  return programs;
}

std::string DefaultQueue(Env& env, const PrinterPrograms& programs) {
  if (programs.lpstat.empty()) return "";
  std::string output;
  if (env.RunProcessOutput({programs.lpstat, "-d"}, &output) != 0) return "";
  // "system default destination: NAME", in whatever language: the name is
  // the one word after the last colon of the first line.
  output = output.substr(0, output.find('\n'));
  const size_t colon = output.rfind(':');
  if (colon == std::string::npos) return "";
  const std::string name(Trim(std::string_view(output).substr(colon + 1)));
  return ValidQueueName(name) ? name : "";
}

bool QueueExists(Env& env, const PrinterPrograms& programs, std::string_view queue) {
  // A valid name never begins with "-", so it cannot be taken for an option.
  if (programs.lpstat.empty() || !ValidQueueName(queue)) return false;
  std::string output;
  return env.RunProcessOutput({programs.lpstat, "-p", std::string(queue)}, &output) == 0;
}

std::vector<std::string> LpArguments(const PrinterPrograms& programs, std::string_view queue,
                                     std::string_view title, std::string_view file) {
  std::vector<std::string> argv{programs.lp};
  if (!queue.empty()) {
    argv.push_back("-d");
    argv.emplace_back(queue);
  }
  argv.push_back("-t");
  argv.emplace_back(title);
  argv.push_back("-o");
  argv.push_back("media=A4");
  // The file is never taken for an option, whatever its name.
  argv.push_back("--");
  argv.emplace_back(file);
  return argv;
}

bool SubmitJob(Env& env, const PrinterPrograms& programs, std::string_view queue,
               std::string_view title, std::string_view file, std::string* message) {
  message->clear();
  if (programs.lp.empty()) {
    *message = "lp: no such program";
    return false;
  }
  std::string output;
  const int code = env.RunProcessOutput(LpArguments(programs, queue, title, file), &output);
  if (code == 0) return true;
  *message = code < 0 ? programs.lp + ": " + env.LastError() : OutputToCp850(output);
  if (message->empty()) *message = "lp: exit status " + std::to_string(code);
  return false;
}

}  // namespace zul::print
