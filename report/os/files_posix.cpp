#include "report/os/files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

namespace report::os {

namespace {

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Where the report goes, once links are followed.
struct Target {
    std::string path;      // the file to replace, or to write in place
    bool inPlace = false;  // not a regular file: written where it is
};

// What `path` names, or none with `reason` set when it cannot take the
// report.
std::optional<Target> Resolve(const std::string& path, std::string& reason)
{
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0) {
        if (errno == ENOENT) return Target{path, false};
        reason = std::strerror(errno);
        return std::nullopt;
    }
    struct stat target {};
    if (stat(path.c_str(), &target) != 0) {
        reason = errno == ENOENT ? std::string("a symbolic link to nothing") : std::strerror(errno);
        return std::nullopt;
    }
    if (S_ISDIR(target.st_mode)) {
        reason = std::strerror(EISDIR);
        return std::nullopt;
    }
    if (!S_ISREG(target.st_mode)) return Target{path, true};
    if (!S_ISLNK(link.st_mode)) return Target{path, false};
    const std::unique_ptr<char, decltype(&free)> real(realpath(path.c_str(), nullptr), &free);
    if (!real) {
        reason = std::strerror(errno);
        return std::nullopt;
    }
    return Target{real.get(), false};
}

bool WriteAll(int fd, const std::string& content)
{
    for (std::size_t written = 0; written < content.size();) {
        const ssize_t n = write(fd, content.data() + written, content.size() - written);
        if (n == -1) {
            if (errno == EINTR) continue;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteInPlace(const std::string& path, const std::string& content, std::string& reason)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd == -1) {
        reason = std::strerror(errno);
        return false;
    }
    const bool written = WriteAll(fd, content);
    const int error = errno;
    if (close(fd) != 0 && written) {
        reason = std::strerror(errno);
        return false;
    }
    if (!written) reason = std::strerror(error);
    return written;
}

// A new temporary file beside `path`; -1 with errno set when none can be
// made.
int MakeTemporary(const std::string& path, std::string& temporary)
{
    temporary = FolderOf(path) + "/.timercheck-XXXXXX";
    return mkstemp(temporary.data());
}

bool Replace(const std::string& path, const std::string& content, std::string& reason)
{
    std::string temporary;
    const int fd = MakeTemporary(path, temporary);
    if (fd == -1) {
        reason = std::strerror(errno);
        return false;
    }
    const auto fail = [&] {
        reason = std::strerror(errno);
        close(fd);
        unlink(temporary.c_str());
        return false;
    };
    if (!WriteAll(fd, content) || fchmod(fd, 0644) != 0 || fsync(fd) != 0) return fail();
    if (close(fd) != 0) {
        reason = std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        reason = std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder's entry.
    if (const int dir = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir != -1) {
        fsync(dir);
        close(dir);
    }
    return true;
}

}  // namespace

bool WriteReportFile(const std::string& path, const std::string& content, std::string& reason)
{
    const std::optional<Target> target = Resolve(path, reason);
    if (!target) return false;
    return target->inPlace ? WriteInPlace(target->path, content, reason) : Replace(target->path, content, reason);
}

std::string OutputProblem(const std::string& path)
{
    std::string reason;
    const std::optional<Target> target = Resolve(path, reason);
    if (!target) return reason;
    if (target->inPlace) {
        // Opening a FIFO would wait for its reader: only the right to write
        // is checked.
        return access(target->path.c_str(), W_OK) == 0 ? std::string() : std::strerror(errno);
    }
    std::string temporary;
    const int fd = MakeTemporary(target->path, temporary);
    if (fd == -1) return std::strerror(errno);
    close(fd);
    unlink(temporary.c_str());
    return {};
}

}  // namespace report::os
