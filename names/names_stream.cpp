#include "names/names_stream.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "console/base/end_request.h"
#include "console/base/fatal.h"
#include "console/base/system_errors.h"
#include "console/files/data_files.h"
#include "console/files/reading_rule.h"
#include "console/files/scan_kernels.h"
#include "names/names_parser.h"

namespace tavex {

namespace {

// TAVKEY holds what any editor wrote; only TAVFIND's reading has the Text limit.
constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

}  // namespace

class NamesStream::Source : public ByteSource {
 public:
  Source() = default;
  explicit Source(Reader read) : read_(std::move(read)) {}
  std::size_t Read(std::uint8_t* into, std::size_t n) override {
    // Every block is a chance to end, however large the file.
    EndIfRequested();
    return read_(into, n);
  }

 protected:
  Reader read_;
};

// An open file read at offsets: it can go back, and threads may read it at once.
class NamesStream::FileSource : public Source {
 public:
  explicit FileSource(int fd) : fd_(fd) {
    struct stat st {};
    regular_ = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    read_ = [this](std::uint8_t* into, std::size_t n) {
      const long got = ReadAt(at_, into, n);
      if (got < 0) FatalError(CodeOfErrno(SystemWork::kRead, errno));
      at_ += static_cast<std::uint64_t>(got);
      return static_cast<std::size_t>(got);
    };
  }
  bool CanSeek() const override { return true; }
  void Seek(std::uint64_t offset) override { at_ = offset; }
  bool ReadsAt() const override { return regular_; }
  long ReadAt(std::uint64_t offset, std::uint8_t* into, std::size_t n) override {
    return ReadFileAt(fd_, offset, into, n);
  }
  std::uint64_t SizeNow() override {
    struct stat st {};
    return fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  }

 private:
  int fd_;
  std::uint64_t at_ = 0;
  bool regular_ = false;
};

std::vector<Text> StreamLine::Fields() const {
  return SplitFields(bytes, kScanSlack);
}

NameRecord StreamLine::Record() const {
  return RecordOfFields(Fields());
}

NamesStream::NamesStream(Reader read, std::size_t block_size)
    : source_(std::make_unique<Source>(std::move(read))), reader_(*source_, block_size, kNoLimit) {}

NamesStream::NamesStream(std::unique_ptr<Source> source, std::size_t block_size)
    : source_(std::move(source)), reader_(*source_, block_size, kNoLimit) {}

NamesStream::NamesStream(NamesStream&&) noexcept = default;
NamesStream::~NamesStream() = default;

bool NamesStream::Next(StreamLine& line) {
  const std::uint64_t begin = reader_.position();
  line_.clear();
  reader_.KeepBytes(&line_);
  if (!reader_.ReadLine(nullptr)) {
    reader_.KeepBytes(nullptr);
    data_end_ = reader_.position();
    return false;
  }
  const std::uint64_t text_end = reader_.line_text_end();
  reader_.AtEnd();  // passes the LF that belongs to the line end
  reader_.KeepBytes(nullptr);
  const std::size_t length = line_.size();
  if (!bare_line_feeds_) bare_line_feeds_ = HoldsLineFeedNotAfterCr(line_, last_byte_);
  last_byte_ = line_.back();
  line_.append(kScanSlack, '\0');
  line.number = ++lines_;
  line.begin = begin;
  line.end = begin + length;
  line.bytes = std::string_view(line_.data(), length);
  line.text_size = static_cast<std::size_t>(text_end - begin);
  line.field_count = CountFields(line.bytes, kScanSlack);
  last_line_open_ = line.Open();
  return true;
}

std::int64_t NamesStream::SkipRecords(std::int64_t limit, const RecordQuery& query) {
  const std::int64_t passed = reader_.SkipUnmatchedRecords(limit, query);
  if (passed > 0) {
    // Proven lines end in CR LF and hold no other line end.
    lines_ += passed;
    last_byte_ = '\n';
    last_line_open_ = false;
  }
  return passed;
}

std::int64_t NamesStream::SkipRecords(std::int64_t limit, const RecordQuery& query,
                                      std::string* bytes) {
  bytes->clear();
  // Let go of *bytes however the skip ends.
  struct Keeping {
    DataReader& reader;
    ~Keeping() { reader.KeepBytes(nullptr); }
  } keeping{reader_};
  reader_.KeepBytes(bytes);
  return SkipRecords(limit, query);
}

NamesStream NamesStreamOfFile(int fd) {
  return NamesStream(std::make_unique<NamesStream::FileSource>(fd), 64 * 1024);
}

}  // namespace tavex
