#include "base/whole_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "base/byte_path.hpp"
#include "base/os_error.hpp"
#include "base/unique_fd.hpp"

namespace rovu {

std::string read_small_file(const std::string& path) {
    std::string text;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return text;
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(fd.get(), chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<std::size_t>(got));
    return text;
}
namespace {

bool write_all(int fd, std::string_view text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// A fresh file beside `file`, created exclusively: a name of this process's own, so the
// rename stays on one file system and two writers never share a temporary.
Result<std::pair<UniqueFd, std::filesystem::path>> create_sibling(const std::filesystem::path& file,
                                                                  mode_t mode) {
    static std::atomic<unsigned> counter{0};
    std::filesystem::path name;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = file;
        name += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        int fd;
        do {
            fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) return std::pair{UniqueFd(fd), name};
        if (errno != EEXIST) break;
    }
    return fail("could not write " + display_path(name) + ": " + os_error_text(errno));
}

}  // namespace

Result<void> replace_file_whole(const std::filesystem::path& file, std::string_view text,
                                mode_t mode) {
    auto sibling = create_sibling(file, mode);
    if (!sibling) return fail(sibling.error());
    auto& [fd, temporary] = *sibling;
    const bool whole = write_all(fd.get(), text) && ::fsync(fd.get()) == 0;
    const int write_error = errno;
    const bool closed = ::close(fd.release()) == 0;
    if (!whole || !closed) {
        const int code = whole ? errno : write_error;
        ::unlink(temporary.c_str());
        return fail("could not write " + display_path(temporary) + ": " + os_error_text(code));
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return fail("could not replace " + display_path(file) + ": " + os_error_text(code));
    }
    return {};
}

}  // namespace rovu
