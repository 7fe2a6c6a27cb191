#include "report/os/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace report::os {

namespace {

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool ReplaceFileWhole(const std::string& path, const std::string& content, std::string& reason)
{
    const std::string folder = FolderOf(path);
    const auto base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    // A dot name, which collectors of *.prom files pass over.
    std::string temporary = folder + "/." + base + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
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
    for (std::size_t written = 0; written < content.size();) {
        const ssize_t n = write(fd, content.data() + written, content.size() - written);
        if (n == -1) {
            if (errno == EINTR) continue;
            return fail();
        }
        written += static_cast<std::size_t>(n);
    }
    if (fchmod(fd, 0644) != 0 || fsync(fd) != 0) return fail();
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
    if (const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY); dir != -1) {
        fsync(dir);
        close(dir);
    }
    return true;
}

}  // namespace report::os
