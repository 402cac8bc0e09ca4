// The four languages the demo installation ships, as the tmux walks meet
// them: each one's screen title, its one-key yes at the confirmation, and
// the heading its help source puts on top.
#ifndef ZUL_TESTS_APP_SHIPPED_LANGUAGES_H_
#define ZUL_TESTS_APP_SHIPPED_LANGUAGES_H_

#include <fstream>
#include <string>

namespace zul::testing {

struct Language {
  const char* code;
  const char* title;  // the screen's title, UTF-8
  const char* yes;    // the key that accepts the confirmation at once
};

inline constexpr Language kLanguages[] = {
    {"CAT", "GESTIÓ DE FINQUES", "s"},
    {"SPA", "GESTIÓN DE FINCAS", "S"},
    {"GLG", "XESTIÓN DE FINCAS", "s"},
    {"OCI", "GESTION DE FINQUES", "o"},  // ÒC
};

// The first line of the shipped help source of `topic` in `language`, its
// mark-up taken out: what the help shows on top.
inline std::string HelpHeading(const std::string& topic, const std::string& language) {
  std::ifstream in(std::string(ZUL_SOURCE_DIR) + "/demo/help/" + topic +
                   (language == "CAT" ? "" : "." + language) + ".txt");
  std::string line;
  std::getline(in, line);
  for (size_t at; (at = line.find("{h}")) != std::string::npos;) line.erase(at, 3);
  return line;
}

}  // namespace zul::testing

#endif  // ZUL_TESTS_APP_SHIPPED_LANGUAGES_H_
