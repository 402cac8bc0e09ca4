// server-office's command line and the office's lines (office_options.h).
#include "tools/zulinst/office_options.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "core/command_line.h"

namespace zul::zulinst {

namespace {

// Leaves room in role names for the suffix OwnerRole adds: 40 letters plus "_owner" make at most
// 46 characters.
constexpr size_t kMaxNameLength = 40;

int BadUsage(const std::string& message) { return CommandLineError("zulinst", message); }

bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A name every statement can hold without quotes, the same for the role,
// the database and the password file; "pg_" is the server's own.
bool OfficeName(const std::string& name, std::string* reason) {
  // The emptiness test comes first so that name[0] is never read from an empty name; only then are
  // the first letter and every character checked.
  const bool fits = !name.empty() && name.size() <= kMaxNameLength && IsLower(name[0]) &&
                    std::all_of(name.begin(), name.end(),
                                [](char c) { return IsLower(c) || IsDigit(c) || c == '_'; });
  if (!fits) {
    *reason = "\"" + name +
              "\": an office's name is lower-case letters, digits and _, a letter first, at "
              "most " +
              std::to_string(kMaxNameLength) + " characters";
    return false;
  }
  // Runs only after the form is known good, so a reserved name gets its own reason rather than the
  // reason about the name's form.
  if (name.starts_with("pg_") || name == "public" || name == "none") {
    *reason = "\"" + name + "\": a name the server keeps for itself";
    return false;
  }
  return true;
}

// "samenet", "samehost", or an address with its mask length, as
// pg_hba.conf takes them.
bool Clients(const std::string& text, std::string* reason) {
  // The reason is filled in before any test, so every later false return already carries it.
  if (text == "samenet" || text == "samehost") return true;
  const size_t slash = text.find('/');
  *reason = "--clients \"" + text +
            "\": not an address with its mask length (192.168.1.0/24), samenet or samehost";
  if (slash == std::string::npos || slash + 1 >= text.size() || text.size() - slash > 4) {
    return false;
  }
  const std::string address = text.substr(0, slash), bits = text.substr(slash + 1);
  if (!std::all_of(bits.begin(), bits.end(), IsDigit)) return false;
  // Sixteen bytes hold an IPv6 address, the larger of the two forms inet_pton may write.
  unsigned char buffer[16];
  const bool v4 = ::inet_pton(AF_INET, address.c_str(), buffer) == 1;
  const bool v6 = !v4 && ::inet_pton(AF_INET6, address.c_str(), buffer) == 1;
  // A mask length is accepted only up to the width of the address family that parsed: 32 for IPv4,
  // 128 for IPv6.
  return (v4 && std::stoi(bits) <= 32) || (v6 && std::stoi(bits) <= 128);
}

// Host names or addresses between commas, as Servidor and the password
// file hold them.
bool Hosts(const std::string& text, std::string* reason) {
  *reason = "--host \"" + text + "\": not a host's name or address (several between commas)";
  // Rejecting a comma at either end and any ",," means no host between commas is empty; the
  // character test below checks only the alphabet, and ':' is allowed for IPv6 addresses.
  if (text.empty() || text.front() == ',' || text.back() == ',' ||
      text.find(",,") != std::string::npos) {
    return false;
  }
  return std::all_of(text.begin(), text.end(), [](char c) {
    return IsLower(c) || IsDigit(c) || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == ':' ||
           c == ',';
  });
}

// A port: 1 to 65535, digits only.
bool Port(const std::string& text) {
  // The length limit of five digits is checked before stoi, so the conversion stays well within
  // int.
  return !text.empty() && text.size() <= 5 && std::all_of(text.begin(), text.end(), IsDigit) &&
         std::stoi(text) >= 1 && std::stoi(text) <= 65535;
}

// Always yields at least one item: "" gives {""}, "a," gives {"a", ""}, and "a,b" gives {"a", "b"}
// because the loop stops once at passes the size.
std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> items;
  for (size_t at = 0; at <= list.size();) {
    const size_t end = std::min(list.find(',', at), list.size());
    items.push_back(list.substr(at, end - at));
    at = end + 1;
  }
  return items;
}

std::string Joined(const std::vector<std::string>& items) {
  std::string list;
  for (size_t i = 0; i < items.size(); ++i) list += (i == 0 ? "" : ",") + items[i];
  return list;
}

// Returns the first parameter with that keyword, or "" when --server has none.
std::string Parameter(const OfficeOptions& o, std::string_view keyword) {
  for (const auto& p : o.parameters) {
    if (p.first == keyword) return p.second;
  }
  return "";
}

// The port of each host: one per host, or one for all, as Servidor takes
// them; when --server names none, the port the administrator reached the
// server on (the environment's PGPORT, or 5432).
std::vector<std::string> OfficePorts(const OfficeOptions& o, size_t hosts,
                                     const std::string& connected) {
  const std::string ports = Parameter(o, "port");
  std::vector<std::string> list =
      !ports.empty() ? Split(ports)
                     : std::vector<std::string>{connected.empty() ? "5432" : connected};
  // When the count of ports differs from the count of hosts, the first port serves every host; for
  // example, ports "5432,5433" with three hosts give 5432 three times. The list is never empty,
  // because Split returns at least one item, so front() is always valid.
  if (list.size() != hosts) list.assign(hosts, list.front());
  return list;
}

std::string KeptPrefix(const std::string& name) { return "zulinst server-office " + name + ":"; }

}  // namespace

std::string OwnerRole(const std::string& name) { return name + "_owner"; }

int ParseOffice(const std::vector<std::string>& args, OfficeOptions* o) {
  bool has_name = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--again") {
      o->again = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      if (arg != "--server" && arg != "--clients" && arg != "--host" && arg != "--connections") {
        return BadUsage(UnknownArgument(arg) + " for zulinst server-office");
      }
      // Every option but --again takes the next argument as its value; a later repeat of an option
      // overwrites the stored value.
      if (i + 1 >= args.size()) return BadUsage(arg + " needs a value");
      const std::string& value = args[++i];
      std::string reason;
      if (arg == "--server") {
        o->server = value;
        if (!rm::server::ParseServerSetting(value, &o->parameters, &reason)) {
          return BadUsage("--server: " + reason);
        }
      } else if (arg == "--clients") {
        if (!Clients(value, &reason)) return BadUsage(reason);
        o->clients = value;
      } else if (arg == "--host") {
        if (!Hosts(value, &reason)) return BadUsage(reason);
        o->host = value;
      } else {
        // The five-digit limit is checked before stoi, as in Port.
        const bool digits =
            !value.empty() && value.size() <= 5 && std::all_of(value.begin(), value.end(), IsDigit);
        if (!digits || std::stoi(value) < 1 || std::stoi(value) > 10000) {
          return BadUsage("--connections \"" + value + "\": not a number from 1 to 10000");
        }
        o->connections = std::stoi(value);
        o->connections_given = true;
      }
    } else if (!has_name) {
      std::string reason;
      if (!OfficeName(arg, &reason)) return BadUsage(reason);
      o->name = arg;
      has_name = true;
    } else {
      return BadUsage("\"" + arg + "\": one office only");
    }
  }
  // Checked only after the loop, so the name and the options may come in any order.
  if (!has_name) return BadUsage("zulinst server-office needs the office's name");
  if (o->server.empty()) {
    return BadUsage("zulinst server-office needs --server, how to reach the server");
  }
  return 0;
}

OfficeLines FirstLines(const OfficeOptions& o, const std::string& connected) {
  OfficeLines lines;
  lines.clients = o.clients.empty() ? "samenet" : o.clients;
  if (!o.host.empty()) {
    lines.hosts = Split(o.host);
  } else {
    // When --server names no host, Split gives {""}, which the emptiness test refuses; a socket
    // folder fails Hosts on its '/'. Either case falls back to this machine's name.
    const std::vector<std::string> list = Split(Parameter(o, "host"));
    std::string ignored;
    if (std::all_of(list.begin(), list.end(),
                    [&](const std::string& h) { return !h.empty() && Hosts(h, &ignored); })) {
      lines.hosts = list;
    } else {
      // The zeroed buffer, with one byte kept back from gethostname, leaves the name terminated
      // even when it is cut short.
      char name[256] = {};
      const bool named = ::gethostname(name, sizeof name - 1) == 0 && name[0] != '\0';
      lines.hosts = {named ? name : "localhost"};
    }
  }
  lines.ports = OfficePorts(o, lines.hosts.size(), connected);
  return lines;
}

// Kept ports are replaced only together with the hosts, so --server's ports alone do not change
// what was kept.
OfficeLines GivenOver(const OfficeLines& kept, const OfficeOptions& o,
                      const std::string& connected) {
  OfficeLines lines = kept;
  if (!o.clients.empty()) lines.clients = o.clients;
  if (!o.host.empty()) {
    lines.hosts = Split(o.host);
    lines.ports = OfficePorts(o, lines.hosts.size(), connected);
  }
  return lines;
}

// Ports are written only with hosts, so ReadKept's rule that both appear or neither holds; for
// example: "zulinst server-office acme: clients=samenet hosts=db1,db2 ports=5432,5432".
std::string KeptText(const std::string& name, const OfficeLines& lines) {
  std::string text = KeptPrefix(name);
  if (!lines.clients.empty()) text += " clients=" + lines.clients;
  if (!lines.hosts.empty()) {
    text += " hosts=" + Joined(lines.hosts) + " ports=" + Joined(lines.ports);
  }
  return text;
}

bool ReadKept(const std::string& name, const std::string& text, OfficeLines* out) {
  *out = OfficeLines();
  if (!text.starts_with(KeptPrefix(name))) return false;
  OfficeLines read;
  std::string hosts, ports, reason;
  std::istringstream words(text.substr(KeptPrefix(name).size()));
  for (std::string word; words >> word;) {
    const size_t equals = word.find('=');
    const std::string keyword = word.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : word.substr(equals + 1);
    std::string* into = keyword == "clients" ? &read.clients
                        : keyword == "hosts" ? &hosts
                        : keyword == "ports" ? &ports
                                             : nullptr;
    // A word with an unknown keyword, no value, or a keyword already read makes the whole text
    // unknown.
    if (into == nullptr || value.empty() || !into->empty()) return false;
    *into = value;
  }
  if (!read.clients.empty() && !Clients(read.clients, &reason)) return false;
  if (hosts.empty() != ports.empty()) return false;
  if (!hosts.empty()) {
    if (!Hosts(hosts, &reason)) return false;
    read.hosts = Split(hosts);
    read.ports = Split(ports);
    // Each host needs its own port here; the one-port-for-all rule of OfficePorts does not apply
    // to kept text.
    if (read.ports.size() != read.hosts.size() ||
        !std::all_of(read.ports.begin(), read.ports.end(), Port)) {
      return false;
    }
  }
  *out = read;
  return true;
}

// Each ':' and '\' gets a backslash before it, so "a:b\c" becomes "a\:b\\c".
std::string PassFileField(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == ':' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace zul::zulinst
