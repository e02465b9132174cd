#include "console/program/program.h"
#include "printers/printers.h"
#include "search/search_pass.h"

namespace {

void Run() {
  tavex::RegisterPrinterTargets();
  tavex::RunTavfind();
}

}  // namespace

int main() {
  return tavex::RunProgram("TAVFIND", Run);
}
