#include <iostream>
#include <string>
#include <vector>

#include "console/program/command_line.h"
#include "console/program/program.h"
#include "printing/printers.h"
#include "programs/tavfind/search_pass.h"

namespace {

constexpr const char* kUsage =
    "usage: tavfind\n"
    "Searches names.dat of the current folder on the terminal, shows the records found and\n"
    "prints their envelopes with the settings of env.dat (TAVEX_LPT1 names the printer).\n"
    "  -h, --help   show this text\n"
    "  --version    show the version\n";

void Run() {
  tavex::RegisterPrinterTargets();
  tavex::RunTavfind();
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto status = tavex::AnswerStandardOption(
          std::vector<std::string>(argv + 1, argv + argc), "tavfind", kUsage, std::cout)) {
    return *status;
  }
  return tavex::RunProgram("TAVFIND", Run);
}
