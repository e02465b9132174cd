// Reads one reply with ReadLine and shows what arrived, for the end-to-end tests: the reply in
// brackets and its length on the rows below, then waits for a key (cursor hidden) and ends.
#include <string>

#include "console/base/fatal.h"
#include "console/core/console.h"
#include "console/line/line_reader.h"
#include "console/program/program.h"

namespace {

void Body() {
  using namespace tavex;
  ClearScreen();
  Text reply = "unset";
  ReadLine("Name", reply);
  WriteLine("[" + reply + "]");
  WriteLine("Length " + std::to_string(reply.size()));
  ReadKey();
  EndProgram();
}

}  // namespace

int main() {
  return tavex::RunProgram("PROBE", Body);
}
