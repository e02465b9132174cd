// Sequential input files under a file number 1-255, read line by line or field by field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "console/base/text.h"
#include "console/files/data_reader.h"
#include "console/files/side_source.h"

namespace tavex {

// The number, 1 to 255, under which a program refers to an open data file; any other number
// is error 52.
using FileNumber = int;

// Block size of the reads (the test fixtures shrink it to 1 or 3 bytes).
inline constexpr std::size_t kFileBlockSize = 64 * 1024;

void OpenInputFile(const Text& name, FileNumber number);
bool EndOfFile(FileNumber number);
void ReadFileLine(FileNumber number, Text& destination);
void ReadFields(FileNumber number, std::initializer_list<FieldItem> items);
// Reads the rest of the data as EndOfFile and ReadFileLine in turn would, up to the end,
// and drops the lines; returns how many there were. Fails where ReadFileLine would.
std::int64_t SkipFileLines(FileNumber number);
// For a search of records of five text fields: passes the records that come next, at most
// `limit` of them, for as long as it can prove that ReadFields would read each as one line
// and that its field `field` (0-4), upper-cased, would not hold the text (upper-cased, not
// empty); returns how many it passed. What follows is read as it would have been.
std::int64_t SkipUnmatchedRecords(FileNumber number, std::int64_t limit, int field,
                                  const Text& text);
void CloseFile(FileNumber number);

// Where reading of the file stands, to read the same data again from there with
// ReturnToMark; none when the source cannot go back (a FIFO).
using FileMark = DataReader::Mark;
std::optional<FileMark> MarkFile(FileNumber number);
void ReturnToMark(FileNumber number, const FileMark& mark);
void CloseAllFiles();  // and the printer channel

// The file open under the number, to tell whether work done on it elsewhere still holds; none
// for a source that is no regular file.
std::optional<FileIdentity> IdentityOfFile(FileNumber number);

// For tests: opens a number on given bytes instead of a file.
void OpenInputSource(std::unique_ptr<ByteSource> source, FileNumber number,
                     std::size_t block_size = kFileBlockSize);

// For tests: a source that gives these bytes and then its end.
std::unique_ptr<ByteSource> MemorySource(std::string bytes);

}  // namespace tavex
