#include <iostream>
#include <string>
#include <vector>

#include "console/program/program.h"
#include "printing/printers.h"
#include "programs/tavkey/entry_screens.h"
#include "programs/tavkey/exchange_command.h"

namespace {

void Run() {
  tavex::RegisterPrinterTargets();
  tavex::RunEntry();
}

}  // namespace

int main(int argc, char** argv) {
  // With arguments, tavkey imports or exports and needs no terminal.
  if (argc > 1) {
    return tavex::RunExchangeCommand(std::vector<std::string>(argv + 1, argv + argc), ".",
                                     std::cout, std::cerr);
  }
  return tavex::RunProgram("TAVKEY", Run);
}
