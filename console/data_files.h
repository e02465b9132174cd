// Sequential input files under a file number 1-255, read line by line or field by field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <variant>

#include "console/text.h"

namespace tavex {

// The operating system's open file, behind a small interface so tests can feed bytes.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to n bytes; 0 at the end. Faults raise FatalError with their code.
  virtual std::size_t Read(std::uint8_t* into, std::size_t n) = 0;
};

// Block size of the reads (the test fixtures shrink it to 1 or 3 bytes).
inline constexpr std::size_t kFileBlockSize = 64 * 1024;

using FieldItem = std::variant<Text*, float*>;

void OpenInputFile(const Text& name, int number);
bool EndOfFile(int number);
void ReadFileLine(int number, Text& destination);
void ReadFields(int number, std::initializer_list<FieldItem> items);
// Reads the rest of the data as EndOfFile and ReadFileLine in turn would, up to the end,
// and drops the lines; returns how many there were. Fails where ReadFileLine would.
std::int64_t SkipFileLines(int number);
// For a search of records of five text fields: passes the records that come next, at most
// `limit` of them, for as long as it can prove that ReadFields would read each as one line
// and that its field `field` (0-4), upper-cased, would not hold the text (upper-cased, not
// empty); returns how many it passed. What follows is read as it would have been.
std::int64_t SkipUnmatchedRecords(int number, std::int64_t limit, int field, const Text& text);
void CloseFile(int number);
void CloseAllFiles();  // and the printer channel

// For tests: opens a number on given bytes instead of a file.
void OpenInputSource(std::unique_ptr<ByteSource> source, int number,
                     std::size_t block_size = kFileBlockSize);

// For tests: a source that gives these bytes and then its end.
std::unique_ptr<ByteSource> MemorySource(std::string bytes);

}  // namespace tavex
