/*
 * Forwards TCP connections through a single thread running Serve. Each turn of its loop builds a
 * poll set from the stop pipe, the listener and each direction's wish to read or write. An
 * accepted client gets a fresh connection to the target, and both sockets form a Link. Each read
 * becomes a Chunk due delay_ later. After each poll, Write sends whatever is due on every link and
 * shuts a finished direction. A link is closed once one side fails or both directions are done.
 * ThroughPort rewrites a connection string to go through the proxy.
 */
#include "tests/support/latency_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <list>
#include <utility>
#include <vector>

namespace zul::testing {
namespace {

using Clock = std::chrono::steady_clock;

// A direction holds at most this much before it stops reading, so that a
// fast sender meets the back-pressure of a real link instead of filling
// memory.
constexpr size_t kMaxQueued = 4 << 20;

// sent counts the bytes already sent, so a partial send resumes mid-chunk.
struct Chunk {
  Clock::time_point due;
  std::string bytes;
  size_t sent = 0;
};

struct Direction {
  int from = -1, to = -1;
  std::deque<Chunk> queue;
  // Bytes read but not yet sent across all chunks; reading stops while this reaches kMaxQueued.
  size_t queued = 0;
  bool ended = false;  // `from` gave its end of input
  bool shut = false;   // and it was passed on to `to`
  bool failed = false;
  // A direction that is done is skipped by both polling and writing.
  bool Done() const { return shut || failed; }
};

struct Link {
  int client = -1, server = -1;
  Direction up, down;  // client to server, server to client
};

// Turning off Nagle lets a small chunk leave when due instead of waiting to be merged with others,
// which would add to the set delay. Non-blocking sockets keep one slow peer from stalling the only
// thread.
void NoDelay(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// A blocking connect made on the serving thread, so every other link waits while it runs; the host
// must be numeric for inet_pton.
int Connect(const std::string& host, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One recv per wakeup, of up to 64 KiB, becomes one chunk; a transient error is ignored and
// retried on the next poll.
void Read(Direction& d, std::chrono::microseconds delay) {
  char buffer[65536];
  const ssize_t n = ::recv(d.from, buffer, sizeof buffer, 0);
  if (n > 0) {
    // Due times follow read order, so bytes leave in the order they came.
    d.queue.push_back({Clock::now() + delay, std::string(buffer, static_cast<size_t>(n))});
    d.queued += static_cast<size_t>(n);
  } else if (n == 0) {
    d.ended = true;
  } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    d.failed = true;
  }
}

// Sends what is due; passes the end of input on once everything left.
void Write(Direction& d, Clock::time_point now) {
  // The first chunk that is not due yet stops the loop, since every later chunk is due later
  // still.
  while (!d.queue.empty() && d.queue.front().due <= now) {
    Chunk& c = d.queue.front();
    const ssize_t n = ::send(d.to, c.bytes.data() + c.sent, c.bytes.size() - c.sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) d.failed = true;
      return;
    }
    c.sent += static_cast<size_t>(n);
    d.queued -= static_cast<size_t>(n);
    // The socket buffer is full; the rest waits for the next pass.
    if (c.sent < c.bytes.size()) return;
    d.queue.pop_front();
  }
  // The half close waits until the queue is empty, so the end of input comes after every byte.
  if (d.queue.empty() && d.ended && !d.shut) {
    ::shutdown(d.to, SHUT_WR);
    d.shut = true;
  }
}

}  // namespace

LatencyProxy::LatencyProxy(std::string target_host, int target_port,
                           std::chrono::microseconds delay)
    : target_host_(std::move(target_host)), target_port_(target_port), delay_(delay) {}

LatencyProxy::~LatencyProxy() {
  if (thread_.joinable()) {
    const char stop = 1;
    // The byte wakes Serve's poll, and the write is retried on EINTR; joining before the closes
    // below keeps Serve from using a closed descriptor.
    while (::write(stop_[1], &stop, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  for (int fd : {listener_, stop_[0], stop_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

bool LatencyProxy::Start(std::string* error) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // Port zero, from the zeroed address, lets the kernel choose; getsockname reads the chosen port
  // back. On failure, whatever was opened is left for the destructor to close.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      ::pipe2(stop_, O_CLOEXEC) != 0) {
    *error = std::string("latency proxy: cannot listen on the loopback: ") + std::strerror(errno);
    return false;
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
  return true;
}

void LatencyProxy::Serve() {
  std::list<Link> links;
  std::vector<pollfd> fds;
  std::vector<Direction*> owners;  // the direction each entry of `fds` serves
  for (;;) {
    const Clock::time_point now = Clock::now();
    // Entries 0 and 1 are always the stop pipe and the listener, and they have no owner.
    fds.assign({{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}});
    owners.assign(2, nullptr);
    // -1 makes poll wait without limit when no chunk is pending.
    int timeout_ms = -1;
    for (Link& link : links) {
      for (Direction* d : {&link.up, &link.down}) {
        if (d->Done()) continue;
        if (!d->ended && d->queued < kMaxQueued) {
          fds.push_back({d->from, POLLIN, 0});
          owners.push_back(d);
        }
        if (!d->queue.empty() && d->queue.front().due <= now) {
          fds.push_back({d->to, POLLOUT, 0});
          owners.push_back(d);
        } else if (!d->queue.empty()) {
          // Rounded up: waking early would only spin.
          const auto wait =
              std::chrono::ceil<std::chrono::milliseconds>(d->queue.front().due - now);
          const int ms = static_cast<int>(wait.count());
          timeout_ms = timeout_ms < 0 ? ms : std::min(timeout_ms, ms);
        }
      }
    }
    // Any poll error other than EINTR ends Serve.
    if (::poll(fds.data(), fds.size(), timeout_ms) < 0 && errno != EINTR) return;
    if (fds[0].revents != 0) break;
    if (fds[1].revents & POLLIN) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        const int server = Connect(target_host_, target_port_);
        // A failed target connection closes the client at once, which sees its connection end.
        if (server < 0) {
          ::close(client);
        } else {
          NoDelay(client);
          NoDelay(server);
          Link& link = links.emplace_back();
          link.client = client;
          link.server = server;
          link.up.from = link.down.to = client;
          link.up.to = link.down.from = server;
        }
      }
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      Direction& d = *owners[i];
      // A direction can have two entries, and events tells them apart.
      if (fds[i].events == POLLIN) {
        Read(d, delay_);
      } else if (fds[i].revents & (POLLERR | POLLHUP)) {
        d.failed = true;
      }
    }
    // Time is read again so that chunks that came due during poll leave now.
    const Clock::time_point after = Clock::now();
    for (auto it = links.begin(); it != links.end();) {
      for (Direction* d : {&it->up, &it->down}) {
        // Every live direction is tried, polled or not; a full socket just returns.
        if (!d->Done()) Write(*d, after);
      }
      // A failure on either side ends both, as a reset on a real link does.
      const bool failed = it->up.failed || it->down.failed;
      if (failed || (it->up.Done() && it->down.Done())) {
        ::close(it->client);
        ::close(it->server);
        it = links.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (Link& link : links) {
    ::close(link.client);
    ::close(link.server);
  }
}

std::string ThroughPort(const std::string& conninfo, int port) {
  std::string out;
  size_t at = 0;
  while (at < conninfo.size()) {
    while (at < conninfo.size() && conninfo[at] == ' ') ++at;
    size_t end = at;
    bool quoted = false;
    while (end < conninfo.size() && (quoted || conninfo[end] != ' ')) {
      if (conninfo[end] == '\'') quoted = !quoted;
      ++end;
    }
    const std::string word = conninfo.substr(at, end - at);
    if (!word.empty() && word.rfind("host=", 0) != 0 && word.rfind("hostaddr=", 0) != 0 &&
        word.rfind("port=", 0) != 0) {
      out += word + " ";
    }
    at = end;
  }
  return out + "host=127.0.0.1 port=" + std::to_string(port);
}

}  // namespace zul::testing
