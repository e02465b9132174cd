#include "console/fatal.h"
#include "search/search_pass.h"

int main() {
  return tavex::RunProgram("TAVFIND", tavex::RunTavfind);
}
