// A TCP socket listening on 127.0.0.1 at a free port, for the tests' stand-ins of network
// printers and servers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace tavex::testing {

struct LoopbackSocket {
  int fd = -1;
  int port = 0;
};

// Up to `backlog` connections wait there unaccepted. A receive_buffer above 0 sets what each
// accepted connection takes in before its sender has to wait.
inline LoopbackSocket ListenOnLoopback(int backlog, int receive_buffer = 0) {
  LoopbackSocket s;
  s.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (receive_buffer > 0) {
    setsockopt(s.fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s.fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(s.fd, backlog);
  socklen_t length = sizeof address;
  getsockname(s.fd, reinterpret_cast<sockaddr*>(&address), &length);
  s.port = ntohs(address.sin_port);
  return s;
}

}  // namespace tavex::testing
