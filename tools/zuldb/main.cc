// zuldb: the data tool for administrators. Describes, creates, fills,
// exports and shows the suite's data files.
//
//   zuldb describe DESCRIPTION ENTRY      dictionary entry (.xdf) from a description
//   zuldb fields DESCRIPTION              the fields a CSV file may name, keys marked
//   zuldb create ENTRY DATAFILE           empty data file from a dictionary entry
//   zuldb import DESCRIPTION DATAFILE CSV records from a CSV file, all or none
//   zuldb export DESCRIPTION DATAFILE [KEY]  records as CSV, along key KEY (0)
//   zuldb show DATAFILE                   definition and record count
//   zuldb check DATAFILE                  full integrity check, with a report
//   zuldb repair [--wait] DATAFILE        rebuild the indexes from the records
//   zuldb copy [--wait] DATAFILE DATAFILE copy a data file, to or from the server
//   zuldb delete DESCRIPTION DATAFILE FIELD=VALUE...  one record, by a unique key
//
// A DATAFILE written "server:NAME" is on the installation's database server
// (--server CONNINFO, or ZULROOT's Nuri.ini [Dades] Servidor).
//
// Arguments and output are UTF-8; the files hold code page 850; CSV files
// are in the separator and encoding the office's spreadsheet writes.
//
// This file reads the command line and dispatches; each command is in a
// file of its own (commands.h).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/session.h"
#include "config/settings.h"
#include "core/command_line.h"
#include "core/cp850.h"
#include "core/text.h"
#include "core/version.h"
#include "platform/os/posix_env.h"
#include "platform/os/trust.h"
#include "tools/zuldb/commands.h"
#include "tools/zuldb/csv.h"
#include "tools/zuldb/data_file.h"

namespace zul::zuldb {
namespace {

constexpr char kUsage[] =
    "usage: zuldb [--server CONNINFO] COMMAND ...\n"
    "       zuldb describe DESCRIPTION ENTRY\n"
    "       zuldb fields DESCRIPTION\n"
    "       zuldb create ENTRY DATAFILE\n"
    "       zuldb import [--separator SEP] [--encoding ENC] [--replace] [--wait]\n"
    "                    DESCRIPTION DATAFILE CSVFILE\n"
    "       zuldb export [--separator SEP] [--encoding ENC] [--bom]\n"
    "                    DESCRIPTION DATAFILE [KEY]\n"
    "       zuldb show DATAFILE\n"
    "       zuldb check DATAFILE\n"
    "       zuldb repair [--wait] DATAFILE\n"
    "       zuldb copy [--wait] FROM TO\n"
    "       zuldb delete DESCRIPTION DATAFILE FIELD=VALUE...\n"
    "\n"
    "A DATAFILE is a path, or server:NAME for the data file NAME on the\n"
    "    installation's database server, named by --server (a PostgreSQL\n"
    "    connection string) or else by the key Servidor of section Dades of\n"
    "    ZULROOT's Nuri.ini. NAME is the file's path under the installation\n"
    "    root, as the programs write it: server:DADES\\FinquesH.\n"
    "describe writes the data dictionary entry (.xdf) of the file that the\n"
    "    settings-format DESCRIPTION describes (sections Fitxer, Camps, Clau0...,\n"
    "    Ordenacio).\n"
    "fields lists the fields of the file that DESCRIPTION describes, the\n"
    "    names a CSV file's header may use, in order, each with the keys it is\n"
    "    part of and the other fields of each key (unique: no two records may\n"
    "    have the same value of the key; unique together: of all its fields\n"
    "    together, while one of them alone may repeat).\n"
    "create makes an empty data file from a dictionary entry; it never replaces\n"
    "    an existing file.\n"
    "import adds the records of a CSV file whose first row names the fields\n"
    "    (case, accents and blanks aside: \"Codi postal\" names CodiPostal; the\n"
    "    names that are no field, or name one twice, are refused together).\n"
    "    A field of digits (xifres, or text marked zeros in the description)\n"
    "    gets back the leading zeros a spreadsheet drops (8230 is 08230), and\n"
    "    the import says how many values of each field it padded; a text field\n"
    "    not so marked keeps what came, with a warning when its values of\n"
    "    digits are mostly of one length and some shorter. A field the\n"
    "    description says refers to another file's key (owners' Comunitat to\n"
    "    the communities' Codi) is looked up there after the import, and the\n"
    "    records that name no such record are counted and the first named.\n"
    "    It finds the separator (',' ';' or tab) in the header line and the\n"
    "    encoding from the bytes (UTF-8 with or without a byte order mark, else\n"
    "    Windows-1252, or ISO-8859-15 when a byte 0xA4 is the euro sign) and\n"
    "    prints a line saying what it found; --separator and --encoding name\n"
    "    them instead. A row of empty fields (a spreadsheet's blank line) is\n"
    "    skipped and counted; a field of a key may not be empty; no field may\n"
    "    hold a control character (a tab or a line end inside quotes too). The\n"
    "    data file is opened for maintenance, so no other program may have it\n"
    "    open. On the first bad row nothing of the import is kept. --replace\n"
    "    makes the CSV file the data file's whole contents: the records it held\n"
    "    are deleted in the same step, so a failed import leaves them all.\n"
    "    A value of the CSV file that is already in the file's unique key is\n"
    "    refused; a new version of the whole list takes --replace.\n"
    "    While other programs have the data file open, import, repair and copy\n"
    "    name each (its user, program, process and terminal folder) and stop;\n"
    "    with --wait they say so, and again when the holders change, and go on\n"
    "    once the file is free; Ctrl+C stops the wait, with nothing changed.\n"
    "export writes every record as CSV to standard output, in the order of KEY:\n"
    "    comma-separated UTF-8 unless --separator and --encoding say otherwise;\n"
    "    --bom puts a UTF-8 byte order mark first. A spreadsheet in a Catalan,\n"
    "    Spanish or Galician locale opens --separator ';' --encoding\n"
    "    windows-1252, or --separator ';' --bom, as it is. The data is written\n"
    "    as stored; to a terminal, its control characters are shown (^[, \\x9b).\n"
    "    A record an import would refuse is named (line, key, field) and the\n"
    "    export exits 1, the file still whole.\n"
    "    A write that fails is told with its line and reason: the output is then\n"
    "    incomplete.\n"
    "SEP is ',', ';' or tab; ENC is one of utf-8, windows-1252, iso-8859-1,\n"
    "    iso-8859-15.\n"
    "show prints the file's definition and its number of records.\n"
    "check reads the whole file: every page, every index, every record and\n"
    "    every key; it prints each fault found and exits 1 when there is one.\n"
    "repair rebuilds every index of the file from its records, all or nothing;\n"
    "    no other program may have it open. A damaged record is not repaired:\n"
    "    the file is then left as it was.\n"
    "copy copies a data file, its records at their positions, into a new file\n"
    "    (local or on the server), all or nothing; no other program may have\n"
    "    the file copied open, and an existing destination is never replaced.\n"
    "delete deletes the one record whose fields hold the values given, one\n"
    "    FIELD=VALUE for each field of a key without duplicates, in any order:\n"
    "    Codi=0012 for a community, Comunitat=0012 Pis=4A for an owner (zuldb\n"
    "    fields shows the keys). Fields that make up no such key are refused,\n"
    "    with the keys that would do.\n"
    "\n"
    "Exit codes: 0 done, 1 refused or failed (with a message; also when the\n"
    "    output could not be written), 2 bad usage. A refusal of the data\n"
    "    server's has its own: 10 to 19 worth trying again later (10 no server\n"
    "    reached or the connection lost, 11 starting up, shutting down or\n"
    "    recovering, 12 every connection taken, 13 no writes), 20 to 29 a\n"
    "    setting or the server's administrator must change something (20 login\n"
    "    refused, 21 no pg_hba.conf line, 22 TLS failed, 23 privilege missing,\n"
    "    24 table altered, 25 refused for a reason of its own, 26 no server\n"
    "    could be asked: the setting or the client library); man zuldb.\n"
    "zuldb --version prints the version.\n";

// Standard output is closed before the tool ends, so that a failure to
// write what it printed (a full disk, /dev/full) is told and makes the
// exit status 1; a reader that stopped reading is not told.
int CloseStandardOutput(int code) {
  const bool failed_before = std::ferror(stdout) != 0;
  errno = 0;
  const bool closed = std::fclose(stdout) == 0;
  if (closed && !failed_before) return code;
  const int error = !closed && errno != 0 ? errno : EIO;
  if (error == EPIPE) return code == 0 ? 1 : code;
  std::fprintf(stderr, "zuldb: standard output: cannot be written: %s; %s\n", std::strerror(error),
               kIncomplete);
  return code == 0 ? 1 : code;
}

int BadCommandLine(const std::string& message) { return CommandLineError("zuldb", message); }

// The commands and how many arguments each takes after its name.
constexpr size_t kNoMost = static_cast<size_t>(-1);
struct Command {
  const char* name;
  size_t least;
  size_t most;
  const char* arguments;
};
constexpr Command kCommands[] = {
    {"describe", 2, 2, "DESCRIPTION ENTRY"},
    {"fields", 1, 1, "DESCRIPTION"},
    {"create", 2, 2, "ENTRY DATAFILE"},
    {"import", 3, 3,
     "[--separator SEP] [--encoding ENC] [--replace] [--wait] DESCRIPTION DATAFILE CSVFILE"},
    {"export", 2, 3, "[--separator SEP] [--encoding ENC] [--bom] DESCRIPTION DATAFILE [KEY]"},
    {"show", 1, 1, "DATAFILE"},
    {"check", 1, 1, "DATAFILE"},
    {"repair", 1, 1, "[--wait] DATAFILE"},
    {"copy", 2, 2, "[--wait] FROM TO"},
    {"delete", 3, kNoMost, "DESCRIPTION DATAFILE FIELD=VALUE..."},
};

const Command* CommandNamed(const std::string& name) {
  const Command* known = nullptr;
  for (const Command& c : kCommands) {
    if (name == c.name) known = &c;
  }
  return known;
}

// The server of "server:" files: the option, taken off `args`, or the
// installation's. 0, or the exit status of the refusal told.
int ChooseServer(Env& env, std::vector<std::string>* args) {
  if (!args->empty() && (*args)[0].starts_with("--server")) {
    if ((*args)[0].starts_with("--server=")) {
      Storage().server = (*args)[0].substr(9);
      args->erase(args->begin());
    } else if ((*args)[0] == "--server" && args->size() > 1) {
      Storage().server = (*args)[1];
      args->erase(args->begin(), args->begin() + 2);
    } else if ((*args)[0] == "--server") {
      return BadCommandLine("option '--server' needs a connection string");
    } else {
      return BadCommandLine(UnknownArgument((*args)[0]));
    }
  } else if (const std::string root = NormaliseDirectory(env.GetEnv("ZULROOT")); !root.empty()) {
    // The server named there is trusted only when no one but root, this
    // user and the installation's administrator can change the settings.
    const std::string settings = root + "Nuri.ini";
    if (const std::string problem = UntrustedProblem(env, settings, TrustedUsersOf(env, root));
        !problem.empty()) {
      std::fprintf(stderr, "zuldb: %s; the server it names is not used\n", problem.c_str());
      return 1;
    }
    Storage().server = ReadSetting(env, settings, "Dades", "Servidor");
    // How long a read waits for a server that went away; a value that is
    // not one is told, and the default holds.
    const std::string wait = ReadSetting(env, settings, "Dades", "EsperaServidor");
    if (!rm::ParseServerWait(wait, &Storage().server_limits.reconnect_millis)) {
      std::fprintf(stderr,
                   "zuldb: EsperaServidor in section [Dades] of %s is \"%s\", not a number of "
                   "seconds from 0 to %d: the server is waited for %d s\n",
                   ShowControls(Cp850ToUtf8(settings)).c_str(),
                   ShowControls(Cp850ToUtf8(wait)).c_str(), rm::kMaxServerWaitSeconds,
                   Storage().server_limits.reconnect_millis / 1000);
    }
  }
  return 0;
}

// The CSV options of import and export, anywhere after the command: taken
// off `args` into `csv`. 0, or the exit status of the bad command line told.
int ReadCsvOptions(std::vector<std::string>* args, CsvOptions* csv) {
  const std::string command = (*args)[0];
  std::vector<std::string> rest{command};
  for (size_t i = 1; i < args->size(); ++i) {
    std::string option = (*args)[i], value;
    const bool takes_value = option.starts_with("--separator") || option.starts_with("--encoding");
    if (!option.starts_with("--")) {
      rest.push_back(option);
      continue;
    }
    if (const size_t eq = option.find('='); takes_value && eq != std::string::npos) {
      value = option.substr(eq + 1);
      option.resize(eq);
    } else if (takes_value && (option == "--separator" || option == "--encoding")) {
      if (i + 1 == args->size()) return BadCommandLine("option '" + option + "' needs a value");
      value = (*args)[++i];
    }
    if (option == "--separator") {
      if (!ParseCsvSeparator(value, &csv->separator))
        return BadCommandLine("--separator \"" + value + "\": ',', ';' or tab is expected");
      csv->separator_given = true;
    } else if (option == "--encoding") {
      if (!ParseCsvEncoding(value, &csv->encoding)) {
        return BadCommandLine("--encoding \"" + value + "\": one of " +
                              std::string(kCsvEncodingNames) + " is expected");
      }
      csv->encoding_given = true;
    } else if (option == "--bom" && command == "export") {
      csv->bom = true;
    } else if (option == "--replace" && command == "import") {
      csv->replace = true;
    } else if (option == "--wait" && command == "import") {
      csv->wait = true;
    } else {
      return BadCommandLine(UnknownArgument((*args)[i]));
    }
  }
  if (csv->bom && csv->encoding != CsvEncoding::kUtf8)
    return BadCommandLine("--bom is a mark of UTF-8: it goes with --encoding utf-8 only");
  *args = std::move(rest);
  return 0;
}

// --wait, anywhere after repair's or copy's name: taken off `args`.
void TakeWaitOption(std::vector<std::string>* args, bool* wait) {
  const auto given = std::find(args->begin() + 1, args->end(), "--wait");
  if (given == args->end()) return;
  *wait = true;
  args->erase(given);
}

// A command's arguments: as many as it takes, each one that code page 850
// can hold; `text` gets them in code page 850, at the same indexes as in
// `args` (the command's name at 0). 0, or the exit status of the bad
// command line told.
int CheckArguments(const Command& known, const std::vector<std::string>& args,
                   std::vector<std::string>* text) {
  const size_t given = args.size() - 1;
  if (given < known.least || given > known.most) {
    return BadCommandLine(std::string(given < known.least ? "too few" : "too many") +
                          " arguments: zuldb " + known.name + " " + known.arguments);
  }
  text->assign(args.size(), "");
  for (size_t i = 1; i < args.size(); ++i) {
    if (!Utf8ToCp850(args[i], &(*text)[i])) {
      return BadCommandLine("\"" + args[i] + "\" holds a character that code page 850 cannot hold");
    }
  }
  return 0;
}

// The command `args[0]`, with its arguments checked (`text`, in code page
// 850) and its CSV options.
int RunCommand(Env& env, const std::vector<std::string>& args, const std::vector<std::string>& text,
               const CsvOptions& csv) {
  const std::string& command = args[0];
  if (command == "describe") return Describe(env, text[1], text[2]);
  if (command == "fields") return Fields(env, text[1]);
  if (command == "create") return Create(env, text[1], text[2]);
  if (command == "import") return Import(env, text[1], text[2], text[3], csv);
  if (command == "delete") {
    return Delete(env, text[1], text[2], std::vector<std::string>(text.begin() + 3, text.end()));
  }
  if (command == "export") {
    int key = 0;
    if (args.size() == 4) {
      if (args[3].empty() || args[3].find_first_not_of("0123456789") != std::string::npos ||
          args[3].size() > 3) {
        return BadCommandLine("KEY \"" + args[3] + "\": a key number is expected");
      }
      key = std::stoi(args[3]);
    }
    return Export(env, text[1], text[2], key, csv);
  }
  if (command == "show") return Show(env, text[1]);
  if (command == "check") return Check(env, text[1]);
  if (command == "repair") return Repair(env, text[1], csv.wait);
  return Copy(env, text[1], text[2], csv.wait);
}

int Run(std::vector<std::string> args) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("zuldb %s\n", kVersion);
    return 0;
  }
  PosixEnv env;
  if (const int refused = ChooseServer(env, &args)) return refused;
  // The server's notices and warnings, as they come, among the tool's own.
  Storage().notice = [](const std::string& line) {
    std::fprintf(stderr, "zuldb: server: %s\n", ShowControls(line).c_str());
  };
  if (args.empty()) return BadCommandLine("a command is expected");
  const std::string command = args[0];
  const Command* known = CommandNamed(command);
  if (known == nullptr) {
    if (command.starts_with("-")) return BadCommandLine(UnknownArgument(command));
    return BadCommandLine("unknown command '" + command + "'");
  }
  // Nothing is written to standard output before this. An export writes
  // its own large blocks unbuffered, so that a failed write is its line's
  // and its error number the failed call's; what the other commands print
  // waits in one buffer, so that a failure to write it is seen at the
  // close, with its own reason.
  std::setvbuf(stdout, nullptr, command == "export" ? _IONBF : _IOFBF, 1 << 20);
  CsvOptions csv;
  if (command == "import" || command == "export") {
    if (const int refused = ReadCsvOptions(&args, &csv)) return refused;
  } else if (command == "repair" || command == "copy") {
    TakeWaitOption(&args, &csv.wait);
  }
  std::vector<std::string> text;
  if (const int refused = CheckArguments(*known, args, &text)) return refused;
  return RunCommand(env, args, text, csv);
}

}  // namespace
}  // namespace zul::zuldb

int main(int argc, char** argv) {
  const int code = zul::zuldb::Run(std::vector<std::string>(argv + 1, argv + argc));
  return zul::zuldb::CloseStandardOutput(code);
}
