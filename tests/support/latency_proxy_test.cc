// The latency proxy that stands for a far server in the benchmarks: bytes
// pass unchanged and in order both ways, an end of input is passed on, and
// a round trip takes at least twice the delay.
#include "tests/support/latency_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace zul::testing {
namespace {

// A listening socket on a free port of 127.0.0.1: the proxy's target.
class Target {
 public:
  Target() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), size);
    ::listen(fd_, 4);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size);
    port_ = ntohs(a.sin_port);
  }
  ~Target() { ::close(fd_); }
  int port() const { return port_; }
  // The next connection, -1 after 10 s without one.
  int Accept() {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 10000) == 1 ? ::accept(fd_, nullptr, nullptr) : -1;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

int ConnectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? fd : -1;
}

// Sends `bytes` in pieces of `piece` bytes.
void SendAll(int fd, const std::string& bytes, size_t piece) {
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + at, std::min(piece, bytes.size() - at), 0);
    ASSERT_GT(n, 0);
    at += static_cast<size_t>(n);
  }
}

// Up to `count` bytes, fewer at the end of input; stops after 10 s of
// silence, so a proxy that loses bytes fails instead of hanging.
std::string Receive(int fd, size_t count) {
  std::string out;
  char buffer[8192];
  while (out.size() < count) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) break;
    const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, count - out.size()), 0);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

// Whether the peer ended its side: input ends within 10 s, no byte before.
bool EndOfInput(int fd) {
  pollfd p{fd, POLLIN, 0};
  char byte = 0;
  return ::poll(&p, 1, 10000) == 1 && ::recv(fd, &byte, 1, 0) == 0;
}

// Every byte value, in a pattern that does not repeat at any power of two,
// so that a lost, doubled or reordered chunk shows.
std::string Pattern(size_t size, unsigned seed) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7 + i / 251 + seed) & 0xFF);
  return out;
}

TEST(LatencyProxyTest, ForwardsBytesUnchangedBothWaysAndPassesTheEndOfInput) {
  Target target;
  LatencyProxy proxy("127.0.0.1", target.port(), std::chrono::milliseconds(2));
  std::string error;
  ASSERT_TRUE(proxy.Start(&error)) << error;
  const int client = ConnectTo(proxy.port());
  ASSERT_GE(client, 0);
  const int server = target.Accept();
  ASSERT_GE(server, 0);

  // Larger than one read of the proxy, sent in pieces that do not match
  // its reads.
  const std::string up = Pattern(300000, 1), down = Pattern(200000, 2);
  SendAll(client, up, 7001);
  EXPECT_EQ(Receive(server, up.size()), up);
  SendAll(server, down, 4093);
  EXPECT_EQ(Receive(client, down.size()), down);

  // A client that ends its side after a last message: the message first,
  // then the end, and the other direction still open.
  SendAll(client, "Xbye", 4);
  ::shutdown(client, SHUT_WR);
  EXPECT_EQ(Receive(server, 4), "Xbye");
  EXPECT_TRUE(EndOfInput(server));
  SendAll(server, "last", 4);
  ::close(server);
  EXPECT_EQ(Receive(client, 4), "last");
  EXPECT_TRUE(EndOfInput(client));
  ::close(client);
}

TEST(LatencyProxyTest, ARoundTripTakesTwiceTheDelay) {
  Target target;
  const auto delay = std::chrono::milliseconds(25);
  LatencyProxy proxy("127.0.0.1", target.port(), delay);
  std::string error;
  ASSERT_TRUE(proxy.Start(&error)) << error;
  const int client = ConnectTo(proxy.port());
  ASSERT_GE(client, 0);
  const int server = target.Accept();
  ASSERT_GE(server, 0);
  for (int trip = 0; trip < 3; ++trip) {
    const auto start = std::chrono::steady_clock::now();
    SendAll(client, "?", 1);
    ASSERT_EQ(Receive(server, 1), "?");
    SendAll(server, "!", 1);
    ASSERT_EQ(Receive(client, 1), "!");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2 * delay) << "trip " << trip;
  }
  ::close(server);
  ::close(client);
}

TEST(LatencyProxyTest, ConnectionStringsAreRedirectedToTheProxy) {
  const struct {
    const char* conninfo;
    const char* through;
  } cases[] = {
      {"host=127.0.0.1 port=5432 dbname=zul user=zul",
       "dbname=zul user=zul host=127.0.0.1 port=6000"},
      {"hostaddr=10.0.0.1  port=1 dbname=zul options='-csearch_path=a port=2'",
       "dbname=zul options='-csearch_path=a port=2' host=127.0.0.1 port=6000"},
      {"", "host=127.0.0.1 port=6000"},
  };
  for (const auto& c : cases) EXPECT_EQ(ThroughPort(c.conninfo, 6000), c.through) << c.conninfo;
}

}  // namespace
}  // namespace zul::testing
