#include "report/os/platform_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>

namespace report::os {

namespace {

// The names of this program's temporary files: the prefix, six letters or
// digits, the suffix. Only names of exactly this form are ever removed as
// left over, and only from the age at which a run's own cannot be one.
constexpr char kTemporaryPrefix[] = ".timercheck-report-";
constexpr char kTemporarySuffix[] = ".tmp";
constexpr std::size_t kTemporaryRandom = 6;
constexpr time_t kStaleSeconds = 3600;

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsTemporaryName(const char* name)
{
    const std::size_t prefix = std::strlen(kTemporaryPrefix);
    const std::size_t suffix = std::strlen(kTemporarySuffix);
    if (std::strlen(name) != prefix + kTemporaryRandom + suffix) return false;
    if (std::strncmp(name, kTemporaryPrefix, prefix) != 0) return false;
    for (std::size_t i = prefix; i < prefix + kTemporaryRandom; ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return std::strcmp(name + prefix + kTemporaryRandom, kTemporarySuffix) == 0;
}

// Where the report goes, once links are followed.
struct Target {
    std::string path;      // the file to replace, or to write in place
    bool inPlace = false;  // not a regular file: written where it is
    // The file that the report replaces, whose permission bits (and, for
    // root, owner and group) the new one keeps; none for a new file.
    std::optional<struct stat> existing;
};

// Whether the kernel's rule for links in shared folders forbids following
// the link `link` in the folder `folder`: in a sticky folder that others
// may write (/tmp), a link is followed only when it belongs to the folder's
// owner or to this process. Applied here as well, so that a host whose
// fs.protected_symlinks is off does not let another user point the
// report, perhaps run as root, at a file of their choosing.
bool ForbiddenLink(const struct stat& link, const std::string& folder)
{
    struct stat shared {};
    if (stat(folder.c_str(), &shared) != 0) return false;
    const bool sticky = (shared.st_mode & S_ISVTX) != 0 && (shared.st_mode & S_IWOTH) != 0;
    return sticky && link.st_uid != shared.st_uid && link.st_uid != geteuid();
}

// What `path` names, or a failure when it cannot take the report. The
// kernel resolves any link, as it would for this process' own open; the
// file found is named by its descriptor, not by resolving links by hand.
Outcome<Target> Resolve(const std::string& path)
{
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0) {
        if (errno == ENOENT) return Target{path, false, std::nullopt};
        return Failure{std::strerror(errno)};
    }
    if (S_ISLNK(link.st_mode) && ForbiddenLink(link, FolderOf(path))) {
        return Failure{"a symbolic link of another user in a shared folder"};
    }
    const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd == -1) {
        return Failure{errno == ENOENT ? std::string("a symbolic link to nothing") : std::strerror(errno)};
    }
    struct stat target {};
    const bool known = fstat(fd, &target) == 0;
    const int error = errno;
    std::string found = path;
    if (known && S_ISLNK(link.st_mode) && S_ISREG(target.st_mode)) {
        char name[PATH_MAX + 1];
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t length = readlink(self.c_str(), name, PATH_MAX);
        if (length <= 0 || name[0] != '/') {
            close(fd);
            return Failure{"a symbolic link whose file cannot be named (no /proc)"};
        }
        found.assign(name, static_cast<std::size_t>(length));
    }
    close(fd);
    if (!known) return Failure{std::strerror(error)};
    // What was not a link when looked at must be the file opened: a link
    // swapped in between the two looks is refused, never followed.
    if (!S_ISLNK(link.st_mode) && (target.st_dev != link.st_dev || target.st_ino != link.st_ino)) {
        return Failure{"replaced while it was looked at"};
    }
    if (S_ISDIR(target.st_mode)) return Failure{std::strerror(EISDIR)};
    if (!S_ISREG(target.st_mode)) return Target{path, true, std::nullopt};
    return Target{found, false, target};
}

// Whether the writing has been cut short by a stop signal: a write that
// waits gives up.
using CutShort = bool (*)();

// Writes all of `content` to `fd`, which may be non-blocking (a FIFO or a
// device): a full pipe is waited for, a tenth of a second at a time, until
// the writing is cut short. False with errno set when it fails.
bool WriteAll(int fd, const std::string& content, CutShort cutShort)
{
    for (std::size_t written = 0; written < content.size();) {
        const ssize_t n = write(fd, content.data() + written, content.size() - written);
        if (n >= 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (errno != EINTR && errno != EAGAIN) return false;
        if (cutShort()) {
            errno = EINTR;
            return false;
        }
        if (errno == EAGAIN) {
            pollfd ready{fd, POLLOUT, 0};
            poll(&ready, 1, 100);
        }
    }
    return true;
}

// Opens the FIFO or device `path` to write, without waiting for a FIFO's
// reader in the open itself: until one comes, it looks again every 50 ms,
// so that a stop signal ends the wait. -1 with errno set when it fails.
int OpenInPlace(const std::string& path, CutShort cutShort)
{
    for (;;) {
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd != -1 || errno != ENXIO) return fd;
        if (cutShort()) {
            errno = EINTR;
            return -1;
        }
        const timespec pause{0, 50'000'000};
        nanosleep(&pause, nullptr);
    }
}

// The Failure of the call that has just failed, by errno.
Failure LastError()
{
    return Failure(std::strerror(errno));
}

Outcome<> WriteInPlace(const std::string& path, const std::string& content, CutShort cutShort)
{
    const int fd = OpenInPlace(path, cutShort);
    if (fd == -1) return LastError();
    const bool written = WriteAll(fd, content, cutShort);
    const int error = errno;
    if (close(fd) != 0 && written) return LastError();
    if (!written) return Failure(std::strerror(error));
    return {};
}

// Six letters or digits for a temporary name, different at each call.
std::string RandomLetters()
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::atomic<std::uint64_t> calls{0};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t mix = (static_cast<std::uint64_t>(now.tv_nsec) << 20) ^ static_cast<std::uint64_t>(getpid())
                        ^ (calls.fetch_add(1) * 0x9E3779B97F4A7C15ULL);
    std::string letters;
    for (std::size_t i = 0; i < kTemporaryRandom; ++i) {
        mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
        letters += kLetters[(mix >> 33) % (sizeof kLetters - 1)];
    }
    return letters;
}

// A new temporary file beside `path`, of the program's own pattern; -1
// with errno set when none can be made.
int MakeTemporary(const std::string& path, std::string& temporary)
{
    temporary = FolderOf(path) + "/" + kTemporaryPrefix + std::string(kTemporaryRandom, 'X') + kTemporarySuffix;
    return mkostemps(temporary.data(), static_cast<int>(std::strlen(kTemporarySuffix)), O_CLOEXEC);
}

// Temporary files of this program's pattern in `folder` older than an hour,
// regular and this user's: left by a run that was killed between naming
// one and renaming it. A run's own lives for moments.
void RemoveStaleTemporaries(const std::string& folder)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    const time_t now = time(nullptr);
    while (const dirent* entry = readdir(dir)) {
        if (!IsTemporaryName(entry->d_name)) continue;
        struct stat info {};
        if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
        if (info.st_uid == geteuid() && now - info.st_mtime > kStaleSeconds) unlinkat(dirfd(dir), entry->d_name, 0);
    }
    closedir(dir);
}

// Gives the new file what the one it replaces had: its permission bits,
// and, where root writes it, its owner and group (a user cannot give a
// file away, and their own is theirs). A new file is made readable by all.
bool TakeOver(int fd, const std::optional<struct stat>& existing)
{
    if (!existing) return fchmod(fd, 0644) == 0;
    if (geteuid() == 0 && fchown(fd, existing->st_uid, existing->st_gid) != 0) return false;
    return fchmod(fd, existing->st_mode & 07777) == 0;
}

Outcome<> Replace(const std::string& path, const std::optional<struct stat>& existing, const std::string& content,
                  CutShort cutShort)
{
    const std::string folder = FolderOf(path);
    RemoveStaleTemporaries(folder);
    // The report is written, given the replaced file's mode (0644 for a new
    // one) and flushed into a file without a
    // name (O_TMPFILE) where the file system allows it, so that a run
    // killed meanwhile leaves nothing behind; it gets its temporary name
    // only to be renamed over `path` at once.
    int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    const bool unnamed = fd != -1;
    std::string temporary;
    if (!unnamed) fd = MakeTemporary(path, temporary);
    if (fd == -1) return LastError();
    const auto fail = [&] {
        Failure failure = LastError();
        close(fd);
        if (!temporary.empty()) unlink(temporary.c_str());
        return failure;
    };
    if (!WriteAll(fd, content, cutShort) || !TakeOver(fd, existing) || fsync(fd) != 0) return fail();
    if (unnamed) {
        // linkat cannot replace a file: a fresh temporary name, then the
        // rename over the report. Where the unnamed file cannot be given a
        // name (no /proc), the report is written again into a named one.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        for (int attempt = 0; attempt < 100 && temporary.empty(); ++attempt) {
            std::string name = folder + "/" + kTemporaryPrefix + RandomLetters() + kTemporarySuffix;
            if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                temporary = std::move(name);
            } else if (errno != EEXIST) {
                break;
            }
        }
        if (temporary.empty()) {
            close(fd);
            fd = MakeTemporary(path, temporary);
            if (fd == -1) return LastError();
            if (!WriteAll(fd, content, cutShort) || !TakeOver(fd, existing) || fsync(fd) != 0) return fail();
        }
    }
    if (close(fd) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
        Failure failure = LastError();
        unlink(temporary.c_str());
        return failure;
    }
    // The rename itself reaches the disk with the folder's entry.
    if (const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir != -1) {
        fsync(dir);
        close(dir);
    }
    return {};
}

}  // namespace

Outcome<> PlatformSystem::WriteReportFile(const std::string& path, const std::string& content)
{
    const Outcome<Target> target = Resolve(path);
    if (!target) return target.Failed();
    const CutShort cutShort = [] { return TheSystem().WritingCutShort(); };
    return target->inPlace ? WriteInPlace(target->path, content, cutShort)
                           : Replace(target->path, target->existing, content, cutShort);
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

std::string PlatformSystem::SystemFileText(const char* path, std::size_t largest)
{
    std::string text;
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd == -1) return text;
    char block[16384];
    while (text.size() < largest) {
        const ssize_t got = read(fd, block, std::min(sizeof block, largest - text.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(block, static_cast<std::size_t>(got));
    }
    close(fd);
    return text;
}

Outcome<std::string> PlatformSystem::ReadWholeFile(const std::string& path, std::size_t largest)
{
    const bool standardInput = path == "-";
    const int fd = standardInput ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd == -1) return Failure{std::strerror(errno)};
    struct stat status {};
    const bool known = fstat(fd, &status) == 0;
    // What cannot be a document is refused before it is read: a folder, a
    // device (/dev/zero would be read without end), a file of more than
    // `largest` bytes.
    const char* refusal = nullptr;
    if (known && S_ISDIR(status.st_mode)) refusal = "a folder";
    if (known && !standardInput && (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))) {
        refusal = "a device, not a file";
    }
    const std::string tooLarge = "larger than " + std::to_string(largest >> 20) + " MiB";
    if (known && S_ISREG(status.st_mode) && static_cast<std::uint64_t>(status.st_size) > largest) {
        refusal = tooLarge.c_str();
    }
    if (refusal != nullptr) {
        if (!standardInput) close(fd);
        return Failure{refusal};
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
            return Failure{tooLarge};
        }
        try {
            content.append(block, static_cast<std::size_t>(got));
        } catch (const std::bad_alloc&) {
            if (!standardInput) close(fd);
            return Failure{"more than this process may hold in memory"};
        }
    }
    if (!standardInput) close(fd);
    return content;
}

}  // namespace report::os
