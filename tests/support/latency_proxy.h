// A network far away, on the loopback: a proxy that listens on a port of
// 127.0.0.1 and forwards every connection to a target (the private
// database server), holding each chunk of bytes for a fixed delay in its
// direction before passing it on. A round trip through it takes at least
// twice the delay, as a server that far away would. This machine cannot
// shape traffic in the kernel, so the benchmarks of the listing over a
// slow link go through this.
//
// Each direction of each connection has its own queue of chunks, each due
// `delay` after it was read: the two directions never wait for each other,
// and bytes leave in the order they came. One thread serves every
// connection. An end of input is passed on (as a half close) once the bytes
// before it have left.
#ifndef ZUL_TESTS_SUPPORT_LATENCY_PROXY_H_
#define ZUL_TESTS_SUPPORT_LATENCY_PROXY_H_

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace zul::testing {

class LatencyProxy {
 public:
  // Forwards to `target_host` (a numeric IPv4 address) at `target_port`.
  LatencyProxy(std::string target_host, int target_port, std::chrono::microseconds delay);
  ~LatencyProxy();
  LatencyProxy(const LatencyProxy&) = delete;
  LatencyProxy& operator=(const LatencyProxy&) = delete;

  // Listens on a free port of 127.0.0.1 and starts forwarding. False with
  // `*error` when it cannot listen.
  bool Start(std::string* error);
  // The port it listens on, once started.
  int port() const { return port_; }

 private:
  void Serve();

  std::string target_host_;
  int target_port_;
  std::chrono::microseconds delay_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};  // a pipe: a byte written ends Serve()
  int port_ = 0;
  std::thread thread_;
};

// Replaces the host and port of a libpq connection string
// ("host=... port=... dbname=...") with 127.0.0.1 and `port`.
std::string ThroughPort(const std::string& conninfo, int port);

}  // namespace zul::testing

#endif  // ZUL_TESTS_SUPPORT_LATENCY_PROXY_H_
