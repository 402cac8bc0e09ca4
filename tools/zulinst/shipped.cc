// The shipped data read whole before the installation is touched: the data
// folder found from the programs' own place unless named, each file checked
// for size, each help source compiled as zulhelp compiles it.
#include "tools/zulinst/shipped.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

#include "console/help_source.h"
#include "core/cp850.h"
#include "tools/zulinst/host.h"

namespace zul::zulinst {
namespace {

bool EndsWith(std::string_view text, std::string_view end) {
  if (text.size() < end.size()) return false;
  return std::equal(end.rbegin(), end.rend(), text.rbegin(), [](char a, char b) {
    return (a >= 'a' && a <= 'z' ? a - 32 : a) == (b >= 'a' && b <= 'z' ? b - 32 : b);
  });
}

// The folder of the running program (host path, UTF-8), "" when unknown.
std::string ProgramFolder() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  std::string path(buffer, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1);
}

bool ReadShippedFile(Env& env, const std::string& path, std::string* bytes) {
  std::unique_ptr<File> file = env.Open(path, OpenMode::kRead);
  const int64_t size = file == nullptr ? -1 : file->Size();
  if (size < 0) return Fail(path + ": cannot be read: " + env.LastError());
  if (size > kMaxShippedFileBytes) return Fail(path + ": too large to be a shipped file");
  bytes->assign(static_cast<size_t>(size), '\0');
  if (file->ReadAt(0, bytes->data(), bytes->size()) != size)
    return Fail(path + ": cannot be read: " + env.LastError());
  return true;
}

// The names in a shipped folder that end with `extension`, sorted.
bool ShippedNames(Env& env, const std::string& folder, std::string_view extension,
                  std::vector<std::string>* names) {
  std::vector<std::string> all;
  if (!env.ListDirectory(folder, &all))
    return Fail(folder + ": cannot be read: " + env.LastError());
  names->clear();
  for (const std::string& name : all) {
    if (EndsWith(name, extension) && name.size() > extension.size()) names->push_back(name);
  }
  std::sort(names->begin(), names->end());
  if (names->empty()) return Fail(folder + ": no " + std::string(extension) + " file in it");
  return true;
}

// The shipped data's folder, resolved, with a final separator.
bool FindShippedData(Env& env, const Options& options, std::string* found) {
  std::string data = options.data;
  if (data.empty()) {
    const std::string program_folder = ProgramFolder();
    if (program_folder.empty() || !Utf8ToCp850(program_folder + ZUL_DATA_FROM_PROGRAMS, &data)) {
      return Fail("the shipped data cannot be found; name its folder with --data");
    }
  }
  char resolved[PATH_MAX];
  if (::realpath(env.HostPath(data).c_str(), resolved) != nullptr) {
    std::string shown;
    if (Utf8ToCp850(resolved, &shown)) data = shown;
  }
  if (!env.IsDirectory(data)) {
    return Fail(data + ": no shipped data there (" + env.LastError() +
                "); name its folder with --data");
  }
  data += "/";
  *found = data;
  return true;
}

// The data files: a dictionary entry each, and the shared ones a file.
bool LoadDescriptions(Env& env, const std::string& data, Shipped* shipped) {
  std::vector<std::string> names;
  if (!ShippedNames(env, data + "data", ".ini", &names)) return false;
  for (const std::string& name : names) {
    ShippedDescription d;
    d.name = name.substr(0, name.size() - 4);
    std::string error;
    if (!ReadDataDescription(env, data + "data/" + name, &d.description, &error))
      return Fail(data + "data/" + name + ": " + error);
    shipped->descriptions.push_back(std::move(d));
  }
  return true;
}

// The forms and the language files, as they are.
bool LoadFormsAndLanguageFiles(Env& env, const std::string& data, Shipped* shipped) {
  std::vector<std::string> names;
  for (const char* folder : {"FORMS", "LOCALE"}) {
    if (!ShippedNames(env, data + folder, "", &names)) return false;
    for (const std::string& name : names) {
      ShippedFile file{std::string(folder) + "/" + name, ""};
      if (!ReadShippedFile(env, data + folder + "/" + name, &file.bytes)) return false;
      shipped->files.push_back(std::move(file));
    }
  }
  return true;
}

// The help, built from its source as zulhelp builds it: TOPIC.txt is the
// Catalan text, TOPIC.SPA.txt (GLG, OCI) its translation. Each language's
// folder (AJUDA/SPA/TOPIC.HLP) gets the topic in that language, where the
// help viewer looks first; AJUDA/TOPIC.HLP, where it looks next (and where
// installations made before kept their only help), gets it in the
// installation's language, or in Catalan when that has no translation. A
// topic without a translation is left out of that language's folder and
// shows from AJUDA/ in its place.
bool LoadHelp(Env& env, const std::string& data, const std::string& installation_language,
              Shipped* shipped) {
  std::vector<std::string> names;
  if (!ShippedNames(env, data + "help", ".txt", &names)) return false;
  std::vector<std::string> topics;
  for (const std::string& name : names) {
    const std::string stem = name.substr(0, name.size() - 4);
    if (stem.find('.') == std::string::npos) topics.push_back(stem);
  }
  // F1 opens the session's topic: each one the session is given has its help.
  for (const char* topic : {kMenuName, kChainMenu}) {
    if (std::find(topics.begin(), topics.end(), topic) == topics.end())
      return Fail(data + "help/" + topic + ".txt: missing; the help of the session's topic " +
                  topic + " is shipped with the programs");
  }
  auto has = [&names](const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  auto compile = [&](const std::string& name, const std::string& target) {
    std::string source;
    const std::string path = data + "help/" + name;
    if (!ReadShippedFile(env, path, &source)) return false;
    ShippedFile file{target, ""};
    std::vector<HelpSourceError> errors;
    if (!CompileHelpText(source, &file.bytes, &errors)) {
      for (const HelpSourceError& e : errors)
        Fail(path + ":" + std::to_string(e.line) + ": " + e.message);
      return false;
    }
    shipped->files.push_back(std::move(file));
    return true;
  };
  for (const std::string& topic : topics) {
    for (const char* language : kLanguages) {
      const std::string name =
          std::string(language) == "CAT" ? topic + ".txt" : topic + "." + language + ".txt";
      if (has(name) && !compile(name, "AJUDA/" + std::string(language) + "/" + topic + ".HLP"))
        return false;
    }
    const std::string translated = topic + "." + installation_language + ".txt";
    if (!compile(has(translated) ? translated : topic + ".txt", "AJUDA/" + topic + ".HLP"))
      return false;
  }
  return true;
}

// The print program, which the module starts as ZULEXE + "ZULPRINT".
bool FindPrintProgram(const Options& options, Shipped* shipped) {
  std::string program = options.print_program;
  if (program.empty()) {
    const std::string program_folder = ProgramFolder();
    if (program_folder.empty())
      return Fail("the print program cannot be found; name it with --print-program");
    program = program_folder + "zulprint";
  }
  char resolved[PATH_MAX];
  struct stat st;
  if (::realpath(program.c_str(), resolved) == nullptr || ::stat(resolved, &st) != 0 ||
      !S_ISREG(st.st_mode) || ::access(resolved, X_OK) != 0) {
    std::string shown;
    if (!Utf8ToCp850(program, &shown)) shown = "the print program";
    return Fail(shown + ": not a print program that can be run; name it with --print-program");
  }
  shipped->print_program = resolved;
  return true;
}

}  // namespace

bool LoadShipped(Env& env, const Options& options, bool print_program, Shipped* shipped) {
  std::string data;
  if (!FindShippedData(env, options, &data)) return false;
  if (!LoadDescriptions(env, data, shipped)) return false;
  if (!LoadFormsAndLanguageFiles(env, data, shipped)) return false;
  if (!LoadHelp(env, data, options.language, shipped)) return false;
  if (!print_program) return true;
  return FindPrintProgram(options, shipped);
}

}  // namespace zul::zulinst
