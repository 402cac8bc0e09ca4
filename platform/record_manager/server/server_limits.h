// Server limits: how long the server storage waits for the server, and
// where the server's notices go.
//
// Its own small header so that the connection (server_connection.h) and
// the engine's settings (record_manager.h) can name them without the
// storage itself. It promises only the numbers' meaning: every wait of
// the server storage is bounded by one of them, on the clock of the Env
// the storage is given.
#ifndef ZUL_PLATFORM_RECORD_MANAGER_SERVER_SERVER_LIMITS_H_
#define ZUL_PLATFORM_RECORD_MANAGER_SERVER_SERVER_LIMITS_H_

#include <functional>
#include <string>

namespace zul::rm {

// How long a lock on the server is waited for (then kFileLocked).
inline constexpr int kServerLockTimeoutMillis = 1000;

// How long the client waits for the server, in milliseconds.
struct ServerLimits {
  // Connecting and logging in, every host the connection string names
  // included (its connect_timeout does not change it).
  int connect_millis = 5000;
  // Every other exchange of a call of an open file (or of the making of
  // one): the number the users read.
  int call_millis = 10000;
  // The tools' whole-file work (a check's or a copy's walk through every
  // row, a new file's rows streamed in, a repair's index rebuild): however
  // long it takes, as long as the server never keeps quiet this long.
  int quiet_millis = 60000;
};

// Takes one notice or warning of the server, on one line.
using ServerNoticeSink = std::function<void(const std::string&)>;

}  // namespace zul::rm

#endif  // ZUL_PLATFORM_RECORD_MANAGER_SERVER_SERVER_LIMITS_H_
