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

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zul::rm {

// How long a lock on the server is waited for (then kFileLocked).
inline constexpr int kServerLockTimeoutMillis = 1000;

// How long the client waits for the server, in milliseconds.
struct ServerLimits {
  // Connecting and logging in to one host of the connection string: each
  // host of a list has its own, tried in turn (its connect_timeout does
  // not change it).
  int connect_millis = 5000;
  // Every other exchange of a call of an open file (or of the making of
  // one): the number the users read.
  int call_millis = 10000;
  // The tools' whole-file work (a check's or a copy's walk through every
  // row, a new file's rows streamed in, a repair's index rebuild): however
  // long it takes, as long as the server never keeps quiet this long.
  int quiet_millis = 60000;
  // How long a file that only reads waits for its server to take it back
  // after its connection was lost (a restart, a failover, a network cut),
  // and a file being opened for a server that is away, trying again every
  // kServerRetryPauseMillis; 0: it never reconnects. A read that meets a
  // server which never answers ends within call_millis + reconnect_millis
  // + connect_millis.
  int reconnect_millis = 30000;
};

// The pause between two attempts to reconnect.
inline constexpr int kServerRetryPauseMillis = 250;
// The longest wait for the server the setting may ask for: an hour.
inline constexpr int kMaxServerWaitSeconds = 3600;

// The wait for the server in whole seconds as a setting gives it
// ("30", "0"), into *millis; empty leaves *millis as it is. False for
// anything else (a sign, a unit, beyond kMaxServerWaitSeconds).
inline bool ParseServerWait(std::string_view text, int* millis) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return true;
  int seconds = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    seconds = seconds * 10 + (c - '0');
    if (seconds > kMaxServerWaitSeconds) return false;
  }
  *millis = seconds * 1000;
  return true;
}

// Called between two attempts to reconnect (or to open), with how long the
// file has waited so far (on the storage's Env's clock); false gives up the wait, and
// the read that waited answers kServerUnavailable. It may draw and read
// keys, but must not call the record manager: it runs inside one of its
// calls.
using ServerWait = std::function<bool(int64_t waited_millis)>;

// Takes one notice or warning of the server, on one line.
using ServerNoticeSink = std::function<void(const std::string&)>;

}  // namespace zul::rm

#endif  // ZUL_PLATFORM_RECORD_MANAGER_SERVER_SERVER_LIMITS_H_
