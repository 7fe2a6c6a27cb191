#include "report/os/platform_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace report::os {

namespace {

// The name of this program's temporary files, and the age from which one
// is left over from a run that was killed.
constexpr char kTemporaryPrefix[] = ".timercheck-";
constexpr time_t kStaleSeconds = 3600;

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
Outcome<Target> Resolve(const std::string& path)
{
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0) {
        if (errno == ENOENT) return Target{path, false};
        return Failure{std::strerror(errno)};
    }
    struct stat target {};
    if (stat(path.c_str(), &target) != 0) {
        return Failure{errno == ENOENT ? std::string("a symbolic link to nothing") : std::strerror(errno)};
    }
    if (S_ISDIR(target.st_mode)) {
        return Failure{std::strerror(EISDIR)};
    }
    if (!S_ISREG(target.st_mode)) return Target{path, true};
    if (!S_ISLNK(link.st_mode)) return Target{path, false};
    const std::unique_ptr<char, decltype(&free)> real(realpath(path.c_str(), nullptr), &free);
    if (!real) {
        return Failure{std::strerror(errno)};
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
    temporary = FolderOf(path) + "/" + kTemporaryPrefix + "XXXXXX";
    return mkstemp(temporary.data());
}

// Temporary files of this program's name in `folder` older than an hour:
// left by a run that was killed between making one and renaming it, where
// the file system has no unnamed files. A run's own lives for moments.
void RemoveStaleTemporaries(const std::string& folder)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    const time_t now = time(nullptr);
    while (const dirent* entry = readdir(dir)) {
        if (std::strncmp(entry->d_name, kTemporaryPrefix, std::strlen(kTemporaryPrefix)) != 0) continue;
        struct stat info {};
        if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
        if (info.st_uid == geteuid() && now - info.st_mtime > kStaleSeconds) unlinkat(dirfd(dir), entry->d_name, 0);
    }
    closedir(dir);
}

bool Replace(const std::string& path, const std::string& content, std::string& reason)
{
    const std::string folder = FolderOf(path);
    RemoveStaleTemporaries(folder);
    // The report is written, made 0644 and flushed into a file without a
    // name (O_TMPFILE) where the file system allows it, so that a run
    // killed meanwhile leaves nothing behind; it gets its temporary name
    // only to be renamed over `path` at once.
    int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    const bool unnamed = fd != -1;
    std::string temporary;
    if (!unnamed) fd = MakeTemporary(path, temporary);
    if (fd == -1) {
        reason = std::strerror(errno);
        return false;
    }
    const auto fail = [&] {
        reason = std::strerror(errno);
        close(fd);
        if (!temporary.empty()) unlink(temporary.c_str());
        return false;
    };
    if (!WriteAll(fd, content) || fchmod(fd, 0644) != 0 || fsync(fd) != 0) return fail();
    if (unnamed) {
        // linkat cannot replace a file: a fresh temporary name, then the
        // rename over the report. Where the unnamed file cannot be given a
        // name (no /proc), the report is written again into a named one.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        for (int attempt = 0; attempt < 100 && temporary.empty(); ++attempt) {
            std::string name =
                folder + "/" + kTemporaryPrefix + std::to_string(getpid()) + "-" + std::to_string(attempt);
            if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                temporary = std::move(name);
            } else if (errno != EEXIST) {
                break;
            }
        }
        if (temporary.empty()) {
            close(fd);
            fd = MakeTemporary(path, temporary);
            if (fd == -1) {
                reason = std::strerror(errno);
                return false;
            }
            if (!WriteAll(fd, content) || fchmod(fd, 0644) != 0 || fsync(fd) != 0) return fail();
        }
    }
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
    if (const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir != -1) {
        fsync(dir);
        close(dir);
    }
    return true;
}

}  // namespace

Outcome<> PlatformSystem::WriteReportFile(const std::string& path, const std::string& content)
{
    const Outcome<Target> target = Resolve(path);
    if (!target) return target.Failed();
    std::string reason;
    const bool written =
        target->inPlace ? WriteInPlace(target->path, content, reason) : Replace(target->path, content, reason);
    if (!written) return Failure{reason};
    return {};
}

Outcome<> PlatformSystem::OutputWritable(const std::string& path)
{
    const Outcome<Target> target = Resolve(path);
    if (!target) return target.Failed();
    if (target->inPlace) {
        // Opening a FIFO would wait for its reader: only the right to write
        // is checked.
        if (access(target->path.c_str(), W_OK) == 0) return {};
        return Failure{std::strerror(errno)};
    }
    std::string temporary;
    const int fd = MakeTemporary(target->path, temporary);
    if (fd == -1) return Failure{std::strerror(errno)};
    close(fd);
    unlink(temporary.c_str());
    return {};
}

Outcome<std::string> PlatformSystem::ReadWholeFile(const std::string& path, std::size_t largest)
{
    const bool standardInput = path == "-";
    const int fd = standardInput ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd == -1) return Failure{std::strerror(errno)};
    struct stat status {};
    if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        if (!standardInput) close(fd);
        return Failure{"a folder"};
    }
    std::string content;
    char block[65536];
    for (;;) {
        const ssize_t got = read(fd, block, sizeof block);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            if (!standardInput) close(fd);
            return Failure{std::strerror(error)};
        }
        if (content.size() + static_cast<std::size_t>(got) > largest) {
            if (!standardInput) close(fd);
            return Failure{"larger than " + std::to_string(largest >> 20) + " MiB"};
        }
        content.append(block, static_cast<std::size_t>(got));
    }
    if (!standardInput) close(fd);
    return content;
}

}  // namespace report::os
