#include <iostream>
#include <string>
#include <vector>

#include "console/program/command_line.h"
#include "console/program/program.h"
#include "programs/tavmenu/main_menu.h"

namespace {

constexpr const char* kUsage =
    "usage: tavmenu\n"
    "The TAVEX main menu on the terminal, in the folder that holds names.dat and env.dat:\n"
    "1 enters and changes names (tavkey), 2 searches them and prints envelopes (tavfind),\n"
    "3 ends. tavex starts it in the address folder.\n"
    "  -h, --help   show this text\n"
    "  --version    show the version\n";

}  // namespace

int main(int argc, char** argv) {
  if (const auto status = tavex::AnswerStandardOption(
          std::vector<std::string>(argv + 1, argv + argc), "tavmenu", kUsage, std::cout)) {
    return *status;
  }
  return tavex::RunProgram("TAVMENU", &tavex::RunMainMenu);
}
