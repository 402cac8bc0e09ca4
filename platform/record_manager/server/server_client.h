// The server's client library (libpq) is loaded when a server is first
// named, not at the program's start: a program on local files never maps it
// nor the twenty libraries it brings (their relocations cost more than the
// rest of the start). The engine's calls to the library go through
// server_client.cc, which forwards each to the loaded library.
#ifndef ZUL_PLATFORM_RECORD_MANAGER_SERVER_SERVER_CLIENT_H_
#define ZUL_PLATFORM_RECORD_MANAGER_SERVER_SERVER_CLIENT_H_

#include <string>

namespace zul::rm {

// Loads the library once, with every function the engine calls. False, with
// `*error` saying what is missing and which package brings it, when it
// cannot; every later call answers the same.
bool LoadServerClient(std::string* error);

}  // namespace zul::rm

#endif  // ZUL_PLATFORM_RECORD_MANAGER_SERVER_SERVER_CLIENT_H_
