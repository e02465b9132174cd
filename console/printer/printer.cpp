#include "console/printer/printer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "console/base/end_request.h"
#include "console/base/fatal.h"

namespace tavex {

namespace {

constexpr std::uint8_t kBackspace = 0x08;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kReturn = 0x0D;
constexpr int kSignificantDigits = 7;

bool Printable(std::uint8_t byte) {
  return byte >= 0x20;
}

std::unique_ptr<PrinterChannel>& ChannelSlot() {
  static std::unique_ptr<PrinterChannel> channel = std::make_unique<PrinterChannel>();
  return channel;
}

PrinterChannel& TheChannel() {
  return *ChannelSlot();
}

}  // namespace

Text PrintedNumber(float value) {
  if (!std::isfinite(value)) FatalError(ErrorCode::kOverflow);
  Text out(1, value < 0 ? '-' : ' ');
  if (value == 0) return out.append(1, '0');

  // Every float has a finite decimal expansion of at most about 110 significant digits;
  // printing that many gives its exact value, so the rounding below happens only once.
  char exact[256];
  std::snprintf(exact, sizeof exact, "%.150e", std::fabs(static_cast<double>(value)));
  const char* mark = std::strchr(exact, 'e');
  int exponent = std::atoi(mark + 1);  // of the first digit
  std::string digits;
  digits += exact[0];
  for (const char* p = exact + 2; p < mark; ++p) digits += *p;

  std::string kept = digits.substr(0, kSignificantDigits);
  if (digits[kSignificantDigits] >= '5') {
    int i = kSignificantDigits - 1;
    while (i >= 0 && kept[i] == '9') kept[i--] = '0';
    if (i >= 0) {
      ++kept[i];
    } else {
      kept.insert(kept.begin(), '1');
      kept.pop_back();
      ++exponent;
    }
  }
  while (kept.size() > 1 && kept.back() == '0') kept.pop_back();

  const int n = static_cast<int>(kept.size());
  const int e = exponent - (n - 1);  // magnitude = kept * 10^e
  if (e > 7 || e < -7 || n + e > 7) {
    out += kept[0];
    if (n > 1) out.append(1, '.').append(kept, 1);
    const int shown = n + e - 1;
    char tail[16];
    std::snprintf(tail, sizeof tail, "E%c%02d", shown < 0 ? '-' : '+', std::abs(shown));
    out += tail;
  } else if (n + e <= 0) {
    out.append(1, '.').append(static_cast<std::size_t>(-(n + e)), '0').append(kept);
  } else if (e >= 0) {
    out.append(kept).append(static_cast<std::size_t>(e), '0');
  } else {
    out.append(kept, 0, n + e).append(1, '.').append(kept, n + e);
  }
  return out;
}

PrinterChannel::~PrinterChannel() {
  Close();
}

void PrinterChannel::PrintText(const Text& text) {
  if (fault_ != 0) FatalError(static_cast<ErrorCode>(fault_));
  Fit(text.size());
  for (const char c : text) Put(static_cast<std::uint8_t>(c));
  Send();
}

void PrinterChannel::PrintNumber(float value) {
  if (fault_ != 0) FatalError(static_cast<ErrorCode>(fault_));
  PrintText(PrintedNumber(value) + " ");
}

void PrinterChannel::PrintLine(const Text& text) {
  if (fault_ != 0) FatalError(static_cast<ErrorCode>(fault_));
  Fit(text.size());
  for (const char c : text) Put(static_cast<std::uint8_t>(c));
  LineEnd();
  Send();
}

void PrinterChannel::DropDevice() {
  if (!device_) return;
  auto device = std::move(device_);
  device->Close();
}

void PrinterChannel::Close() {
  DropDevice();
  column_ = 0;
  last_byte_cr_ = false;
  line_end_ = false;
  fault_ = 0;
  pending_.clear();
}

void PrinterChannel::Fit(std::size_t length) {
  const std::size_t room = static_cast<std::size_t>(kWidth - column_);
  if (column_ != 0 && (length > room || length > 255)) LineEnd();
}

void PrinterChannel::Put(std::uint8_t byte) {
  if (Printable(byte)) {
    ++column_;
  } else if (byte == kReturn) {
    column_ = 0;
  } else if (byte == kBackspace && column_ > 0) {
    --column_;
  }
  // The CR of our own line end has already brought its LF.
  const bool drop = byte == kLineFeed && line_end_ && last_byte_cr_;
  if (!drop) Raw(byte);
  last_byte_cr_ = false;
  if (byte == kReturn) {
    last_byte_cr_ = true;
    Raw(kLineFeed);
  }
  if (Printable(byte) && column_ >= kWidth) Put(kReturn);
}

void PrinterChannel::LineEnd() {
  line_end_ = true;
  Put(kReturn);
  Put(kLineFeed);
  line_end_ = false;
}

void PrinterChannel::Send() {
  // A job may be long (many empty lines): every send is a chance to end.
  EndIfRequested();
  std::string bytes;
  bytes.swap(pending_);
  if (bytes.empty()) return;
  try {
    if (!device_) {
      device_ = opener_();
      if (!device_) FatalError(ErrorCode::kDeviceUnavailable);
    }
    device_->Write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  } catch (const ProgramEnd& end) {
    // Nothing more may reach the printer, not even from a later Close.
    fault_ = end.code;
    DropDevice();
    throw;
  }
}

void PrintText(const Text& text) {
  TheChannel().PrintText(text);
}
void PrintNumber(float value) {
  TheChannel().PrintNumber(value);
}
void PrintLine(const Text& text) {
  TheChannel().PrintLine(text);
}
void ClosePrinterChannel() {
  TheChannel().Close();
}

void SetPrinterOpener(std::function<std::unique_ptr<PrinterDevice>()> opener) {
  ChannelSlot() = std::make_unique<PrinterChannel>(opener ? std::move(opener)
                                                          : PrinterChannel::Opener(OpenLpt1));
}

}  // namespace tavex
