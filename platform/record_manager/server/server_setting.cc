#include "platform/record_manager/server/server_setting.h"

#include <algorithm>
#include <initializer_list>

namespace zul::rm::server {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsKeywordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

bool Taken(std::string_view keyword) {
  return std::find(std::begin(kServerKeywords), std::end(kServerKeywords), keyword) !=
         std::end(kServerKeywords);
}

std::string TakenList() {
  std::string list;
  const size_t n = std::size(kServerKeywords);
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) list += i + 1 == n ? " and " : ", ";
    list += kServerKeywords[i];
  }
  return list;
}

// A keyword's name as a message may quote it: it came from a file, so a
// name of other characters is described, never repeated.
std::string Quoted(std::string_view keyword) {
  if (!keyword.empty() && std::all_of(keyword.begin(), keyword.end(), IsKeywordChar)) {
    return "\"" + std::string(keyword) + "\"";
  }
  return "of characters other than letters, digits and _";
}

std::string NotTaken(std::string_view keyword) {
  return "the keyword " + Quoted(keyword) + " is not taken in the server setting; only " +
         TakenList() + " are";
}

bool OneOf(std::string_view value, std::initializer_list<std::string_view> allowed) {
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// Digits, or for a list (ports, one per host) digits between commas.
bool Numbers(std::string_view value, bool list) {
  if (value.empty()) return false;
  for (size_t at = 0; at <= value.size();) {
    const size_t end = list ? std::min(value.find(',', at), value.size()) : value.size();
    const std::string_view one = value.substr(at, end - at);
    if (one.empty() || one.size() > 9 || one.find_first_not_of("0123456789") != one.npos) {
      return false;
    }
    at = end + 1;
  }
  return true;
}

// Whether `value` is one the keyword may take; `*why` says the range when not.
bool ValueTaken(std::string_view keyword, std::string_view value, std::string* why) {
  if (std::any_of(value.begin(), value.end(), IsControl)) {
    *why = "holds a control character";
    return false;
  }
  if (keyword == "port" && !Numbers(value, true)) {
    *why = "is not a port number (or a list of them, one per host, between commas)";
    return false;
  }
  if (keyword == "connect_timeout" && !Numbers(value, false)) {
    *why = "is not a number of seconds";
    return false;
  }
  // "allow" tries a connection in clear before one with TLS, which no
  // office wants: it is left out.
  if (keyword == "sslmode" &&
      !OneOf(value, {"disable", "prefer", "require", "verify-ca", "verify-full"})) {
    *why = "is none of disable, prefer, require, verify-ca and verify-full";
    return false;
  }
  // A standby cannot take the programs' changes: the modes that may lead
  // to one are left out.
  if (keyword == "target_session_attrs" && !OneOf(value, {"any", "read-write", "primary"})) {
    *why = "is none of any, read-write and primary";
    return false;
  }
  return true;
}

// The URI form is not read: it is refused, naming the first keyword of its
// query that no setting may hold, or a password written into it.
std::string UriRefusal(std::string_view text) {
  const size_t scheme = text.find("://");
  std::string_view rest = text.substr(scheme + 3);
  const size_t query = rest.find('?');
  const std::string_view authority = rest.substr(0, std::min(rest.find('/'), query));
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos && authority.substr(0, at).find(':') != std::string_view::npos) {
    return "the server setting holds a password: passwords belong in each user's ~/.pgpass";
  }
  if (query != std::string_view::npos) {
    std::string_view pairs = rest.substr(query + 1);
    while (!pairs.empty()) {
      const size_t end = std::min(pairs.find('&'), pairs.size());
      const std::string_view pair = pairs.substr(0, end);
      const std::string_view keyword = pair.substr(0, pair.find('='));
      if (!Taken(keyword)) return NotTaken(keyword);
      pairs.remove_prefix(std::min(end + 1, pairs.size()));
    }
  }
  return "the server setting is written as a URI (postgresql://...), which is not taken: write "
         "it as host=... port=... dbname=... user=...";
}

}  // namespace

bool ParseServerSetting(std::string_view text, std::vector<ServerParameter>* parameters,
                        std::string* error) {
  parameters->clear();
  const auto fail = [&](std::string why) {
    parameters->clear();
    *error = std::move(why);
    return false;
  };
  size_t i = 0;
  const auto skip_spaces = [&] {
    while (i < text.size() && IsSpace(text[i])) ++i;
  };
  skip_spaces();
  if (text.substr(i).starts_with("postgresql://") || text.substr(i).starts_with("postgres://")) {
    return fail(UriRefusal(text.substr(i)));
  }
  while (skip_spaces(), i < text.size()) {
    const size_t start = i;
    while (i < text.size() && !IsSpace(text[i]) && text[i] != '=') ++i;
    const std::string_view keyword = text.substr(start, i - start);
    // A keyword is judged before its value, so that a refused one is named
    // whatever follows it.
    if (!Taken(keyword)) return fail(NotTaken(keyword));
    skip_spaces();
    if (i >= text.size() || text[i] != '=') {
      return fail("the server setting has " + Quoted(keyword) +
                  " without \"=\" and a value after it");
    }
    ++i;
    skip_spaces();
    std::string value;
    if (i < text.size() && text[i] == '\'') {
      ++i;
      bool closed = false;
      while (i < text.size()) {
        const char c = text[i++];
        if (c == '\'') {
          closed = true;
          break;
        }
        if (c == '\\' && i < text.size()) {
          value += text[i++];
        } else {
          value += c;
        }
      }
      if (!closed)
        return fail("the server setting leaves the quote of " + Quoted(keyword) + " open");
    } else {
      while (i < text.size() && !IsSpace(text[i])) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        value += text[i++];
      }
    }
    std::string why;
    if (!ValueTaken(keyword, value, &why)) {
      return fail("the value of \"" + std::string(keyword) + "\" in the server setting " + why);
    }
    const auto same = std::find_if(parameters->begin(), parameters->end(),
                                   [&](const ServerParameter& p) { return p.first == keyword; });
    if (same != parameters->end()) {
      same->second = std::move(value);
    } else {
      parameters->emplace_back(std::string(keyword), std::move(value));
    }
  }
  return true;
}

}  // namespace zul::rm::server
