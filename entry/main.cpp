#include "console/program/program.h"
#include "entry/entry_screens.h"
#include "printers/printers.h"

namespace {

void Run() {
  tavex::RegisterPrinterTargets();
  tavex::RunEntry();
}

}  // namespace

int main() {
  return tavex::RunProgram("TAVKEY", Run);
}
