// Data-file names as the programs write them (DOS style) and where they lead on this system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/base/text.h"

namespace tavex {

// Refuses an empty name with 52 and a name holding a byte below 32, one of "+,:;<=>[]|
// or a wildcard * ? with 64. The ":" of a leading drive letter is allowed.
void CheckFileName(const Text& name);

// The path that a checked name stands for. A drive prefix "X:" is dropped, since every
// drive letter names the one file system here; "\" and "/" both separate directories; a
// name that starts with one of them starts at the root, any other at the current
// directory. Each part of the path is taken in its exact spelling when that exists, else as
// the first entry of its directory, in byte order, that matches it without regard to the
// case of a-z. A missing directory raises 76, a missing file 53.
std::string ResolveFileName(const Text& name);

// The entry of dir ("" for the current one) that spells name without regard to the case of
// a-z, the first in byte order when several do; empty when none does, none with errno when
// dir cannot be read.
std::optional<std::string> EntryIgnoringCase(const std::string& dir, std::string_view name);

}  // namespace tavex
