#include "console/data_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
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
#include "console/files/file_names.h"
#include "console/files/number_input.h"
#include "console/files/record_prefilter.h"
#include "console/printer.h"

namespace tavex {

namespace {

constexpr int kEnd = -1;  // the result of reading where the data has ended
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kCtrlZ = 0x1A;
// Room behind the buffer's data for the scans, which load whole chunks.
constexpr std::size_t kScanSlack = 128;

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

constexpr std::size_t kNoWindow = ~std::size_t{0};

// Where in the 128 buffer bytes from start a plain text field may end: a comma or any byte
// up to 1Ah (CR among them), one bit a byte (bit i for byte start + i). Bits for bytes past
// the buffer's count mean nothing.
struct FieldWindow {
  std::size_t start = kNoWindow;  // kNoWindow: to be scanned
  std::uint64_t ends[2] = {0, 0};
};

struct FileEntry {
  std::unique_ptr<ByteSource> source;
  bool more_data = true;
  std::unique_ptr<std::uint8_t[]> buffer;
  std::size_t block_size = 0;
  std::size_t count = 0;
  std::size_t position = 0;
  std::string collected;  // the line or field being read; keeps its capacity between calls
  FieldWindow window;
  std::uint8_t before_buffer = kLf;  // the byte read last before the buffer's first (at the
                                     // start: as if a line had just ended)
};

std::array<std::unique_ptr<FileEntry>, 256> g_files;

#if defined(__x86_64__) && defined(__GNUC__)
#define TAVEX_HAVE_AVX2 1
// TAVEX_PLAIN_SCAN in the environment keeps to the plain scans, so that tests can check
// them on a processor that has AVX2.
const bool g_avx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("popcnt") != 0 &&
         std::getenv("TAVEX_PLAIN_SCAN") == nullptr;
}();
#endif

void CheckNumber(int number) {
  if (number < 1 || number > 255) FatalError(52);
}

FileEntry& EntryOf(int number) {
  CheckNumber(number);
  FileEntry* entry = g_files[number].get();
  if (entry == nullptr) FatalError(52);
  return *entry;
}

// Fills the used-up buffer with one read; false at the physical end, which ends the data.
inline bool Refill(FileEntry& f) {
  f.window.start = kNoWindow;
  if (f.count > 0) f.before_buffer = f.buffer[f.count - 1];
  f.count = std::min(f.source->Read(f.buffer.get(), f.block_size), f.block_size);
  f.position = 0;
  if (f.count == 0) f.more_data = false;
  return f.more_data;
}

// One byte, or kEnd at the physical end or at the first Ctrl-Z (which stays unread).
inline int ReadByte(FileEntry& f) {
  if (!f.more_data) return kEnd;
  if (f.position == f.count && !Refill(f)) return kEnd;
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

// Replaces what the destination holds with n bytes of the buffer (n within the Text limit).
// Clearing first keeps the destination's storage, which the next record's field usually fits.
inline void Store(std::string& out, const std::uint8_t* bytes, std::size_t n) {
  out.clear();
  out.append(reinterpret_cast<const char*>(bytes), n);
}

inline void Append(std::string& out, int byte) {
  if (out.size() >= kMaxTextLength) FatalError(5);
  out.push_back(static_cast<char>(byte));
}

// The bytes that stop a run of ordinary bytes in one reading state: NUL, LF, CR and Ctrl-Z
// (so far as the state cares) and the state's own separators. Each chunk is compared with
// every stop at once, so a hit is always a real stop and needs no second look.
template <std::uint8_t... kBytes>
struct StopSet {
  static constexpr bool Has(int b) { return ((b == kBytes) || ...); }
#if defined(__SSE2__)
  static unsigned Mask(const std::uint8_t* at) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i hit = _mm_setzero_si128();
    ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(chunk, _mm_set1_epi8(static_cast<char>(kBytes))))),
     ...);
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
  }
#endif
#if defined(TAVEX_HAVE_AVX2)
  __attribute__((target("avx2"))) static std::uint64_t Mask64(const std::uint8_t* at) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
    __m256i hit_low = _mm256_setzero_si256();
    __m256i hit_high = _mm256_setzero_si256();
    ((hit_low = _mm256_or_si256(
          hit_low, _mm256_cmpeq_epi8(low, _mm256_set1_epi8(static_cast<char>(kBytes))))),
     ...);
    ((hit_high = _mm256_or_si256(
          hit_high, _mm256_cmpeq_epi8(high, _mm256_set1_epi8(static_cast<char>(kBytes))))),
     ...);
    return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(hit_low))} |
           std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(hit_high))} << 32;
  }
#endif
};

using LineStops = StopSet<kCr, kLf, 0x00, kCtrlZ>;
using QuotedStops = StopSet<'"', 0x00, kCtrlZ>;
using TextStops = StopSet<',', kCr, kLf, 0x00, kCtrlZ>;
using NumberStops = StopSet<' ', ',', kCr, kLf, 0x00, kCtrlZ>;

// The first stop in [p, end), or end. The scan loads whole chunks, up to 63 bytes past end
// (see kScanSlack); what lies there is never taken.
template <class Stops>
inline const std::uint8_t* FindStop(const std::uint8_t* p, const std::uint8_t* end) {
#if defined(__SSE2__)
  for (; p < end; p += 32) {
    const unsigned mask = Stops::Mask(p) | (Stops::Mask(p + 16) << 16);
    if (mask != 0) {
      const std::uint8_t* at = p + __builtin_ctz(mask);
      return at < end ? at : end;
    }
  }
  return end;
#else
  while (p < end && !Stops::Has(*p)) ++p;
  return p;
#endif
}

#if defined(TAVEX_HAVE_AVX2)
template <class Stops>
__attribute__((target("avx2"))) const std::uint8_t* FindStopAvx2(const std::uint8_t* p,
                                                                 const std::uint8_t* end) {
  for (; p < end; p += 64) {
    if (const std::uint64_t mask = Stops::Mask64(p); mask != 0) {
      const std::uint8_t* at = p + __builtin_ctzll(mask);
      return at < end ? at : end;
    }
  }
  return end;
}
#endif

// The same for runs that are usually long (whole lines): wider chunks where the processor
// has them, at the price of a call.
template <class Stops>
inline const std::uint8_t* FindLongStop(const std::uint8_t* p, const std::uint8_t* end) {
#if defined(TAVEX_HAVE_AVX2)
  if (g_avx2) return FindStopAvx2<Stops>(p, end);
#endif
  return FindStop<Stops>(p, end);
}

// Hands out at once the ordinary bytes that are left in the buffer, up to the next stop
// byte, which stays unread. Reading them one by one would append each unchanged, so the
// reading rules see no difference. Returns how many were taken.
template <class Stops>
inline std::size_t TakeRun(FileEntry& f, std::string& out) {
  if (!f.more_data || f.position == f.count) return 0;
  const std::uint8_t* begin = f.buffer.get() + f.position;
  const std::uint8_t* stop = FindStop<Stops>(begin, f.buffer.get() + f.count);
  const std::size_t n = static_cast<std::size_t>(stop - begin);
  Append(out, begin, n);
  f.position += n;
  return n;
}

// After a CR that ends a line or a field: one LF right after it belongs to it.
inline void ConsumeOneLf(FileEntry& f) {
  if (f.more_data && f.position < f.count && f.buffer[f.position] == kLf) {
    ++f.position;
    return;
  }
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
  // Most lines lie whole in the buffer and end in a CR with nothing but ordinary bytes
  // before it: those are taken in one piece. The line is stored before its LF is looked
  // for, since that may refill the buffer.
  if (f.more_data && f.position < f.count) {
    const std::uint8_t* begin = f.buffer.get() + f.position;
    const std::uint8_t* end = f.buffer.get() + f.count;
    const std::uint8_t* stop = FindLongStop<LineStops>(begin, end);
    const std::size_t length = static_cast<std::size_t>(stop - begin);
    if (stop < end && *stop == kCr && length <= kMaxTextLength) {
      Store(out, begin, length);
      f.position += length + 1;
      ConsumeOneLf(f);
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
    if (TakeRun<LineStops>(f, out) > 0) after_lf = false;
    b = ReadByte(f);
  }
}

void ReadQuotedText(FileEntry& f, Text& out) {
  // Usually the closing quote is in the buffer with nothing special before it.
  if (f.more_data && f.position < f.count) {
    const std::uint8_t* begin = f.buffer.get() + f.position;
    const std::uint8_t* stop = FindStop<QuotedStops>(begin, f.buffer.get() + f.count);
    const std::size_t length = static_cast<std::size_t>(stop - begin);
    if (stop < f.buffer.get() + f.count && *stop == '"' && length <= kMaxTextLength) {
      Store(out, begin, length);
      f.position += length + 1;
      if (f.position < f.count && f.buffer[f.position] == ',') {
        ++f.position;  // the usual separator
      } else {
        FinishField(f);
      }
      return;
    }
  }
  out.clear();
  int b;
  for (;;) {
    TakeRun<QuotedStops>(f, out);
    b = ReadByte(f);
    if (b == kEnd || b == '"') break;
    if (b != 0x00) Append(out, b);
  }
  if (b == '"') FinishField(f);
}

// The common field: ordinary bytes in the buffer up to a comma or a CR. It starts with
// neither blank nor TAB, so only its trailing blanks go. Stored before the LF after a CR is
// looked for, since that may refill the buffer.
bool ReadPlainText(FileEntry& f, int b, Text& out) {
  if (TextStops::Has(b) || b == '\t' || f.position == 0) return false;
  const std::uint8_t* begin = f.buffer.get() + f.position - 1;  // b itself
  const std::uint8_t* end = f.buffer.get() + f.count;
  const std::uint8_t* stop = FindStop<TextStops>(begin + 1, end);
  if (stop == end || (*stop != ',' && *stop != kCr)) return false;
  const std::size_t length = static_cast<std::size_t>(stop - begin);
  if (length > kMaxTextLength) return false;
  std::size_t kept = length;
  while (kept > 0 && begin[kept - 1] == ' ') --kept;
  Store(out, begin, kept);
  f.position += length;  // past the comma or the CR
  if (*stop == kCr) ConsumeOneLf(f);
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
    if (TakeRun<TextStops>(f, out) > 0) after_lf = false;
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
    if (TakeRun<NumberStops>(f, out) > 0) after_lf = false;
    b = ReadByte(f);
  }
  destination = ConvertNumber(out);
}

// Where a field may start that ReadTextFast takes whole: not a blank, quote, comma or TAB,
// nor any other byte up to 1Ah.
constexpr std::array<bool, 256> kPlainStart = [] {
  std::array<bool, 256> table{};
  for (int b = kCtrlZ + 1; b < 256; ++b) table[b] = b != ' ' && b != '"' && b != ',';
  return table;
}();

void ScanWindowPlain(FieldWindow& w, const std::uint8_t* p) {
  for (int word = 0; word < 2; ++word) {
    std::uint64_t bits = 0;
#if defined(__SSE2__)
    for (int i = 0; i < 4; ++i) {
      const __m128i chunk =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 64 * word + 16 * i));
      const __m128i low =
          _mm_cmpeq_epi8(_mm_min_epu8(chunk, _mm_set1_epi8(static_cast<char>(kCtrlZ))), chunk);
      const __m128i hit = _mm_or_si128(low, _mm_cmpeq_epi8(chunk, _mm_set1_epi8(',')));
      bits |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(hit))} << (16 * i);
    }
#else
    for (int i = 0; i < 64; ++i) {
      const std::uint8_t b = p[64 * word + i];
      if (b <= kCtrlZ || b == ',') bits |= std::uint64_t{1} << i;
    }
#endif
    w.ends[word] = bits;
  }
}

#if defined(TAVEX_HAVE_AVX2)
__attribute__((target("avx2"))) void ScanWindowAvx2(FieldWindow& w, const std::uint8_t* p) {
  const __m256i z = _mm256_set1_epi8(static_cast<char>(kCtrlZ));
  const __m256i comma = _mm256_set1_epi8(',');
  auto ends = [&](const std::uint8_t* at) __attribute__((target("avx2"))) {
    const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i hit = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(chunk, z), chunk),
                                        _mm256_cmpeq_epi8(chunk, comma));
    return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(hit))};
  };
  w.ends[0] = ends(p) | ends(p + 32) << 32;
  w.ends[1] = ends(p + 64) | ends(p + 96) << 32;
}
#endif

// Makes the window start at the position (which is inside the buffer).
inline void ScanWindow(FileEntry& f) {
  const std::uint8_t* p = f.buffer.get() + f.position;  // the slack covers all 128 bytes
#if defined(TAVEX_HAVE_AVX2)
  if (g_avx2) {
    ScanWindowAvx2(f.window, p);
  } else {
    ScanWindowPlain(f.window, p);
  }
#else
  ScanWindowPlain(f.window, p);
#endif
  f.window.start = f.position;
}

// The first end in the window at or after bit `at` (at most 64), or 128 when there is none.
inline unsigned NextEnd(const FieldWindow& w, unsigned at) {
  const std::uint64_t first = at < 64 ? w.ends[0] >> at : 0;
  if (first != 0) return at + static_cast<unsigned>(__builtin_ctzll(first));
  if (w.ends[1] != 0) return 64 + static_cast<unsigned>(__builtin_ctzll(w.ends[1]));
  return 128;
}

// The usual text field in one piece: in the buffer, after any blanks, a quoted field, an
// empty one, or up to 64 ordinary bytes up to a comma or a CR. False when anything else
// comes first (a TAB, an LF, a NUL, the buffer's end, a long field ...); the byte rules then
// read the field from where this left off, which is never inside it.
inline bool ReadTextFast(FileEntry& f, Text& out) {
  if (!f.more_data) return false;
  const std::uint8_t* const buffer = f.buffer.get();
  std::size_t pos = f.position;
  while (pos < f.count && buffer[pos] == ' ') ++pos;
  f.position = pos;
  if (pos == f.count) return false;
  const std::uint8_t first = buffer[pos];
  if (first == ',') {
    out.clear();
    f.position = pos + 1;
    return true;
  }
  if (first == '"') {
    f.position = pos + 1;
    ReadQuotedText(f, out);
    return true;
  }
  if (!kPlainStart[first]) return false;
  // A window that starts at most 63 bytes back holds the end of any field of up to 64 bytes.
  FieldWindow& w = f.window;
  if (pos < w.start || pos - w.start >= 64) ScanWindow(f);
  const unsigned at = static_cast<unsigned>(pos - w.start);
  const unsigned end_at = NextEnd(w, at + 1);
  if (end_at == 128) return false;
  const std::size_t stop = w.start + end_at;
  if (stop >= f.count) return false;
  const bool at_cr = buffer[stop] == kCr;
  if (!at_cr && buffer[stop] != ',') return false;
  std::size_t kept = stop - pos;
  while (buffer[pos + kept - 1] == ' ') --kept;  // the first byte is no blank
  Store(out, buffer + pos, kept);
  f.position = stop + 1;
  if (at_cr) ConsumeOneLf(f);
  return true;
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

// Counting lines without storing them: the state of ReadLineInto carried from byte to byte
// and from one line to the next.
struct LineCount {
  std::int64_t ended = 0;  // lines ended by a CR
  std::size_t length = 0;  // bytes stored so far of the line not yet ended
  bool open = false;       // a line has begun and not yet ended
  bool after_lf = false;   // the last byte was an LF kept in the line
  bool after_end = false;  // the last byte was a CR that ended a line: an LF now belongs to it
  std::int64_t Lines() const { return ended + (open ? 1 : 0); }
};

// One byte other than Ctrl-Z, as ReadLineInto takes it.
inline void CountByte(LineCount& c, std::uint8_t b) {
  if (c.after_end) {
    c.after_end = false;
    if (b == kLf) return;
  }
  c.open = true;
  if (b == kCr && !c.after_lf) {
    ++c.ended;
    c.length = 0;
    c.open = false;
    c.after_end = true;
    return;
  }
  c.after_lf = b == kLf;
  if (b != 0x00) {
    if (c.length >= kMaxTextLength) FatalError(5);
    ++c.length;
  }
}

// A chunk of 64 bytes without NUL or Ctrl-Z, given as bit masks (bit i for byte i) of its
// CRs and its LFs, and the number of its CRs. Counts it in one step when every CR in it
// ends a line and every LF is the one after such a CR, which is how nearly all of a CR LF
// file looks; false leaves the chunk to CountBytes.
[[gnu::always_inline]] inline bool CountRegularChunk(LineCount& c, std::uint64_t cr,
                                                     std::uint64_t lf, int crs) {
  // Near the Text limit the bytes go one by one, which fails at the exact byte.
  if (c.length + 64 > kMaxTextLength) return false;
  if (c.after_lf && (cr & 1) != 0) return false;  // that CR stays in the line
  const std::uint64_t after_cr = (cr << 1) | (c.after_end ? 1 : 0);
  if ((lf & ~after_cr) != 0) return false;  // an LF kept in a line
  if (cr == 0) {
    // Only the first byte can be an LF here, the one of a CR just before the chunk.
    c.length += 64 - static_cast<std::size_t>(lf & 1);
    c.open = true;
  } else {
    const unsigned last = 63 - static_cast<unsigned>(__builtin_clzll(cr));
    c.ended += crs;
    c.length = 63 - last - static_cast<std::size_t>((lf >> last >> 1) & 1);
    c.open = c.length > 0;
  }
  c.after_lf = false;
  c.after_end = (cr >> 63) != 0;
  return true;
}

// False when a Ctrl-Z ends the data; the position is then on it, as ReadByte leaves it.
[[gnu::always_inline]] inline bool CountBytes(FileEntry& f, LineCount& c, const std::uint8_t* p,
                                              std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] == kCtrlZ) {
      f.position = static_cast<std::size_t>(p + i - f.buffer.get());
      f.more_data = false;
      return false;
    }
    CountByte(c, p[i]);
  }
  return true;
}

// Counts the lines of the bytes left in the buffer; false when a Ctrl-Z has ended the data.
bool CountBufferedPlain(FileEntry& f, LineCount& io) {
  LineCount c = io;  // in registers for the loop
  const std::uint8_t* p = f.buffer.get() + f.position;
  const std::uint8_t* const end = f.buffer.get() + f.count;
#if defined(__SSE2__)
  const __m128i cr_byte = _mm_set1_epi8(static_cast<char>(kCr));
  const __m128i lf_byte = _mm_set1_epi8(static_cast<char>(kLf));
  const __m128i z_byte = _mm_set1_epi8(static_cast<char>(kCtrlZ));
  const __m128i zero = _mm_setzero_si128();
  for (; end - p >= 64; p += 64) {
    std::uint64_t cr = 0, lf = 0;
    __m128i special = zero, crs = zero;
    for (int i = 0; i < 4; ++i) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
      const __m128i is_cr = _mm_cmpeq_epi8(chunk, cr_byte);
      crs = _mm_sub_epi8(crs, is_cr);
      cr |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(is_cr))} << (16 * i);
      lf |= std::uint64_t{static_cast<std::uint16_t>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lf_byte)))}
            << (16 * i);
      special = _mm_or_si128(
          special, _mm_or_si128(_mm_cmpeq_epi8(chunk, zero), _mm_cmpeq_epi8(chunk, z_byte)));
    }
    const __m128i sums = _mm_sad_epu8(crs, zero);
    const int cr_count = _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
    if (_mm_movemask_epi8(special) == 0 && CountRegularChunk(c, cr, lf, cr_count)) continue;
    if (!CountBytes(f, c, p, 64)) {
      io = c;
      return false;
    }
  }
#endif
  const bool more = CountBytes(f, c, p, static_cast<std::size_t>(end - p));
  if (more) f.position = f.count;
  io = c;
  return more;
}

#if defined(TAVEX_HAVE_AVX2)
__attribute__((target("avx2,popcnt"))) bool CountBufferedAvx2(FileEntry& f, LineCount& io) {
  LineCount c = io;  // in registers for the loop
  const std::uint8_t* p = f.buffer.get() + f.position;
  const std::uint8_t* const end = f.buffer.get() + f.count;
  const __m256i cr_byte = _mm256_set1_epi8(static_cast<char>(kCr));
  const __m256i lf_byte = _mm256_set1_epi8(static_cast<char>(kLf));
  const __m256i z_byte = _mm256_set1_epi8(static_cast<char>(kCtrlZ));
  const __m256i zero = _mm256_setzero_si256();
  for (; end - p >= 64; p += 64) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const std::uint64_t cr =
        std::uint64_t{
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, cr_byte)))} |
        std::uint64_t{
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, cr_byte)))}
            << 32;
    const std::uint64_t lf =
        std::uint64_t{
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, lf_byte)))} |
        std::uint64_t{
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, lf_byte)))}
            << 32;
    const __m256i special = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(low, zero), _mm256_cmpeq_epi8(low, z_byte)),
        _mm256_or_si256(_mm256_cmpeq_epi8(high, zero), _mm256_cmpeq_epi8(high, z_byte)));
    if (_mm256_testz_si256(special, special) &&
        CountRegularChunk(c, cr, lf, __builtin_popcountll(cr))) {
      continue;
    }
    if (!CountBytes(f, c, p, 64)) {
      io = c;
      return false;
    }
  }
  const bool more = CountBytes(f, c, p, static_cast<std::size_t>(end - p));
  if (more) f.position = f.count;
  io = c;
  return more;
}

#endif

bool CountBuffered(FileEntry& f, LineCount& c) {
#if defined(TAVEX_HAVE_AVX2)
  if (g_avx2) return CountBufferedAvx2(f, c);
#endif
  return CountBufferedPlain(f, c);
}

std::int64_t SkipLines(FileEntry& f) {
  LineCount c;
  while (f.more_data) {
    if (f.position == f.count && !Refill(f)) break;
    if (!CountBuffered(f, c)) break;
  }
  return c.Lines();
}

// A record of text fields whose last byte read is an LF ended at a line end: a field takes
// an LF only as the one after its closing CR. The next record then starts a line.
inline bool AtLineStart(const FileEntry& f) {
  return (f.position > 0 ? f.buffer[f.position - 1] : f.before_buffer) == kLf;
}

// Moves the unread bytes to the front of the buffer and fills the rest with one read;
// false when there is no room for more or nothing more came.
bool ReadOn(FileEntry& f) {
  const std::size_t left = f.count - f.position;
  if (left > f.block_size / 2 || f.position == 0) return false;
  f.before_buffer = f.buffer[f.position - 1];
  std::memmove(f.buffer.get(), f.buffer.get() + f.position, left);
  f.position = 0;
  f.count = left;
  f.window.start = kNoWindow;
  const std::size_t got =
      std::min(f.source->Read(f.buffer.get() + left, f.block_size - left), f.block_size - left);
  f.count += got;
  return got > 0;
}

std::int64_t SkipRecords(FileEntry& f, std::int64_t limit, const RecordQuery& query) {
  std::int64_t skipped = 0;
  while (skipped < limit && f.more_data && AtLineStart(f)) {
    if (f.position == f.count && !Refill(f)) break;
    const ProvenRun run = ProveUnmatchedRecords(f.buffer.get() + f.position,
                                                f.buffer.get() + f.count, limit - skipped, query);
    f.position += run.bytes;
    skipped += run.records;
    if (!run.ran_out || !ReadOn(f)) break;
  }
  return skipped;
}

void AddEntry(int number, std::unique_ptr<ByteSource> source, std::size_t block_size) {
  auto entry = std::make_unique<FileEntry>();
  entry->source = std::move(source);
  entry->block_size = std::max<std::size_t>(block_size, 1);
  entry->buffer = std::make_unique<std::uint8_t[]>(entry->block_size + kScanSlack);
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
    AddEntry(number, OpenForReading(ResolveFileName(name)), kFileBlockSize);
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

std::int64_t SkipFileLines(int number) {
  return SkipLines(EntryOf(number));
}

void ReadFields(int number, std::initializer_list<FieldItem> items) {
  FileEntry& f = EntryOf(number);
  try {
    for (const FieldItem& item : items) {
      Text* const* text = std::get_if<Text*>(&item);
      if (text == nullptr || !ReadTextFast(f, **text)) ReadField(f, item);
    }
  } catch (const std::bad_alloc&) {
    FatalError(14);
  }
}

std::int64_t SkipUnmatchedRecords(int number, std::int64_t limit, int field, const Text& text) {
  FileEntry& f = EntryOf(number);
  return SkipRecords(f, limit, RecordQuery{field, text});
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
    AddEntry(number, std::move(source), block_size);
  } catch (const std::bad_alloc&) {
    FatalError(7);
  }
}

std::unique_ptr<ByteSource> MemorySource(std::string bytes) {
  return std::make_unique<BytesSource>(std::move(bytes));
}

}  // namespace tavex
