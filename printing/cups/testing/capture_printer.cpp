#include "printing/cups/testing/capture_printer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "console/testing/loopback.h"

namespace tavex::testing {

namespace {

constexpr int kPollMs = 50;

}  // namespace

CapturePrinter::CapturePrinter() {
  const LoopbackSocket listener = ListenOnLoopback(8);
  listener_ = listener.fd;
  port_ = listener.port;
  thread_ = std::thread([this] { Serve(); });
}

CapturePrinter::~CapturePrinter() {
  stop_ = true;
  thread_.join();
  close(listener_);
}

std::string CapturePrinter::DeviceUri() const {
  return "socket://127.0.0.1:" + std::to_string(port_) + "/?snmp=false";
}

std::optional<std::string> CapturePrinter::NextJob(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  if (!arrived_.wait_for(lock, wait, [this] { return !jobs_.empty(); })) return std::nullopt;
  std::string job = std::move(jobs_.front());
  jobs_.pop_front();
  return job;
}

// One thread for every connection at once, so that a sender that never closes holds up
// no other.
void CapturePrinter::Serve() {
  struct Peer {
    int fd;
    std::string bytes;
  };
  std::vector<Peer> peers;
  while (!stop_) {
    std::vector<pollfd> waits{{listener_, POLLIN, 0}};
    for (const Peer& peer : peers) waits.push_back({peer.fd, POLLIN, 0});
    if (poll(waits.data(), waits.size(), kPollMs) <= 0) continue;
    if (waits[0].revents & POLLIN) {
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) peers.push_back({fd, {}});
    }
    for (std::size_t i = waits.size() - 1; i >= 1; --i) {
      if (!(waits[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Peer& peer = peers[i - 1];
      char buffer[65536];
      const ssize_t n = read(peer.fd, buffer, sizeof buffer);
      if (n > 0) {
        peer.bytes.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      close(peer.fd);
      {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(peer.bytes));
      }
      arrived_.notify_all();
      peers.erase(peers.begin() + static_cast<std::ptrdiff_t>(i - 1));
    }
  }
  for (const Peer& peer : peers) close(peer.fd);
}

}  // namespace tavex::testing
