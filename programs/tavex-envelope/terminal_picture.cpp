#include "programs/tavex-envelope/terminal_picture.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "console/base/whole_files.h"

namespace tavex {

namespace {

constexpr int kGreyLevels = 16;
constexpr std::size_t kKittyChunk = 4096;

std::string Base64(const std::string& bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    unsigned value = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      value = value << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      out += k <= n ? kDigits[(value >> (18 - 6 * k)) & 63] : '=';
    }
  }
  return out;
}

int Level(unsigned char grey) {
  return (grey * (kGreyLevels - 1) + 127) / 255;
}

// One colour's pixels of a band of six rows as sixel characters, runs of four or more counted.
void AppendBandRow(std::string& out, const GreyImage& image, int top, int level) {
  char run = 0;
  int count = 0;
  auto flush = [&] {
    if (count >= 4) {
      out.append("!").append(std::to_string(count)).append(1, run);
    } else {
      out.append(static_cast<std::size_t>(count), run);
    }
  };
  for (int x = 0; x < image.width; ++x) {
    int bits = 0;
    for (int r = 0; r < 6 && top + r < image.height; ++r) {
      const std::size_t at = static_cast<std::size_t>(top + r) * image.width + x;
      if (Level(image.grey[at]) == level) bits |= 1 << r;
    }
    const char c = static_cast<char>(63 + bits);
    if (c == run) {
      ++count;
      continue;
    }
    if (count > 0) flush();
    run = c;
    count = 1;
  }
  if (count > 0) flush();
}

}  // namespace

std::string PictureQuery() {
  return "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[c";
}

std::optional<PictureProtocol> ProtocolOfReplies(std::string_view replies) {
  // ESC [ ? attributes c
  const auto da = replies.find("\x1b[?");
  if (da == std::string_view::npos) return std::nullopt;
  const auto end = replies.find('c', da);
  if (end == std::string_view::npos) return std::nullopt;
  if (replies.substr(0, da).find("\x1b_Gi=31;OK") != std::string_view::npos) {
    return PictureProtocol::kKitty;
  }
  const std::string_view attributes = replies.substr(da + 3, end - da - 3);
  std::size_t from = 0;
  while (from <= attributes.size()) {
    const auto semi = std::min(attributes.find(';', from), attributes.size());
    if (attributes.substr(from, semi - from) == "4") return PictureProtocol::kSixel;
    from = semi + 1;
  }
  return PictureProtocol::kNone;
}

std::string KittyPicture(const std::string& png) {
  const std::string data = Base64(png);
  std::string out;
  for (std::size_t i = 0; i < data.size() || i == 0; i += kKittyChunk) {
    const bool last = i + kKittyChunk >= data.size();
    out += i == 0 ? "\x1b_Ga=T,f=100," : "\x1b_G";
    out += last ? "m=0;" : "m=1;";
    out += data.substr(i, kKittyChunk);
    out += "\x1b\\";
  }
  return out + "\r\n";
}

std::string SixelPicture(const GreyImage& image) {
  // P2 = 1: pixels of no colour keep the background; every pixel has one here.
  std::string out = "\x1bP0;1;0q\"1;1;";
  out.append(std::to_string(image.width)).append(";").append(std::to_string(image.height));
  for (int level = 0; level < kGreyLevels; ++level) {
    const std::string percent = std::to_string(level * 100 / (kGreyLevels - 1));
    out.append("#").append(std::to_string(level)).append(";2;").append(percent);
    out.append(";").append(percent).append(";").append(percent);
  }
  for (int top = 0; top < image.height; top += 6) {
    bool used[kGreyLevels] = {};
    for (int r = 0; r < 6 && top + r < image.height; ++r) {
      for (int x = 0; x < image.width; ++x) {
        used[Level(image.grey[static_cast<std::size_t>(top + r) * image.width + x])] = true;
      }
    }
    for (int level = 0; level < kGreyLevels; ++level) {
      if (!used[level]) continue;
      out.append("#").append(std::to_string(level));
      AppendBandRow(out, image, top, level);
      out += '$';
    }
    out += '-';
  }
  return out + "\x1b\\\r\n";
}

PictureProtocol ShowPicture(int in, int out, const std::string& png, const GreyImage& image,
                            std::chrono::milliseconds timeout) {
  termios saved{};
  const bool terminal = tcgetattr(in, &saved) == 0;
  if (terminal) {
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(in, TCSANOW, &raw);
  }
  WriteAll(out, PictureQuery());
  std::string replies;
  std::optional<PictureProtocol> protocol;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!protocol) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) break;
    pollfd p{in, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[256];
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n <= 0) break;
    replies.append(buffer, static_cast<std::size_t>(n));
    protocol = ProtocolOfReplies(replies);
  }
  if (terminal) tcsetattr(in, TCSANOW, &saved);
  const PictureProtocol chosen = protocol.value_or(PictureProtocol::kNone);
  if (chosen == PictureProtocol::kKitty) WriteAll(out, KittyPicture(png));
  if (chosen == PictureProtocol::kSixel) WriteAll(out, SixelPicture(image));
  return chosen;
}

}  // namespace tavex
