#include <malloc.h>

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "console/files/data_files.h"
#include "console/program/command_line.h"
#include "console/program/program.h"
#include "names/record.h"
#include "printing/printers.h"
#include "programs/tavfind/search_pass.h"

namespace {

constexpr const char* kUsage =
    "usage: tavfind\n"
    "Searches names.dat of the current folder on the terminal, shows the records found and\n"
    "prints their envelopes with the settings of env.dat (TAVEX_LPT1 names the printer).\n"
    "  -h, --help   show this text\n"
    "  --version    show the version\n";

}  // namespace

int main(int argc, char** argv) {
  // The reads' buffers (64 KiB to 1 MiB, one a thread) come from the heap and go back to it,
  // so that every search after the count reuses memory already mapped. glibc's own threshold
  // moves with what was freed: after the count's small pieces it mapped each search buffer
  // afresh, and a new page costs more than the read into it.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 16 << 20);
  // names.dat is counted while the terminal is set up; the count is used only if the file is
  // unchanged when its turn comes, after the screen is cleared. Without arguments, the usual
  // start, it is started first of all: it is what the menu waits for.
  std::optional<tavex::LinesCountedAhead> ahead;
  if (argc <= 1) {
    ahead.emplace(tavex::kNamesFileName);
  } else {
    // Answered through a string: std::cout would set up the streams and their locale at every
    // start, before main.
    std::ostringstream out;
    if (const auto status = tavex::AnswerStandardOption(
            std::vector<std::string>(argv + 1, argv + argc), "tavfind", kUsage, out)) {
      const std::string answer = out.str();
      std::fwrite(answer.data(), 1, answer.size(), stdout);
      return *status;
    }
    ahead.emplace(tavex::kNamesFileName);
  }
  return tavex::RunProgram("TAVFIND", [&ahead] {
    tavex::RegisterPrinterTargets();
    tavex::RunTavfind(&*ahead);
  });
}
