// A program of the suite on a real terminal that reads one record in lock
// mode 1, for the test of what the user sees while another program holds
// the record's lock.
//
//   lock_reader FILE NUMBER   reads record NUMBER (Numbered(), record_file.h)
//                             of data file FILE, waiting for its lock; then
//                             shows "READ n STATUS s" and waits for a key
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/console_record_ui.h"
#include "console/console.h"
#include "console/console_ui.h"
#include "console/key_codes.h"
#include "db/record_access.h"
#include "platform/os/posix_env.h"
#include "platform/terminal/terminal_backend.h"
#include "tests/platform/record_manager/record_file.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: lock_reader FILE NUMBER\n");
    return 2;
  }
  std::string error;
  std::unique_ptr<zul::TerminalBackend> terminal = zul::TerminalBackend::Open(&error);
  if (!terminal) {
    std::fprintf(stderr, "lock_reader: %s\n", error.c_str());
    return 1;
  }
  zul::PosixEnv env;
  zul::Console console(env, *terminal);
  zul::Session session;
  zul::ConsoleUi ui(env, console, session);
  zul::RecordManager manager(env);
  zul::OpenFileTable table;
  zul::ConsoleRecordUi record_ui(ui, nullptr, [&](int code) {
    console.Flush();
    std::exit(code);
  });
  zul::RecordAccess access(env, session, manager, record_ui, table);

  std::string record(20, '\0');
  int16_t status = 0;
  access.OpenDataFile(1, argv[1], record, &status);
  access.SetLockMode(1, "A", &status);
  const uint32_t number = static_cast<uint32_t>(std::atol(argv[2]));
  console.Write("READING " + std::to_string(number));
  console.Flush();
  status = access.FindByKey(1, 0, zul::testing::U32(number), 0);
  console.SetCursor(2, 1);
  console.Write("READ " + std::to_string(number) + " STATUS " + std::to_string(status) +
                (record == zul::testing::Numbered(number) ? " RECORD OK" : " RECORD WRONG"));
  zul::WaitForKey(console);
  return 0;
}
