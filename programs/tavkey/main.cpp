#include <iostream>
#include <string>
#include <vector>

#include "console/program/program.h"
#include "printing/printers.h"
#include "programs/tavkey/entry_screens.h"
#include "programs/tavkey/exchange_command.h"

int main(int argc, char** argv) {
  // With arguments, tavkey imports or exports and needs no terminal.
  if (argc > 1) {
    return tavex::RunExchangeCommand(std::vector<std::string>(argv + 1, argv + argc), ".",
                                     std::cout, std::cerr);
  }
  // names.dat is checked while the terminal is set up; the check is used only if the file is
  // unchanged when its turn comes.
  tavex::NamesCheckedAhead ahead(".");
  return tavex::RunProgram("TAVKEY", [&ahead] {
    tavex::RegisterPrinterTargets();
    tavex::RunEntry(&ahead);
  });
}
