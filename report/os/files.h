#pragma once
// Writing the report to a file. One source per platform (files_posix.cpp,
// files_win32.cpp).

#include <string>

namespace report::os {

// Replaces the file at `path` (UTF-8) with `content` atomically: writes a
// temporary file in the same folder, flushes it to the disk, makes it
// readable by all (0644), and renames it over `path`, so that a reader sees
// the old file or the new one, never part of one. On failure `path` is left
// as it was, the temporary file is removed, and `reason` says why.
bool ReplaceFileWhole(const std::string& path, const std::string& content, std::string& reason);

}  // namespace report::os
