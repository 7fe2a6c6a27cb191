#pragma once
// Writing the report to a file, and reading one back. One source per platform (files_posix.cpp,
// files_win32.cpp).

#include <cstddef>
#include <string>

#include "report/os/outcome.h"

namespace report::os {

// Writes `content` to `path` (UTF-8), as what `path` names asks:
// - a regular file, or nothing yet: replaced atomically. A temporary file
//   in the same folder (a short dot name, which collectors of *.prom files
//   pass over, so that every name that the folder allows works) is written,
//   flushed to the disk, made readable by all (0644) and renamed over
//   `path`: a reader sees the old file or the new one, never part of one.
// - a symbolic link (Linux): followed; the file that it names is replaced
//   so in its own folder, and the link stays a link.
// - anything else that can be written (a FIFO, a device such as /dev/null;
//   NUL or CON on Windows): written in place, as a shell's `>` would, never
//   replaced by a regular file.
// - a folder, or a link to nothing: refused.
// On failure a file that was there is left as it was, no temporary file is
// left, and the Failure says why.
Outcome<> WriteReportFile(const std::string& path, const std::string& content);

// Whether `path` can take the report: checked before anything is
// measured, by what WriteReportFile would do (a temporary file is created
// in the target's folder and removed), so that a folder that is missing or
// cannot be written is found at once.
Outcome<> OutputWritable(const std::string& path);

// The whole content of the file that `path` (UTF-8) names, or a Failure:
// it cannot be opened or read, it is a folder, or it holds more than
// `largest` bytes (so that a wrong file cannot take all memory). "-" reads
// standard input.
Outcome<std::string> ReadWholeFile(const std::string& path, std::size_t largest);

}  // namespace report::os
