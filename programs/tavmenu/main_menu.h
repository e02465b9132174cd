// TAVMENU's boxed main menu and its loop.
#pragma once

namespace tavex {

// Colour 14, screen cleared, title and box: everything but the prompt.
void DrawMainMenu();

// Draws the menu, prompts, runs the chosen program and draws again, until choice 3 ends
// the program (EndProgram).
void RunMainMenu();

}  // namespace tavex
