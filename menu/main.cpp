#include "console/program/program.h"
#include "menu/main_menu.h"

int main() {
  return tavex::RunProgram("TAVMENU", &tavex::RunMainMenu);
}
