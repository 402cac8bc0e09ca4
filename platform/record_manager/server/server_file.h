// The server storage's open file: a data file of the server storage
// (server_storage.h) once opened, on a connection of its own.
//
// It promises what server_storage.h says of an open file: its locks are
// its session's, every change is committed when the call returns, a read
// whose connection is lost waits for its server and answers as if nothing
// happened when nothing was lost with the old connection, a change is
// never sent twice, and a file lost is never silently replaced. Opening
// one waits for a server that is away as such a read does.
#ifndef ZUL_PLATFORM_RECORD_MANAGER_SERVER_SERVER_FILE_H_
#define ZUL_PLATFORM_RECORD_MANAGER_SERVER_SERVER_FILE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/record_manager/storage.h"

namespace zul::rm::server {

struct Shared;

// Opens the file `name` (the server's name of it) on a connection of its
// own to `conninfo`, exclusively or shared: kOk with *file, else the
// status that says why.
int16_t OpenServerFile(std::shared_ptr<Shared> shared, const std::string& conninfo,
                       const std::string& name, bool exclusive, std::unique_ptr<StoredFile>* file);

}  // namespace zul::rm::server

#endif  // ZUL_PLATFORM_RECORD_MANAGER_SERVER_SERVER_FILE_H_
