// The commands the main menu hands to the command interpreter. The suite's programs are
// found on PATH, which RunCommand makes start with the directory holding tavmenu.
#pragma once

namespace tavex {

inline constexpr char kEntryCommand[] = "tavkey";    // choice 1
inline constexpr char kSearchCommand[] = "tavfind";  // choice 2

}  // namespace tavex
