// The three kinds of LPT1 target: a character device, a network printer's raw port, a file.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/base/fatal.h"
#include "console/printer/printer.h"

namespace tavex {

// LPT1 when TAVEX_LPT1 is unset or empty: the first parallel port.
inline constexpr const char* kDefaultLpt1 = "/dev/lp0";

// The target a TAVEX_LPT1 value names: the value, or kDefaultLpt1 when it is unset or empty.
std::string Lpt1Target(const char* setting);

// Opens what a TAVEX_LPT1 value names: "socket://HOST[:PORT]", "file:PATH", a registered
// prefix (RegisterPrinterTarget) or a device path. Every failure to open the first three kinds
// and a device is error 68.
std::unique_ptr<PrinterDevice> OpenPrinterTarget(std::string_view target);

std::unique_ptr<PrinterDevice> OpenCharacterDevice(const std::string& path);
// A network printer's raw port, one connection for each job: the connection is made when it
// is opened (so that a printer that is not there is error 68 at once) and again for each job
// after the first. A job ends at the printer reset (ESC E) and the bytes written with it; the
// printer's side is then waited for, so that a printer that has gone away (closed or reset)
// faults that envelope (25) instead of losing it unreported.
std::unique_ptr<PrinterDevice> OpenSocketPrinter(std::string_view host_and_port);
std::unique_ptr<PrinterDevice> OpenFilePrinter(const std::string& path);

// The error code of a parallel port's LPGETSTATUS answer; none when the printer is ready.
std::optional<ErrorCode> LptStatusError(int status);

// How long a printer may keep the program waiting, on any one step, before it is a timeout: a
// write that a network printer takes no byte of, a connection to it, its end of a job, a CUPS
// server's answers. A printer that answers at all answers within it.
inline constexpr std::chrono::milliseconds kPrinterTimeout{5000};
// A printer on a port of this machine (parallel, USB, serial) may hold a write while it wakes
// up and warms, which a laser printer takes up to half a minute for: a write it takes no byte
// of times out after this many of the timeouts above (30 s).
inline constexpr int kDeviceWriteTimeouts = 6;

// The timeout in force: kPrinterTimeout, unless a test set a shorter one.
std::chrono::milliseconds PrinterTimeout();

// For tests only: a shorter timeout, so a stalled printer shows in milliseconds.
void SetPrinterTimeoutForTests(std::chrono::milliseconds timeout);

}  // namespace tavex
