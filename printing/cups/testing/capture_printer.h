// A network printer's raw port on loopback for tests: every connection is one job, kept
// whole until the test takes it. It never answers, so it also stands for a server that hangs.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tavex::testing {

class CapturePrinter {
 public:
  CapturePrinter();
  ~CapturePrinter();
  CapturePrinter(const CapturePrinter&) = delete;
  CapturePrinter& operator=(const CapturePrinter&) = delete;

  int port() const { return port_; }
  // The device a CUPS queue sends to; SNMP is off, which would only delay each job.
  std::string DeviceUri() const;
  // The next job, once its sender has closed the connection; nothing after the wait.
  std::optional<std::string> NextJob(std::chrono::milliseconds wait);

 private:
  void Serve();

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::string> jobs_;
  std::thread thread_;
};

}  // namespace tavex::testing
