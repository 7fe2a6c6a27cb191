#pragma once
// The report's files: written whole or not at all, checked before a run,
// and the documents that compare reads.

#include <cstddef>
#include <string>
#include "report/os/outcome.h"

namespace report::os {

// Files.
class Files {
public:
    virtual ~Files() = default;

    // Writes `content` to `path` (UTF-8), as what `path` names asks:
    // - a regular file, or nothing yet: replaced atomically. A temporary
    //   file in the same folder (a short dot name, which collectors of
    //   *.prom files pass over, so that every name that the folder allows
    //   works) is written, flushed to the disk, made readable by all (0644)
    //   and renamed over `path`: a reader sees the old file or the new one,
    //   never part of one.
    // - a symbolic link (Linux): followed; the file that it names is
    //   replaced so in its own folder, and the link stays a link.
    // - anything else that can be written (a FIFO, a device such as
    //   /dev/null; NUL or CON on Windows): written in place, as a shell's
    //   `>` would, never replaced by a regular file.
    // - a folder, or a link to nothing: refused.
    // On failure a file that was there is left as it was, no temporary file
    // is left, and the Failure says why.
    virtual Outcome<> WriteReportFile(const std::string& path, const std::string& content) = 0;
    // Whether `path` can take the report: checked before anything is
    // measured, by what WriteReportFile would do (a temporary file is
    // created in the target's folder and removed), so that a folder that is
    // missing or cannot be written is found at once.
    virtual Outcome<> OutputWritable(const std::string& path) = 0;
    // The whole content of the file that `path` (UTF-8) names, or a
    // Failure: it cannot be opened or read, it is a folder, or it holds more
    // than `largest` bytes (so that a wrong file cannot take all memory).
    // "-" reads standard input.
    virtual Outcome<std::string> ReadWholeFile(const std::string& path, std::size_t largest) = 0;
};

}  // namespace report::os
