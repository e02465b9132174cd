// Drives the data-file reader the way TAVFIND does, on a names file of any size.
//   files_bench generate FILE RECORDS   writes RECORDS five-field records (CR LF lines)
//   files_bench count FILE              counts lines: EndOfFile + ReadFileLine
//   files_bench skip FILE               counts lines with SkipFileLines, as TAVFIND starts
//   files_bench fields FILE             reads every record with five Text items
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/base/fatal.h"
#include "console/base/text.h"
#include "console/files/data_files.h"

namespace {

using tavex::Text;

const char* const kFirst[] = {"John",   "Mary",  "Peter",   "Anna",
                              "Robert", "Linda", "Michael", "Susan"};
const char* const kLast[] = {"Smith",  "Johnson", "Williams", "Brown",     "Jones",
                             "Miller", "Davis",   "Garcia",   "Rodriguez", "Wilson"};
const char* const kStreet[] = {"Main Street", "Oak Avenue", "Maple Drive",
                               "Cedar Lane",  "Elm Road",   "Washington Boulevard"};
const char* const kCity[] = {"Springfield", "Riverside", "Franklin",
                             "Greenville",  "Fairview",  "Madison"};

int Generate(const char* path, long records) {
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) {
    std::perror(path);
    return 1;
  }
  unsigned long seed = 12345;
  auto next = [&seed](unsigned long n) {
    seed = seed * 6364136223846793005ul + 1442695040888963407ul;
    return (seed >> 33) % n;
  };
  for (long i = 0; i < records; ++i) {
    std::fprintf(out,
                 "\"%s, %s %lu\",%lu %s,Apartment %lu / Floor %lu,%s %c%c %05lu,"
                 "United States of America\r\n",
                 kLast[next(10)], kFirst[next(8)], next(1000), 1 + next(9999), kStreet[next(6)],
                 next(300), next(40), kCity[next(6)], static_cast<char>('A' + next(26)),
                 static_cast<char>('A' + next(26)), next(100000));
  }
  return std::fclose(out) == 0 ? 0 : 1;
}

long CountLines(const Text& name) {
  tavex::OpenInputFile(name, 1);
  long count = 0;
  Text line;
  while (!tavex::EndOfFile(1)) {
    tavex::ReadFileLine(1, line);
    ++count;
  }
  tavex::CloseFile(1);
  return count;
}

long SkipLines(const Text& name) {
  tavex::OpenInputFile(name, 1);
  const long count = static_cast<long>(tavex::SkipFileLines(1));
  tavex::CloseFile(1);
  return count;
}

long ReadRecords(const Text& name) {
  tavex::OpenInputFile(name, 1);
  long count = 0;
  Text name_field, address1, address2, address3, address4;
  while (!tavex::EndOfFile(1)) {
    tavex::ReadFields(1, {&name_field, &address1, &address2, &address3, &address4});
    ++count;
  }
  tavex::CloseFile(1);
  return count;
}

// A search of the names as tavfind runs it: the count, then every record tested, those the
// prefilter passes without being read.
long SearchNames(const Text& name, const Text& text) {
  tavex::OpenInputFile(name, 1);
  const std::int64_t records = tavex::SkipFileLines(1);
  tavex::CloseFile(1);
  tavex::OpenInputFile(name, 1);
  long matches = 0;
  Text fields[5];
  for (std::int64_t n = 1; n <= records; ++n) {
    n += tavex::SkipUnmatchedRecords(1, records - n, 0, text);
    tavex::ReadFields(1, {&fields[0], &fields[1], &fields[2], &fields[3], &fields[4]});
    if (tavex::HoldsUpperCased(fields[0], text)) ++matches;
  }
  tavex::CloseFile(1);
  return matches;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(
        stderr,
        "usage: files_bench generate FILE RECORDS | count FILE | skip FILE | fields FILE | "
        "search FILE TEXT\n");
    return 2;
  }
  const std::string mode = argv[1];
  try {
    if (mode == "generate" && argc == 4) return Generate(argv[2], std::atol(argv[3]));
    if (mode == "count") {
      std::printf("%ld\n", CountLines(argv[2]));
      return 0;
    }
    if (mode == "skip") {
      std::printf("%ld\n", SkipLines(argv[2]));
      return 0;
    }
    if (mode == "search" && argc == 4) {
      std::printf("%ld\n", SearchNames(argv[2], tavex::UpperCase(argv[3])));
      return 0;
    }
    if (mode == "fields") {
      std::printf("%ld\n", ReadRecords(argv[2]));
      return 0;
    }
  } catch (const tavex::ProgramEnd& end) {
    std::fprintf(stderr, "%s\n", tavex::ErrorMessage(end.code));
    return 1;
  }
  std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
  return 2;
}
