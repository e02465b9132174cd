#include "console/files/record_prefilter.h"

#include <algorithm>

#include "console/base/text.h"
#include "console/files/scan_kernels.h"

namespace tavex {

namespace {

constexpr int kFields = 5;
constexpr std::size_t kChunksPerScan = 4;  // 256 bytes a step

TextStart StartOf(std::string_view text) {
  auto letter = [](std::uint8_t b) { return (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; };
  TextStart start;
  start.first = static_cast<std::uint8_t>(text[0]);
  start.second = static_cast<std::uint8_t>(text.size() > 1 ? text[1] : text[0]);
  start.first_letter = letter(start.first);
  start.second_letter = letter(start.second);
  start.one_byte = text.size() == 1;
  return start;
}

// Whether the field of a proven line [begin, end) (its CR LF left out) holds the text. In
// such a line a quoted field is closed right before its comma or CR, and an unquoted one
// holds no quote. Blanks or a TAB at the start of a field need no proof of their own: before
// a quote they leave that quote mid-field, and an unquoted value only loses them, so its
// bytes here hold whatever the value holds.
bool FieldHolds(const std::uint8_t* begin, const std::uint8_t* end, const RecordQuery& query) {
  const std::uint8_t* at = begin;
  for (int field = 0;; ++field) {
    const std::uint8_t* value = at;
    const std::uint8_t* value_end;
    if (*at == '"') {
      value = at + 1;
      value_end = std::find(value, end, '"');
      at = value_end + 1;
    } else {
      value_end = std::find(at, end, ',');
      at = value_end;
      while (value_end > value && value_end[-1] == ' ') --value_end;
    }
    if (field == query.field) {
      return HoldsUpperCased(std::string_view(reinterpret_cast<const char*>(value),
                                              static_cast<std::size_t>(value_end - value)),
                             query.text);
    }
    ++at;  // the comma
  }
}

inline std::uint64_t BitsFrom(unsigned bit) {
  return bit >= 64 ? 0 : ~std::uint64_t{0} << bit;
}

[[gnu::always_inline]] inline ProvenRun Prove(const std::uint8_t* p, const std::uint8_t* end,
                                              std::int64_t limit, const RecordQuery& query) {
  ProvenRun run;
  if (limit <= 0 || query.text.empty() || p >= end || query.field < 0 || query.field >= kFields) {
    return run;
  }
  const TextStart start = StartOf(query.text);
  RecordChunk chunks[kChunksPerScan];
  RecordScanCarry scan_carry;
  // What each chunk hands the next: the bits that its shifted masks push out at the top.
  std::uint64_t carry_start = 1;  // a field starts at p
  std::uint64_t carry_cr = 0, carry_close = 0;
  // The line being proven.
  std::size_t line_begin = 0;
  int commas = 0;
  bool candidate = false;  // the text's first bytes stand in the field

  for (const std::uint8_t* at = p; at < end;) {
    const std::size_t n =
        std::min<std::size_t>(kChunksPerScan, (static_cast<std::size_t>(end - at) + 63) / 64);
    ScanRecordChunks(at, n, start, scan_carry, chunks);
    for (std::size_t k = 0; k < n; ++k, at += 64) {
      const RecordChunk& c = chunks[k];
      const std::size_t base = static_cast<std::size_t>(at - p);
      const std::size_t valid = std::min<std::size_t>(64, static_cast<std::size_t>(end - at));
      const std::uint64_t in_data =
          valid == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << valid) - 1;

      const std::uint64_t separators = c.comma & ~c.inside;
      const std::uint64_t starts = ((separators | c.lf) << 1) | carry_start;
      const std::uint64_t after_cr = (c.cr << 1) | carry_cr;
      const std::uint64_t closing = c.quote & ~c.inside;
      const std::uint64_t after_close = (closing << 1) | carry_close;
      // Each term is a byte that would make the reader do more than split plain fields.
      const std::uint64_t bad = (c.special                             // NUL or 1Ah
                                 | (c.lf & ~after_cr)                  // an LF kept in a line
                                 | (after_cr & ~c.lf)                  // a CR without its LF
                                 | (c.cr & c.inside)                   // a line end inside quotes
                                 | (c.quote & c.inside & ~starts)      // a quote opening mid-field
                                 | (after_close & ~(c.comma | c.cr)))  // more after a closing quote
                                & in_data;
      const std::uint64_t found = c.found & in_data;
      carry_start = (separators | c.lf) >> 63;
      carry_cr = c.cr >> 63;
      carry_close = closing >> 63;

      std::uint64_t line_ends = c.lf & in_data;
      unsigned from = 0;  // where the part of the chunk that belongs to the line begins
      while (from < 64) {
        const std::uint64_t lowest = line_ends & (~line_ends + 1);
        const std::uint64_t part = (lowest != 0 ? lowest | (lowest - 1) : in_data) & BitsFrom(from);
        if ((bad & part) != 0) return run;
        const std::uint64_t part_separators = separators & part;
        if (!candidate) {
          for (std::uint64_t m = found & part; m != 0; m &= m - 1) {
            const std::uint64_t below = (m & (~m + 1)) - 1;
            if (commas + __builtin_popcountll(part_separators & below) == query.field) {
              candidate = true;
              break;
            }
          }
        }
        commas += __builtin_popcountll(part_separators);
        if (lowest == 0) break;  // the line goes on in the next chunk
        const unsigned lf_bit = static_cast<unsigned>(__builtin_ctzll(lowest));
        const std::size_t line_end = base + lf_bit + 1;
        const std::size_t text_end = line_end - 2;  // at its CR
        if (commas != kFields - 1 || text_end - line_begin > kMaxTextLength) return run;
        if (candidate && FieldHolds(p + line_begin, p + text_end, query)) return run;
        ++run.records;
        run.bytes = line_end;
        if (run.records == limit) return run;
        line_begin = line_end;
        commas = 0;
        candidate = false;
        line_ends &= line_ends - 1;
        from = lf_bit + 1;
      }
    }
  }
  run.ran_out = true;
  return run;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same with the processor's population count, which the wide scan's processors all have.
__attribute__((target("popcnt"))) ProvenRun ProveWithPopcount(const std::uint8_t* p,
                                                              const std::uint8_t* end,
                                                              std::int64_t limit,
                                                              const RecordQuery& query) {
  return Prove(p, end, limit, query);
}
#endif

}  // namespace

ProvenRun ProveUnmatchedRecords(const std::uint8_t* p, const std::uint8_t* end, std::int64_t limit,
                                const RecordQuery& query) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (WideRecordScan()) return ProveWithPopcount(p, end, limit, query);
#endif
  return Prove(p, end, limit, query);
}

}  // namespace tavex
