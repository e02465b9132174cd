#include "console/program/program.h"
#include "search/search_pass.h"

int main() {
  return tavex::RunProgram("TAVFIND", tavex::RunTavfind);
}
