// Files read and written whole with the plain system calls. Each gives 0 or the errno of the
// step that failed, never an exception, so that every caller reports a fault its own way (an
// error code, a command's message, a row on the screen).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

namespace tavex {

// How bytes reach fd; a test puts a failing one in (a disk that fills up).
using WriteCall = ssize_t (*)(int fd, const void* bytes, std::size_t n);

// All of bytes to fd, resumed after signals; a write that takes nothing is ENOSPC. Through
// write_call when one is given, else write(2).
int WriteAll(int fd, std::string_view bytes, WriteCall write_call = nullptr);

// Appends fd's bytes up to its end to *bytes; EFBIG as soon as more than `most` have come.
int ReadAll(int fd, std::string& bytes, std::size_t most = std::numeric_limits<std::size_t>::max());

// What OpenRegularFile gives for a path that is there but is no regular file: a FIFO, a
// device, a folder or a socket could keep a reader waiting or feed it without end.
constexpr int kNotRegularFile = -1;

// Opens path for reading without waiting on it (a FIFO without a writer would hold open(2)
// for ever) and gives *fd back ready for plain blocking reads, with *st its fstat; 0, an errno,
// or kNotRegularFile with nothing left open.
int OpenRegularFile(const std::string& path, int* fd, struct stat* st = nullptr);

// How a file that could not be read is named in a message: "a FIFO, not a regular file" from
// the st of OpenRegularFile, else the system's words for err.
std::string ReadFaultWords(int err, const struct stat& st);

// The whole of a regular file at path into *bytes, no more than `most` bytes and no more than
// its size says plus a little (a file of /proc says 0): EFBIG past either.
int ReadRegularFile(const std::string& path, std::string& bytes, std::size_t most,
                    struct stat* st = nullptr);

// A new file at path holding bytes, put on disk. What had the name is removed first and a
// link put there is not followed; on a fault nothing is left at path.
int WriteNewFile(const std::string& path, std::string_view bytes);

// bytes into path by way of a new file at `temporary` renamed over it once on disk, so a
// fault leaves path as it was and no temporary behind; the folder of path is put on disk
// after the rename, so that the new name outlives a crash as the new bytes do.
int ReplaceFileWith(const std::string& path, const std::string& temporary, std::string_view bytes);

// Copies `length` bytes of `from` from `offset` to the end of `to`: in the kernel where it
// can, through a buffer otherwise. 0, the errno of the failure, or EIO when `from` ends first
// (it changed under us).
int CopyFileRange(int from, std::uint64_t offset, std::uint64_t length, int to);

// What path holds now kept as `backup` before path is replaced: a second name for the file
// (through a symbolic link, for the file it leads to) where the file system allows one, else a
// copy on disk with the file's mode. 0 or the errno; a path that is not there leaves the
// backup as it was, a failed copy leaves none.
int KeepAsBackup(const std::string& path, const std::string& backup);

// Puts the folder's entries on disk (after a rename or a new name in it); a file system that
// refuses this is left alone, since the change is made either way.
void SyncDirectory(const std::string& dir);
// The same for the folder that holds path ("." for a bare name).
void SyncDirectoryOf(const std::string& path);

// An unnamed file in `folder` to write and read back scratch bytes, gone with its descriptor
// on any exit: O_TMPFILE, else a file of mkstemp whose name is removed at once. 0 or the errno.
int OpenScratchFile(const std::string& folder, int* fd);

// bytes into path in one rename, written first as a temporary file of its own in path's folder,
// which no file of anyone else's can be taken for: unnamed while it is written where the file
// system allows (O_TMPFILE), so that a program killed meanwhile leaves nothing behind, and
// named ".NAME.tavex-XXXXXX" (made by mkstemp, or linked just before the rename), locked
// while it exists. Such files of this user that no writer holds locked, left by a writer
// that was killed, are removed first. An existing path keeps its permission bits (and, for
// root, its owner); a new one gets 0666 less the umask. The folder is put on disk after the
// rename. A fault leaves path as it was.
int PutFileInPlace(const std::string& path, std::string_view bytes, WriteCall write_call = nullptr);
// The same with the bytes written by `fill` to the temporary's descriptor as they are made, for
// a file too large to be held: 0 or the errno from it. Whatever `fill` throws removes the
// temporary and goes on up.
int PutFileInPlaceFrom(const std::string& path, const std::function<int(int fd)>& fill);

// Whether `entry` is a name PutFileInPlace gives its temporaries for a file named `name`.
bool IsTemporaryNameOf(std::string_view entry, std::string_view name);

}  // namespace tavex
