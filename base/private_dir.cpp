#include "base/private_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/byte_path.hpp"
#include "base/os_error.hpp"

namespace rovu {
namespace {

namespace fs = std::filesystem;

constexpr int DIR_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// How often a name that changes between its inspection and its opening is looked at again
// before the change is taken for an attack rather than chance.
constexpr int ATTEMPTS = 4;

int open_at(int parent, const char* name, int flags) {
    int fd;
    do {
        fd = ::openat(parent, name, flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void set_mode(int fd, mode_t mode) {
    while (::fchmod(fd, mode) != 0 && errno == EINTR) {
    }
}

Failure cannot_create(const fs::path& shown, int code) {
    return fail("could not create " + display_path(shown) + ": " + os_error_text(code));
}

std::string link_target(int parent, const char* name) {
    std::string target(4096, '\0');
    const ssize_t n = ::readlinkat(parent, name, target.data(), target.size());
    if (n < 0) return "?";
    target.resize(static_cast<std::size_t>(n));
    return display_path(target);
}

bool shared(const struct stat& info) {
    return (info.st_mode & S_ISVTX) != 0 || (info.st_mode & S_IWOTH) != 0;
}

// Takes group and other write away (only group write from a folder reached through a link,
// which is never shared by the time this runs), keeping the special bits.
void tighten(int fd, const struct stat& info) {
    const mode_t nine = info.st_mode & 0777;
    const mode_t wanted = nine & 0755;
    if (wanted != nine) set_mode(fd, (info.st_mode & 07000) | wanted);
}

// A link the user put at the folder's name: usable when it leads to a folder of the user's
// own that nobody else may write to, since everything Rovu downloads and runs passes through.
Result<UniqueFd> open_through_link(int parent, const char* name, const fs::path& shown) {
    const std::string through =
        "could not use " + display_path(shown) + ", a link to " + link_target(parent, name) + ": ";
    UniqueFd fd(open_at(parent, name, DIR_FLAGS));
    if (!fd) return fail(through + os_error_text(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return fail(through + os_error_text(errno));
    if (info.st_uid != ::geteuid()) return fail(through + "that folder belongs to another user");
    if (shared(info)) return fail(through + "other users can write to that folder");
    tighten(fd.get(), info);
    return fd;
}

}  // namespace

Result<UniqueFd> open_private_dir_at(int parent, const fs::path& name, const fs::path& shown) {
    const char* const entry = name.c_str();
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        struct stat seen {};
        if (::fstatat(parent, entry, &seen, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return cannot_create(shown, errno);
            if (::mkdirat(parent, entry, 0700) != 0) {
                if (errno == EEXIST) continue;
                return cannot_create(shown, errno);
            }
            UniqueFd fd(open_at(parent, entry, DIR_FLAGS | O_NOFOLLOW));
            if (!fd) continue;  // replaced between the creation and the opening
            struct stat made {};
            // The umask may have taken more than group and other away.
            if (::fstat(fd.get(), &made) == 0 && (made.st_mode & 0777) != 0700)
                set_mode(fd.get(), 0700);
            return fd;
        }
        if (S_ISLNK(seen.st_mode)) return open_through_link(parent, entry, shown);
        // A file where the folder belongs would otherwise surface later as "Not a directory"
        // with the name of something inside it.
        if (!S_ISDIR(seen.st_mode)) return cannot_create(shown, ENOTDIR);
        UniqueFd fd(open_at(parent, entry, DIR_FLAGS | O_NOFOLLOW));
        if (!fd) {
            if (errno == ELOOP || errno == ENOTDIR || errno == ENOENT) continue;
            return cannot_create(shown, errno);
        }
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0)
            return fail("could not inspect " + display_path(shown) + ": " + os_error_text(errno));
        if (info.st_dev != seen.st_dev || info.st_ino != seen.st_ino) continue;
        if (info.st_uid != ::geteuid())
            return fail("could not use " + display_path(shown) + ": it belongs to another user");
        tighten(fd.get(), info);
        return fd;
    }
    return fail("could not use " + display_path(shown) +
                ": it keeps changing while it is being opened");
}

Result<UniqueFd> open_private_dir(const fs::path& dir) {
    // Without a final component there is no name to open the folder by.
    fs::path full = fs::absolute(dir).lexically_normal();
    if (!full.has_filename()) full = full.parent_path();
    const fs::path parent = full.parent_path();
    // The folders above are the user's to arrange however they like, links included.
    std::error_code error;
    fs::create_directories(parent, error);
    if (error) return cannot_create(dir, error.value());
    UniqueFd above(open_at(AT_FDCWD, parent.c_str(), DIR_FLAGS));
    if (!above) return cannot_create(dir, errno);
    return open_private_dir_at(above.get(), full.filename(), dir);
}

}  // namespace rovu
