// zulini: reads and writes the suite's settings files from scripts.
//
//   zulini get FILE SECTION KEY        prints the value; exit 1 when empty
//   zulini set FILE SECTION KEY VALUE  sets, adds or removes a key; exit 2 on failure
//
// Arguments and output are UTF-8; the files hold code page 850.
#include <cstdio>
#include <string>
#include <vector>

#include "config/company_name.h"
#include "config/settings.h"
#include "core/command_line.h"
#include "core/cp850.h"
#include "core/text.h"
#include "core/version.h"
#include "platform/posix_env.h"

namespace {

// Printed only when --help or -h is the sole argument; every other fault in the command line goes
// through CommandLineError with its own message.
constexpr char kUsage[] =
    "usage: zulini get FILE SECTION KEY\n"
    "       zulini set FILE SECTION KEY VALUE\n"
    "\n"
    "get prints the value of KEY in SECTION of the settings file FILE and exits 0;\n"
    "    when the value is empty (missing file, section or key) it prints nothing\n"
    "    and exits 1.\n"
    "set writes KEY=VALUE into SECTION, adding the key and the section when\n"
    "    missing. An empty VALUE removes the key, an empty KEY the whole section,\n"
    "    an empty SECTION every line but blank and comment lines. Exits 0 when the\n"
    "    file was updated, 2 with a message when it was left as it was. The\n"
    "    company's name (Empresa Nom) may have at most 83 characters, the room\n"
    "    the page header leaves beside the page number.\n"
    "\n"
    "Arguments and output are UTF-8; the file is kept in code page 850, and a\n"
    "character that code page 850 cannot hold is refused. zulini --version\n"
    "prints the version.\n";

}  // namespace

int main(int argc, char** argv) {
  // The program's name is dropped, so args[0] is the command and args[1] the FILE.
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("zulini %s\n", zul::kVersion);
    return 0;
  }
  // Checked before args[0] is read, so a bare "zulini" never indexes an empty vector.
  if (args.empty()) return zul::CommandLineError("zulini", "get or set expected");
  const bool get = args[0] == "get";
  const bool set = args[0] == "set";
  if (!get && !set) {
    // A word starting with "-" is reported as an unknown option, any other word as an unknown
    // command.
    if (args[0].starts_with("-"))
      return zul::CommandLineError("zulini", zul::UnknownArgument(args[0]));
    return zul::CommandLineError("zulini", "unknown command '" + args[0] + "'");
  }
  // The count includes the command word: "zulini get a.ini Usuari" has 3 arguments against 4
  // wanted, so it is refused as too few.
  const size_t wanted = get ? 4 : 5;
  if (args.size() != wanted) {
    return zul::CommandLineError(
        "zulini", std::string(args.size() < wanted ? "too few" : "too many") + " arguments: " +
                      (get ? "zulini get FILE SECTION KEY" : "zulini set FILE SECTION KEY VALUE"));
  }

  // Sized like args so that indexes match; text[0] stays empty because the command word is never
  // converted. Every conversion happens before the file is touched, so a refused character leaves
  // it unread and unchanged.
  std::vector<std::string> text(args.size());
  for (size_t i = 1; i < args.size(); ++i) {
    if (!zul::Utf8ToCp850(args[i], &text[i])) {
      std::fprintf(stderr, "zulini: \"%s\" holds a character that code page 850 cannot hold\n",
                   args[i].c_str());
      return 2;
    }
  }

  // The section and key match case-insensitively; the length is taken from the trimmed
  // code-page-850 text, one byte per character.
  if (set && zul::EqualsNoCase(text[2], zul::kCompanySection) &&
      zul::EqualsNoCase(text[3], zul::kCompanyKey) &&
      zul::Trim(text[4]).size() > zul::kCompanyNameWidth) {
    std::fprintf(stderr,
                 "zulini: the company name has %zu characters; the page header has room for %zu\n",
                 zul::Trim(text[4]).size(), zul::kCompanyNameWidth);
    return 2;
  }

  zul::PosixEnv env;
  if (get) {
    const std::string value = zul::ReadSetting(env, text[1], text[2], text[3]);
    // A missing file, section or key and an empty value all end here alike: nothing is printed and
    // the exit is 1.
    if (value.empty()) return 1;
    std::printf("%s\n", zul::Cp850ToUtf8(value).c_str());
    return 0;
  }
  const zul::SettingsStatus status = zul::WriteSetting(env, text[1], text[2], text[3], text[4]);
  if (status != zul::SettingsStatus::kOk) {
    // The path is quoted as it was given, in UTF-8, not in its converted form.
    std::fprintf(stderr, "zulini: %s: %s\n", args[1].c_str(), zul::SettingsStatusText(status));
    return 2;
  }
  return 0;
}
