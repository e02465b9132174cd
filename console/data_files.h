// Sequential input files under a file number 1-255, read line by line or field by field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <variant>

#include "console/files/data_reader.h"
#include "console/text.h"

namespace tavex {

// Block size of the reads (the test fixtures shrink it to 1 or 3 bytes).
inline constexpr std::size_t kFileBlockSize = 64 * 1024;

void OpenInputFile(const Text& name, int number);
bool EndOfFile(int number);
void ReadFileLine(int number, Text& destination);
void ReadFields(int number, std::initializer_list<FieldItem> items);
// Reads the rest of the data as EndOfFile and ReadFileLine in turn would, up to the end,
// and drops the lines; returns how many there were. Fails where ReadFileLine would.
std::int64_t SkipFileLines(int number);
void CloseFile(int number);
void CloseAllFiles();  // and the printer channel

// For tests: opens a number on given bytes instead of a file.
void OpenInputSource(std::unique_ptr<ByteSource> source, int number,
                     std::size_t block_size = kFileBlockSize);

// For tests: a source that gives these bytes and then its end.
std::unique_ptr<ByteSource> MemorySource(std::string bytes);

}  // namespace tavex
