#include "console/printer/printer_devices.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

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
// The blanks around 10 come from PrintNumber: the sign position before it and the trailing blank
// after it.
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
  // The system completes a loopback connection while it waits in the listen queue, so a test can
  // print first and accept afterwards on the same thread.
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
  // Restores the default even when a test fails early, or later tests would run with the short
  // timeout.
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
  // An empty line still sends its line end, so the device is opened and the file created.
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
  // Printing opens the connection, which gives Accept something to take.
  channel.PrintText("first");
  printer.Accept();
  const std::string block(32000, 'x');
  const auto started = std::chrono::steady_clock::now();
  const int code = FatalCodeOf([&] {
    // Up to 320 MB of text, far more than the socket buffers should hold, so a write has to stall.
    for (int i = 0; i < 10000; ++i) channel.PrintText(block);
  });
  EXPECT_EQ(code, 24);
  // Below the default of 30 seconds, so the test also fails if the short timeout isn't in force.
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
    // The first send after the hang-up can still succeed, because the other end's refusal arrives
    // later. The loop keeps printing, with pauses, for about five seconds at most.
    for (int i = 0; i < 1000; ++i) {
      channel.PrintText("more");
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  EXPECT_EQ(code, 25);
}

// A network printer on loopback run by a thread: each connection in turn is served as the
// case says, and what each brought is kept.
class PrinterThread {
 public:
  enum class Way {
    kReads,            // reads the job to its end, then closes: a working printer
    kClosesAtOnce,     // accepts and closes without reading
    kResetsAtOnce,     // accepts and resets
    kDropsWhenIdle,    // closes before the job starts, as an idle connection is dropped
    kReadsThenResets,  // takes some bytes, then resets
  };
  PrinterThread(std::vector<Way> ways) : ways_(std::move(ways)) {
    const testing::LoopbackSocket s = testing::ListenOnLoopback(8);
    listener_ = s.fd;
    port_ = s.port;
    thread_ = std::thread([this] { Serve(); });
  }
  ~PrinterThread() {
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  std::string Target() const { return "socket://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> Jobs() {
    std::lock_guard<std::mutex> lock(mutex_);
    return jobs_;
  }
  // Waits (up to 10 s) until the printer has let n connections go.
  void WaitForClosed(std::size_t n) {
    for (int i = 0; i < 1000 && closed_ < n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  void Serve() {
    for (const Way way : ways_) {
      const int peer = accept(listener_, nullptr, nullptr);
      if (peer < 0) return;
      std::string got;
      if (way == Way::kReads || way == Way::kReadsThenResets) {
        char buffer[4096];
        for (;;) {
          const ssize_t n = read(peer, buffer, way == Way::kReadsThenResets ? 3 : sizeof buffer);
          if (n <= 0) break;
          got.append(buffer, static_cast<std::size_t>(n));
          if (way == Way::kReadsThenResets) break;
        }
      }
      if (way == Way::kResetsAtOnce || way == Way::kReadsThenResets) {
        const linger reset{1, 0};
        setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(got);
      }
      close(peer);
      ++closed_;
    }
  }

  std::vector<Way> ways_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> jobs_;
  std::atomic<std::size_t> closed_ = 0;
};

// An envelope as the programs send it: its reset at the end, with its line end.
void PrintJob(PrinterChannel& channel, const std::string& name) {
  PrintMarginLine(channel);
  channel.PrintLine(name);
  channel.PrintText("\x1b");
  channel.PrintLine("E");
}
std::string JobBytes(const std::string& name) {
  return kMarginLine + name + "\r\n\x1b" + "E\r\n";
}

TEST(SocketTargetTest, EachJobHasAConnectionOfItsOwn) {
  PrinterThread printer({PrinterThread::Way::kReads, PrinterThread::Way::kReads});
  ScopedEnv lpt1("TAVEX_LPT1", printer.Target());
  PrinterChannel channel;
  PrintJob(channel, "ANN");
  PrintJob(channel, "BOB");
  channel.Close();
  EXPECT_EQ(printer.Jobs(), (std::vector<std::string>{JobBytes("ANN"), JobBytes("BOB")}));
}

// A printer that drops the connection it was opened with before the job starts is reached
// again and gets the job; one that is gone once bytes have gone faults that envelope.
TEST(SocketTargetTest, APrinterThatHasGoneIsReachedAgainOrFaultsTheEnvelope) {
  using Way = PrinterThread::Way;
  struct Case {
    const char* name;
    std::vector<Way> ways;
    std::set<int> codes;            // of the first envelope
    std::vector<std::string> jobs;  // what the printer kept
  };
  // A reset of the second connection can come before the connection is seen made: then the
  // printer is unavailable (68) rather than at fault (25); either way the envelope is reported.
  const Case cases[] = {
      {"drops the idle connection", {Way::kClosesAtOnce, Way::kReads}, {0}, {"", JobBytes("ANN")}},
      {"closes every connection at once", {Way::kClosesAtOnce, Way::kClosesAtOnce}, {25}, {"", ""}},
      {"resets at once", {Way::kResetsAtOnce, Way::kResetsAtOnce}, {25, 68}, {"", ""}},
      {"resets mid-job", {Way::kReadsThenResets}, {25}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrinterThread printer(c.ways);
    // The first connection is made at open; the printer lets it go (unless it reads the job
    // on it) before the envelope starts, however loaded the machine.
    auto device = OpenPrinterTarget(printer.Target());
    if (c.ways.front() != Way::kReadsThenResets) printer.WaitForClosed(1);
    const std::string job = JobBytes("ANN");
    const int code = FatalCodeOf([&] {
      for (const char b : job) {
        device->Write(reinterpret_cast<const std::uint8_t*>(&b), 1);
        if (c.ways.front() == Way::kReadsThenResets) {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
      }
    });
    device->Close();
    EXPECT_TRUE(c.codes.count(code)) << code;
    for (int i = 0; i < 100 && printer.Jobs().size() < c.jobs.size(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!c.jobs.empty()) {
      EXPECT_EQ(printer.Jobs(), c.jobs);
    }
  }
}

// A printer that takes no connection (its queue of them full) is unavailable within the
// printer timeout, not left to the system's minutes of retries.
TEST(SocketTargetTest, APrinterThatDoesNotAnswerIsUnavailableWithinTheTimeout) {
  const testing::LoopbackSocket listener = testing::ListenOnLoopback(0);
  std::vector<int> waiting;
  for (int i = 0; i < 4; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(listener.port));
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    waiting.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ShortTimeout timeout(std::chrono::milliseconds(300));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(FatalCodeOf(
                [&] { OpenPrinterTarget("socket://127.0.0.1:" + std::to_string(listener.port)); }),
            68);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, std::chrono::milliseconds(250));
  EXPECT_LT(took, std::chrono::seconds(3));
  for (const int fd : waiting) close(fd);
  close(listener.fd);
}

TEST(SocketTargetTest, RefusedConnectionIsUnavailable) {
  int port = 0;
  {
    // The destructor closes the socket at the end of the block, so nothing listens on that port
    // when the connection is tried.
    Listener gone;  // take a free port, then give it up
    port = std::stoi(gone.Target().substr(gone.Target().rfind(':') + 1));
  }
  EXPECT_EQ(FatalCodeOf([&] { OpenPrinterTarget("socket://127.0.0.1:" + std::to_string(port)); }),
            68);
}

// Covers a missing host, an empty port, ports just outside 1 to 65535, a port with a letter, an
// unclosed bracket, an empty file path and paths that can't be opened.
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
  // The regular file could be opened, so unchanged contents show that it was turned away before
  // any write.
  EXPECT_EQ(Slurp(plain), "untouched");
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(DeviceTargetTest, TerminalDeviceIsRawWhileOpen) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string name = ptsname(master);
  // Kept open beside the channel's own descriptor, so that the settings can be read before the
  // channel opens the terminal and after it has closed it.
  const int slave = open(name.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios before;
  tcgetattr(slave, &before);
  ASSERT_TRUE(before.c_oflag & OPOST);  // cooked, a LF would leave as CR LF

  ScopedEnv lpt1("TAVEX_LPT1", name);
  PrinterChannel channel;
  // The lone LF must arrive without a CR added, and the control bytes unchanged.
  channel.PrintText("A\nB\x1b\x7f");
  channel.PrintLine("C");
  const std::string expected =
      "A\nB\x1b\x7f"
      "C\r\n";
  std::string got;
  while (got.size() < expected.size()) {
    pollfd p{master, POLLIN, 0};
    // Gives up after two seconds without data, so missing bytes fail the comparison instead of
    // hanging the test.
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

// A printer on a port may hold the writes while it warms up: longer than a network wait.
TEST(DeviceTargetTest, ADeviceThatTakesNoByteTimesOutAfterTheLongerWait) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::chrono::milliseconds wait(100);
  ShortTimeout timeout(wait);
  ScopedEnv lpt1("TAVEX_LPT1", ptsname(master));
  PrinterChannel channel;
  const std::string block(4096, 'x');
  const auto started = std::chrono::steady_clock::now();
  // Nothing reads the terminal's other side, so its buffer fills and the writes stall.
  const int code = FatalCodeOf([&] {
    for (int i = 0; i < 100000; ++i) channel.PrintText(block);
  });
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(code, 24);
  EXPECT_GT(waited, wait * (kDeviceWriteTimeouts - 1));
  EXPECT_LT(waited, std::chrono::seconds(10));
  close(master);
}

// The null device is a character device but neither a terminal nor a parallel port, so it is
// opened with no special setup.
TEST(DeviceTargetTest, NullDeviceTakesEverything) {
  ScopedEnv lpt1("TAVEX_LPT1", "/dev/null");
  PrinterChannel channel;
  PrintMarginLine(channel);
  EXPECT_TRUE(channel.IsOpen());
}

#ifdef LP_POUTPA
TEST(ParallelPortTest, StatusLinesGiveTheirErrors) {
  const int ready = LP_PSELECD | LP_PERRORP;
  // The busy and acknowledge lines must not count as errors. Code 0 stands for no error at all, as
  // the check below maps an empty result to 0.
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
