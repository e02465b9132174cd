#include <iostream>
#include <string>
#include <vector>

#include "programs/tavex-envelope/envelope_command.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return tavex::RunEnvelopeCommand(args, std::cout, std::cerr);
}
