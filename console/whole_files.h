// Files read and written whole with the plain system calls. Each gives 0 or the errno of the
// step that failed, never an exception, so that every caller reports a fault its own way (an
// error code, a command's message, a row on the screen).
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace tavex {

// All of bytes to fd, resumed after signals; a write that takes nothing is ENOSPC.
int WriteAll(int fd, std::string_view bytes);

// Appends fd's bytes up to its end to *bytes; EFBIG as soon as more than `most` have come.
int ReadAll(int fd, std::string& bytes, std::size_t most = std::numeric_limits<std::size_t>::max());

// A new file at path holding bytes, put on disk. What had the name is removed first and a
// link put there is not followed; on a fault nothing is left at path.
int WriteNewFile(const std::string& path, std::string_view bytes);

// bytes into path by way of a new file at `temporary` renamed over it once on disk, so a
// fault leaves path as it was and no temporary behind.
int ReplaceFileWith(const std::string& path, const std::string& temporary, std::string_view bytes);

}  // namespace tavex
