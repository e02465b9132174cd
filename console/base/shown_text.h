// Outside text (a name from an import, a path, a printer setting) as a terminal line may show
// it: a control character never reaches the terminal as itself, where it would act (ESC ] 52
// writes the clipboard), and a value of any length takes a bounded part of the line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavex {

// Characters of a value shown before it is cut short.
inline constexpr std::size_t kShownTextLimit = 100;

// The text with every control character (00h-1Fh, 7Fh, U+0080-U+009F) and every byte that is
// not part of well-formed UTF-8 written as \x and two lower-case hex digits, and, when it has
// more than `limit` characters (an escape counting as one), its first `limit` followed by
// "... (N characters)". Anything else is kept as it is.
std::string ShownText(std::string_view text, std::size_t limit = kShownTextLimit);

// The same without the shortening, for a whole line whose values are shortened already.
std::string EscapedText(std::string_view text);

}  // namespace tavex
