#include "console/data_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "console/fatal.h"
#include "console/file_names.h"
#include "console/number_input.h"
#include "console/printer.h"

namespace tavex {

namespace {

constexpr int kEnd = -1;  // the result of reading where the data has ended
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kCtrlZ = 0x1A;

class FileSource : public ByteSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  ~FileSource() override { ::close(fd_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::size_t Read(std::uint8_t* into, std::size_t n) override {
    for (;;) {
      const ssize_t got = ::read(fd_, into, n);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) FatalError(ReadErrorCode(errno));
    }
  }

 private:
  int fd_;
};

class BytesSource : public ByteSource {
 public:
  explicit BytesSource(std::string bytes) : bytes_(std::move(bytes)) {}
  std::size_t Read(std::uint8_t* into, std::size_t n) override {
    const std::size_t take = std::min(n, bytes_.size() - at_);
    std::memcpy(into, bytes_.data() + at_, take);
    at_ += take;
    return take;
  }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

struct FileEntry {
  int number = 0;
  std::unique_ptr<ByteSource> source;
  std::string path;
  bool more_data = true;
  std::unique_ptr<std::uint8_t[]> buffer;
  std::size_t block_size = 0;
  std::size_t count = 0;
  std::size_t position = 0;
  std::string collected;  // the line or field being read; keeps its capacity between calls
};

std::array<std::unique_ptr<FileEntry>, 256> g_files;

void CheckNumber(int number) {
  if (number < 1 || number > 255) FatalError(52);
}

FileEntry& EntryOf(int number) {
  CheckNumber(number);
  FileEntry* entry = g_files[number].get();
  if (entry == nullptr) FatalError(52);
  return *entry;
}

// One byte, or kEnd at the physical end or at the first Ctrl-Z (which stays unread).
inline int ReadByte(FileEntry& f) {
  if (!f.more_data) return kEnd;
  if (f.position == f.count) {
    f.count = std::min(f.source->Read(f.buffer.get(), f.block_size), f.block_size);
    f.position = 0;
    if (f.count == 0) {
      f.more_data = false;
      return kEnd;
    }
  }
  const std::uint8_t b = f.buffer[f.position++];
  if (b == kCtrlZ) {
    --f.position;
    f.more_data = false;
    return kEnd;
  }
  return b;
}

// Gives back the byte just read (never an end).
inline void StepBack(FileEntry& f) {
  --f.position;
}

inline void Append(std::string& out, const std::uint8_t* bytes, std::size_t n) {
  if (n > kMaxTextLength - out.size()) FatalError(5);
  out.append(reinterpret_cast<const char*>(bytes), n);
}

inline void Append(std::string& out, int byte) {
  if (out.size() >= kMaxTextLength) FatalError(5);
  out.push_back(static_cast<char>(byte));
}

// The bytes that stop a run of ordinary bytes in one reading state: NUL, LF, CR and Ctrl-Z
// (so far as the state cares), plus up to two printable ones. The scan first looks for
// any byte up to 1Ah or one of the printable stops, which is rare in data, and only then
// asks the exact table.
struct Stops {
  constexpr Stops(std::initializer_list<std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) {
      exact[b] = true;
      if (b > kCtrlZ) extra[extras++] = b;
    }
  }
  std::array<bool, 256> exact{};
  std::array<std::uint8_t, 2> extra{};
  int extras = 0;
};

constexpr Stops kLineStops{kCr, kLf, 0x00, kCtrlZ};
constexpr Stops kQuotedStops{'"', 0x00, kCtrlZ};
constexpr Stops kTextStops{',', kCr, kLf, 0x00, kCtrlZ};
constexpr Stops kNumberStops{' ', ',', kCr, kLf, 0x00, kCtrlZ};

// Among the bytes at p flagged in mask, the first that is really a stop.
inline const std::uint8_t* FirstExact(const std::uint8_t* p, std::uint64_t mask,
                                      const Stops& stops) {
  for (; mask != 0; mask &= mask - 1) {
    const std::uint8_t* at = p + __builtin_ctzll(mask);
    if (stops.exact[*at]) return at;
  }
  return nullptr;
}

inline const std::uint8_t* FindStopScalar(const std::uint8_t* p, const std::uint8_t* end,
                                          const Stops& stops) {
  while (p < end && !stops.exact[*p]) ++p;
  return p;
}

#if defined(__SSE2__)
template <int kExtras>
const std::uint8_t* FindStopSse2(const std::uint8_t* p, const std::uint8_t* end,
                                 const Stops& stops) {
  const __m128i low = _mm_set1_epi8(static_cast<char>(kCtrlZ));
  const __m128i extra0 = _mm_set1_epi8(static_cast<char>(stops.extra[0]));
  const __m128i extra1 = _mm_set1_epi8(static_cast<char>(stops.extra[1]));
  while (end - p >= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_cmpeq_epi8(_mm_min_epu8(chunk, low), chunk);
    if constexpr (kExtras >= 1) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(chunk, extra0));
    if constexpr (kExtras >= 2) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(chunk, extra1));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (mask != 0) {
      if (const std::uint8_t* at = FirstExact(p, mask, stops)) return at;
    }
    p += 16;
  }
  return FindStopScalar(p, end, stops);
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#define TAVEX_HAVE_AVX2_SCAN 1
template <int kExtras>
__attribute__((target("avx2"))) inline __m256i Avx2Candidates(const std::uint8_t* at, __m256i low,
                                                              __m256i extra0, __m256i extra1) {
  const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  __m256i hit = _mm256_cmpeq_epi8(_mm256_min_epu8(chunk, low), chunk);
  if constexpr (kExtras >= 1) hit = _mm256_or_si256(hit, _mm256_cmpeq_epi8(chunk, extra0));
  if constexpr (kExtras >= 2) hit = _mm256_or_si256(hit, _mm256_cmpeq_epi8(chunk, extra1));
  return hit;
}

template <int kExtras>
__attribute__((target("avx2"))) const std::uint8_t* FindStopAvx2(const std::uint8_t* p,
                                                                 const std::uint8_t* end,
                                                                 const Stops& stops) {
  const __m256i low = _mm256_set1_epi8(static_cast<char>(kCtrlZ));
  const __m256i extra0 = _mm256_set1_epi8(static_cast<char>(stops.extra[0]));
  const __m256i extra1 = _mm256_set1_epi8(static_cast<char>(stops.extra[1]));
  auto candidates = [&](const std::uint8_t* at) __attribute__((target("avx2"))) {
    return Avx2Candidates<kExtras>(at, low, extra0, extra1);
  };
  // Two chunks a round, so that a line of about a hundred bytes takes two rounds.
  while (end - p >= 64) {
    const __m256i first = candidates(p);
    const __m256i second = candidates(p + 32);
    if (!_mm256_testz_si256(_mm256_or_si256(first, second), _mm256_or_si256(first, second))) {
      const std::uint64_t mask =
          static_cast<std::uint32_t>(_mm256_movemask_epi8(first)) |
          (static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(second)))
           << 32);
      if (const std::uint8_t* at = FirstExact(p, mask, stops)) return at;
    }
    p += 64;
  }
  while (end - p >= 32) {
    const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(candidates(p)));
    if (mask != 0) {
      if (const std::uint8_t* at = FirstExact(p, mask, stops)) return at;
    }
    p += 32;
  }
  return FindStopSse2<kExtras>(p, end, stops);
}
#endif

#if defined(TAVEX_HAVE_AVX2_SCAN)
const bool g_avx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#endif

template <int kExtras>
inline const std::uint8_t* FindStopIn(const std::uint8_t* p, const std::uint8_t* end,
                                      const Stops& stops) {
#if defined(TAVEX_HAVE_AVX2_SCAN)
  if (g_avx2) return FindStopAvx2<kExtras>(p, end, stops);
#endif
#if defined(__SSE2__)
  return FindStopSse2<kExtras>(p, end, stops);
#else
  return FindStopScalar(p, end, stops);
#endif
}

inline const std::uint8_t* FindStop(const std::uint8_t* p, const std::uint8_t* end,
                                    const Stops& stops) {
  switch (stops.extras) {
    case 0:
      return FindStopIn<0>(p, end, stops);
    case 1:
      return FindStopIn<1>(p, end, stops);
    default:
      return FindStopIn<2>(p, end, stops);
  }
}

// Hands out at once the ordinary bytes that are left in the buffer, up to the next stop
// byte, which stays unread. Reading them one by one would append each unchanged, so the
// reading rules see no difference. Returns how many were taken.
inline std::size_t TakeRun(FileEntry& f, std::string& out, const Stops& stops) {
  if (!f.more_data || f.position == f.count) return 0;
  const std::uint8_t* begin = f.buffer.get() + f.position;
  const std::uint8_t* stop = FindStop(begin, f.buffer.get() + f.count, stops);
  const std::size_t n = static_cast<std::size_t>(stop - begin);
  Append(out, begin, n);
  f.position += n;
  return n;
}

// After a CR that ends a line or a field: one LF right after it belongs to it.
inline void ConsumeOneLf(FileEntry& f) {
  const int b = ReadByte(f);
  if (b != kLf && b != kEnd) StepBack(f);
}

inline int SkipBlanks(FileEntry& f) {
  int b;
  do {
    b = ReadByte(f);
  } while (b == ' ');
  return b;
}

// What may follow a closed quote or the blank that ends a number: more blanks, then a comma
// or a line end that belongs to this field, or the start of the next field.
void FinishField(FileEntry& f) {
  const int b = SkipBlanks(f);
  if (b == ',' || b == kEnd) return;
  if (b == kCr) {
    ConsumeOneLf(f);
    return;
  }
  StepBack(f);
}

void ReadLineInto(FileEntry& f, Text& out) {
  // Most lines lie whole in the buffer and end in CR LF, with nothing but ordinary bytes
  // before them: those are taken in one piece.
  if (f.more_data && f.position < f.count) {
    const std::uint8_t* begin = f.buffer.get() + f.position;
    const std::uint8_t* end = f.buffer.get() + f.count;
    const std::uint8_t* stop = FindStop(begin, end, kLineStops);
    const std::size_t length = static_cast<std::size_t>(stop - begin);
    if (end - stop >= 2 && stop[0] == kCr && stop[1] == kLf && length <= kMaxTextLength) {
      out.assign(reinterpret_cast<const char*>(begin), length);
      f.position += length + 2;
      return;
    }
  }
  int b = ReadByte(f);
  if (b == kEnd) FatalError(62);
  out.clear();
  bool after_lf = false;  // a CR right after an LF stays in the line
  for (;;) {
    if (b == kEnd) break;
    if (b == kCr) {
      if (!after_lf) {
        ConsumeOneLf(f);
        break;
      }
      Append(out, b);
      after_lf = false;
    } else if (b == kLf) {
      Append(out, b);
      after_lf = true;
    } else {
      if (b != 0x00) Append(out, b);  // a dropped NUL still stands between LF and CR
      after_lf = false;
    }
    if (TakeRun(f, out, kLineStops) > 0) after_lf = false;
    b = ReadByte(f);
  }
}

void ReadQuotedText(FileEntry& f, Text& out) {
  // Usually the closing quote is in the buffer with nothing special before it.
  if (f.more_data && f.position < f.count) {
    const std::uint8_t* begin = f.buffer.get() + f.position;
    const std::uint8_t* stop = FindStop(begin, f.buffer.get() + f.count, kQuotedStops);
    const std::size_t length = static_cast<std::size_t>(stop - begin);
    if (stop < f.buffer.get() + f.count && *stop == '"' && length <= kMaxTextLength) {
      out.assign(reinterpret_cast<const char*>(begin), length);
      f.position += length + 1;
      FinishField(f);
      return;
    }
  }
  out.clear();
  int b;
  for (;;) {
    TakeRun(f, out, kQuotedStops);
    b = ReadByte(f);
    if (b == kEnd || b == '"') break;
    if (b != 0x00) Append(out, b);
  }
  if (b == '"') FinishField(f);
}

// The common field: ordinary bytes in the buffer up to a comma or a CR LF.
bool ReadPlainText(FileEntry& f, int b, Text& out) {
  if (kTextStops.exact[b] || b == '\t' || f.position == 0) return false;
  const std::uint8_t* begin = f.buffer.get() + f.position - 1;  // b itself
  const std::uint8_t* end = f.buffer.get() + f.count;
  const std::uint8_t* stop = FindStop(begin + 1, end, kTextStops);
  std::size_t after;  // bytes of the field's end
  if (stop < end && *stop == ',') {
    after = 1;
  } else if (end - stop >= 2 && stop[0] == kCr && stop[1] == kLf) {
    after = 2;
  } else {
    return false;
  }
  std::size_t length = static_cast<std::size_t>(stop - begin);
  if (length > kMaxTextLength) return false;
  f.position += length - 1 + after;
  while (length > 0 && begin[length - 1] == ' ') --length;
  out.assign(reinterpret_cast<const char*>(begin), length);
  return true;
}

void ReadUnquotedText(FileEntry& f, int b, Text& out) {
  if (ReadPlainText(f, b, out)) return;
  out.clear();
  bool after_lf = false;  // LFs are dropped, and so is a CR right after them
  for (;;) {
    if (b == kEnd || b == ',') break;
    if (b == kCr) {
      if (!after_lf) {
        ConsumeOneLf(f);
        break;
      }
      after_lf = false;
    } else if (b == kLf) {
      after_lf = true;
    } else {
      if (b != 0x00) Append(out, b);  // a dropped NUL still stands between LF and CR
      after_lf = false;
    }
    if (TakeRun(f, out, kTextStops) > 0) after_lf = false;
    b = ReadByte(f);
  }

  std::size_t from = 0;
  while (from < out.size() && (out[from] == ' ' || out[from] == '\t' || out[from] == '\n')) ++from;
  if (from < out.size() && out[from] == '"') {
    const std::size_t close = out.find('"', from + 1);
    if (close != std::string::npos) out.erase(close);
    out.erase(0, from + 1);
    return;
  }
  std::size_t to = out.size();
  while (to > from && out[to - 1] == ' ') --to;
  out.erase(to);
  if (from > 0) out.erase(0, from);
}

void ReadNumberField(FileEntry& f, int b, float& destination) {
  std::string& out = f.collected;
  out.clear();
  bool after_lf = false;  // a CR right after collected LFs is dropped
  for (;;) {
    if (b == kEnd || b == ',') break;
    if (b == ' ') {
      FinishField(f);
      break;
    }
    if (b == kCr) {
      if (!after_lf) {
        ConsumeOneLf(f);
        break;
      }
      after_lf = false;
    } else if (b == kLf) {
      Append(out, b);
      after_lf = true;
    } else {
      if (b != 0x00) Append(out, b);  // a dropped NUL still stands between LF and CR
      after_lf = false;
    }
    if (TakeRun(f, out, kNumberStops) > 0) after_lf = false;
    b = ReadByte(f);
  }
  destination = ConvertNumber(out);
}

void ReadField(FileEntry& f, const FieldItem& item) {
  const int b = SkipBlanks(f);
  if (b == kEnd) FatalError(62);
  if (Text* const* text = std::get_if<Text*>(&item)) {
    if (b == '"') {
      ReadQuotedText(f, **text);
    } else {
      ReadUnquotedText(f, b, **text);
    }
  } else {
    ReadNumberField(f, b, *std::get<float*>(item));
  }
}

void AddEntry(int number, std::unique_ptr<ByteSource> source, std::string path,
              std::size_t block_size) {
  auto entry = std::make_unique<FileEntry>();
  entry->number = number;
  entry->source = std::move(source);
  entry->path = std::move(path);
  entry->block_size = std::max<std::size_t>(block_size, 1);
  entry->buffer = std::make_unique<std::uint8_t[]>(entry->block_size);
  g_files[number] = std::move(entry);
}

std::unique_ptr<ByteSource> OpenForReading(const std::string& path) {
  // Non-blocking only while opening, so that a FIFO without a writer cannot hang the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) FatalError(OpenErrorCode(errno));
  auto source = std::make_unique<FileSource>(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) FatalError(OpenErrorCode(errno));
  if (S_ISDIR(st.st_mode)) FatalError(75);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return source;
}

}  // namespace

void OpenInputFile(const Text& name, int number) {
  CheckFileName(name);
  CheckNumber(number);
  if (g_files[number] != nullptr) FatalError(55);
  try {
    const std::string path = ResolveFileName(name);
    auto source = OpenForReading(path);
    AddEntry(number, std::move(source), path, kFileBlockSize);
  } catch (const std::bad_alloc&) {
    FatalError(7);
  }
}

bool EndOfFile(int number) {
  FileEntry& f = EntryOf(number);
  if (ReadByte(f) == kEnd) return true;
  StepBack(f);
  return false;
}

void ReadFileLine(int number, Text& destination) {
  FileEntry& f = EntryOf(number);
  try {
    ReadLineInto(f, destination);
  } catch (const std::bad_alloc&) {
    FatalError(14);
  }
}

void ReadFields(int number, std::initializer_list<FieldItem> items) {
  FileEntry& f = EntryOf(number);
  try {
    for (const FieldItem& item : items) ReadField(f, item);
  } catch (const std::bad_alloc&) {
    FatalError(14);
  }
}

void CloseFile(int number) {
  CheckNumber(number);
  g_files[number].reset();
}

void CloseAllFiles() {
  for (auto& entry : g_files) entry.reset();
  ClosePrinterChannel();
}

void OpenInputSource(std::unique_ptr<ByteSource> source, int number, std::size_t block_size) {
  CheckNumber(number);
  if (g_files[number] != nullptr) FatalError(55);
  try {
    AddEntry(number, std::move(source), "", block_size);
  } catch (const std::bad_alloc&) {
    FatalError(7);
  }
}

std::unique_ptr<ByteSource> MemorySource(std::string bytes) {
  return std::make_unique<BytesSource>(std::move(bytes));
}

}  // namespace tavex
