#include "console/program/program.h"
#include "entry/entry_screens.h"

int main() {
  return tavex::RunProgram("TAVKEY", tavex::RunEntry);
}
