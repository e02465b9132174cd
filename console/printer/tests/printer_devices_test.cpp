#include "console/printer/printer_devices.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#ifdef __linux__
#include <linux/lp.h>
#endif

#include "console/testing/fatal_code.h"
#include "console/testing/loopback.h"
#include "console/testing/recording_printer.h"
#include "console/testing/scoped_env.h"
#include "console/testing/temp_dir.h"
#include "console/testing/test_text.h"

namespace tavex {
namespace {

using testing::FatalCodeOf;
using testing::ScopedEnv;
using testing::Slurp;
namespace fs = std::filesystem;

// The bytes of a short job: what the left-margin line of an envelope looks like.
void PrintMarginLine(PrinterChannel& channel) {
  channel.PrintText("\x1b");
  channel.PrintText("&");
  channel.PrintText("a");
  channel.PrintNumber(10);
  channel.PrintLine("L");
}
const std::string kMarginLine = "\x1b&a 10 L\r\n";

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A loopback listener; what the printer sends waits in its queue until the test reads it.
class Listener {
 public:
  explicit Listener(int receive_buffer = 0) {
    const testing::LoopbackSocket s = testing::ListenOnLoopback(4, receive_buffer);
    fd_ = s.fd;
    port_ = s.port;
  }
  ~Listener() {
    if (peer_ >= 0) close(peer_);
    close(fd_);
  }

  std::string Target() const { return "socket://127.0.0.1:" + std::to_string(port_); }
  void Accept() { peer_ = accept(fd_, nullptr, nullptr); }
  void HangUp() {
    close(peer_);
    peer_ = -1;
  }
  // Everything up to the sender's end of stream.
  std::string ReadAll() {
    std::string got;
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(peer_, buffer, sizeof buffer);
      if (n <= 0) return got;
      got.append(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  int peer_ = -1;
  int port_ = 0;
};

class ShortTimeout {
 public:
  explicit ShortTimeout(std::chrono::milliseconds t) { SetPrinterTimeoutForTests(t); }
  ~ShortTimeout() { SetPrinterTimeoutForTests(kPrinterTimeout); }
};

TEST(FileTargetTest, AppendsTheJob) {
  testing::TempDir dir("tavex-printer");
  const fs::path out = dir / "job.prn";
  WriteFile(out, "earlier job\r\n");
  ScopedEnv lpt1("TAVEX_LPT1", "file:" + out.string());
  PrinterChannel channel;
  PrintMarginLine(channel);
  channel.Close();
  EXPECT_EQ(Slurp(out), "earlier job\r\n" + kMarginLine);
}

TEST(FileTargetTest, CreatesAMissingFile) {
  testing::TempDir dir("tavex-printer");
  const fs::path out = dir / "new.prn";
  ScopedEnv lpt1("TAVEX_LPT1", "file:" + out.string());
  PrinterChannel channel;
  channel.PrintLine("");
  channel.Close();
  EXPECT_EQ(Slurp(out), "\r\n");
}

TEST(SocketTargetTest, PrinterReceivesTheSameBytes) {
  Listener printer;
  ScopedEnv lpt1("TAVEX_LPT1", printer.Target());
  PrinterChannel channel;
  PrintMarginLine(channel);
  channel.Close();  // shuts the socket down, so the printer sees the end of the job
  printer.Accept();
  EXPECT_EQ(printer.ReadAll(), kMarginLine);
}

TEST(SocketTargetTest, PrinterThatNeverReadsTimesOut) {
  Listener printer(4096);
  ShortTimeout timeout(std::chrono::milliseconds(200));
  ScopedEnv lpt1("TAVEX_LPT1", printer.Target());
  PrinterChannel channel;
  channel.PrintText("first");
  printer.Accept();
  const std::string block(32000, 'x');
  const auto started = std::chrono::steady_clock::now();
  const int code = FatalCodeOf([&] {
    for (int i = 0; i < 10000; ++i) channel.PrintText(block);
  });
  EXPECT_EQ(code, 24);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST(SocketTargetTest, PrinterThatHangsUpIsADeviceFault) {
  Listener printer;
  ScopedEnv lpt1("TAVEX_LPT1", printer.Target());
  PrinterChannel channel;
  channel.PrintText("first");
  printer.Accept();
  printer.HangUp();
  const int code = FatalCodeOf([&] {
    for (int i = 0; i < 1000; ++i) {
      channel.PrintText("more");
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  EXPECT_EQ(code, 25);
}

TEST(SocketTargetTest, RefusedConnectionIsUnavailable) {
  int port = 0;
  {
    Listener gone;  // take a free port, then give it up
    port = std::stoi(gone.Target().substr(gone.Target().rfind(':') + 1));
  }
  EXPECT_EQ(FatalCodeOf([&] { OpenPrinterTarget("socket://127.0.0.1:" + std::to_string(port)); }),
            68);
}

TEST(TargetTest, UnusableNamesAreUnavailable) {
  for (const char* target :
       {"socket://", "socket://:9100", "socket://127.0.0.1:", "socket://127.0.0.1:0",
        "socket://127.0.0.1:65536", "socket://127.0.0.1:91x0", "socket://[::1",
        "file:", "file:/nonexistent-dir/job.prn", "/nonexistent/lp0"}) {
    EXPECT_EQ(FatalCodeOf([&] { OpenPrinterTarget(target); }), 68) << target;
  }
}

// A scheme added from outside the console gets the value without its prefix and is taken
// through TAVEX_LPT1 like the built-in ones, which stay as they were.
TEST(RegisteredTargetTest, PrefixReachesItsOpener) {
  std::string given;
  const ScopedPrinterTarget target("test-preview:", [&given](std::string_view rest) {
    given = std::string(rest);
    return testing::OpenRecordingPrinter();
  });
  testing::ThePrinterLog() = testing::PrinterLog{};
  ScopedEnv lpt1("TAVEX_LPT1", "test-preview:/some/dir");
  PrinterChannel channel;
  channel.PrintText("A");
  channel.Close();
  EXPECT_EQ(given, "/some/dir");
  EXPECT_EQ(testing::ThePrinterLog().bytes, "A");

  testing::TempDir dir("tavex-printer");
  const fs::path job = dir / "job.prn";
  OpenPrinterTarget("file:" + job.string())->Close();
  EXPECT_TRUE(fs::exists(job));
}

TEST(RegisteredTargetTest, TakenOrEmptyPrefixIsRefused) {
  const auto opener = [](std::string_view) { return testing::OpenRecordingPrinter(); };
  const ScopedPrinterTarget taken("test-taken:", opener);
  for (const char* prefix :
       {"", "file:", "socket://", "file:x", "test-taken:", "test-taken:more", "test-"}) {
    EXPECT_EQ(FatalCodeOf([&] { RegisterPrinterTarget(prefix, opener); }), 5) << prefix;
  }
  EXPECT_EQ(FatalCodeOf([&] { RegisterPrinterTarget("test-none:", nullptr); }), 5);
}

TEST(DeviceTargetTest, RegularFileOrMissingDeviceGetsNothing) {
  testing::TempDir dir("tavex-printer");
  const fs::path plain = dir / "lp0";
  WriteFile(plain, "untouched");
  for (const fs::path& path : {plain, dir / "missing"}) {
    ScopedEnv lpt1("TAVEX_LPT1", path.string());
    PrinterChannel channel;
    EXPECT_EQ(FatalCodeOf([&] { PrintMarginLine(channel); }), 68) << path;
  }
  EXPECT_EQ(Slurp(plain), "untouched");
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(DeviceTargetTest, TerminalDeviceIsRawWhileOpen) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string name = ptsname(master);
  const int slave = open(name.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios before;
  tcgetattr(slave, &before);
  ASSERT_TRUE(before.c_oflag & OPOST);  // cooked, a LF would leave as CR LF

  ScopedEnv lpt1("TAVEX_LPT1", name);
  PrinterChannel channel;
  channel.PrintText("A\nB\x1b\x7f");
  channel.PrintLine("C");
  const std::string expected =
      "A\nB\x1b\x7f"
      "C\r\n";
  std::string got;
  while (got.size() < expected.size()) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) break;
    char buffer[256];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(got, expected);

  channel.Close();
  termios after;
  tcgetattr(slave, &after);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  close(slave);
  close(master);
}

TEST(DeviceTargetTest, NullDeviceTakesEverything) {
  ScopedEnv lpt1("TAVEX_LPT1", "/dev/null");
  PrinterChannel channel;
  PrintMarginLine(channel);
  EXPECT_TRUE(channel.IsOpen());
}

#ifdef LP_POUTPA
TEST(ParallelPortTest, StatusLinesGiveTheirErrors) {
  const int ready = LP_PSELECD | LP_PERRORP;
  struct {
    int status;
    int code;
  } cases[] = {
      {ready, 0},
      {ready | LP_PBUSY | LP_PACK, 0},
      {ready | LP_POUTPA, 27},
      {LP_POUTPA, 27},  // out of paper usually drops the other lines too
      {LP_PERRORP, 24},
      {LP_PSELECD, 25},
  };
  for (const auto& c : cases) {
    const std::optional<ErrorCode> code = LptStatusError(c.status);
    EXPECT_EQ(code ? CodeNumber(*code) : 0, c.code) << c.status;
  }
}
#endif

}  // namespace
}  // namespace tavex
