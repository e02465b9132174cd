// The match rule of the searches of TAVFIND and TAVKEY.
#pragma once

#include "console/base/text.h"

namespace tavex {

// The field, upper-cased in a-z, holds the (already upper-cased) search text.
bool FieldMatches(const Text& field, const Text& search_text);

}  // namespace tavex
