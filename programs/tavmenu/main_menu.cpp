#include "programs/tavmenu/main_menu.h"

#include "console/core/console.h"
#include "programs/tavmenu/commands.h"
#include "programs/tavmenu/run_command.h"

namespace tavex {

namespace {

// Frame bytes of code page 437.
constexpr char kTopLeft = '\xD6';      // ╓
constexpr char kTopRight = '\xB7';     // ╖
constexpr char kBottomLeft = '\xD3';   // ╙
constexpr char kBottomRight = '\xBD';  // ╜
constexpr char kDownTee = '\xD2';      // ╥
constexpr char kSingle = '\xC4';       // ─
constexpr char kDouble = '\xCD';       // ═
constexpr char kVertical = '\xBA';     // ║
constexpr char kRightTee = '\xCC';     // ╠
constexpr char kCorner = '\xBB';       // ╗

Text Run(char c, int count) {
  return Text(static_cast<std::size_t>(count), c);
}

// A box row: the frame, 45 columns of content, the frame and the shadow.
Text BoxRow(const Text& content) {
  return kVertical + content + kVertical + ' ' + kVertical;
}

void WriteAt(int row, int column, const Text& text) {
  SetCursor(row, column);
  WriteLine(text);
}

}  // namespace

void DrawMainMenu() {
  const Text empty = BoxRow(Run(' ', 45));
  SetColors(14);
  ClearScreen();
  WriteAt(3, 18, "TAVEX ver 2.3   HP LASER JET ENVELOPE PRINTER");
  SetColors(11);
  WriteAt(5, 17, kTopLeft + Run(kSingle, 45) + kTopRight);
  WriteAt(6, 17, kVertical + Run(' ', 45) + kRightTee + kDouble + kCorner);
  WriteAt(7, 17, BoxRow("  1. ENTER/PRINT data from keyboard          "));
  WriteAt(8, 17, empty);
  WriteAt(9, 17, BoxRow("  2. SEARCH DATABASE for names & addresses   "));
  WriteAt(10, 17, empty);
  WriteAt(11, 17, empty);
  SetColors(12);
  WriteAt(11, 18, "  3. EXIT Program            ");
  SetColors(11);
  WriteAt(12, 17, empty);
  WriteAt(
      13, 17,
      kBottomLeft + Run(kSingle, 4) + kDownTee + Run(kSingle, 40) + kBottomRight + ' ' + kVertical);
  WriteAt(14, 17, Run(' ', 5) + kBottomLeft + Run(kSingle, 42) + kBottomRight);
}

void RunMainMenu() {
  for (;;) {
    DrawMainMenu();
    for (bool redraw = false; !redraw;) {
      SetCursor(20, 27);
      SetColors(15, 0);
      WriteLine("  Enter your choice 1-3 ");
      const Text choice = ReadKey();
      if (TextEquals(choice, "1")) {
        RunCommand(kEntryCommand);
        redraw = true;
      } else if (TextEquals(choice, "2")) {
        RunCommand(kSearchCommand);
        redraw = true;
      } else if (TextEquals(choice, "3")) {
        ClearScreen();
        EndProgram();
      } else {
        Tone(500, 2);
        SetColors(14);
        SetCursor(23, 23);
        WriteLine("IMPROPER RESPONSE - MUST BE (1 - 3)");
      }
    }
  }
}

}  // namespace tavex
