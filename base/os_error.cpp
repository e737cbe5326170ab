#include "base/os_error.hpp"

#include <cerrno>
#include <cstring>

namespace rovu {

std::string os_error_text(int code) {
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return std::string(text) + " (os error " + std::to_string(code) + ")";
}

std::string OsError::text() const {
    return os_error_text(code);
}

OsError last_os_error() {
    return OsError{errno};
}

std::string_view failure_class(int code) {
    switch (code) {
        case EPERM:
        case EACCES:
            return "permission denied";
        case ENOENT:
            return NOT_FOUND_CLASS;
        case ECONNREFUSED:
            return "connection refused";
        case ECONNRESET:
            return "connection reset";
        case EHOSTUNREACH:
            return "host unreachable";
        case ENETUNREACH:
            return "network unreachable";
        case ECONNABORTED:
            return "connection aborted";
        case ENOTCONN:
            return "not connected";
        case EADDRINUSE:
            return "address in use";
        case EADDRNOTAVAIL:
            return "address not available";
        case ENETDOWN:
            return "network down";
        case EPIPE:
            return "broken pipe";
        case EEXIST:
            return "entity already exists";
        case EAGAIN:
            return "operation would block";
        case ENOTDIR:
            return "not a directory";
        case EISDIR:
            return "is a directory";
        case ENOTEMPTY:
            return "directory not empty";
        case EROFS:
            return "read-only filesystem or storage medium";
        case ELOOP:
            return "filesystem loop or indirection limit (e.g. symlink loop)";
        case ESTALE:
            return "stale network file handle";
        case EINVAL:
            return "invalid input parameter";
        case ETIMEDOUT:
            return TIMED_OUT_CLASS;
        case ENOSPC:
            return "no storage space";
        case ESPIPE:
            return "seek on unseekable file";
        case EDQUOT:
            return "quota exceeded";
        case EFBIG:
            return "file too large";
        case EBUSY:
            return "resource busy";
        case ETXTBSY:
            return "executable file busy";
        case EDEADLK:
            return "deadlock";
        case EXDEV:
            return "cross-device link or rename";
        case EMLINK:
            return "too many links";
        case ENAMETOOLONG:
            return "invalid filename";
        case E2BIG:
            return "argument list too long";
        case EINTR:
            return "operation interrupted";
        case ENOSYS:
        case EOPNOTSUPP:
            return "unsupported";
        case ENOMEM:
            return "out of memory";
        case EINPROGRESS:
            return "in progress";
        case EMFILE:
            return "too many open files";
        default:
            return "uncategorized error";
    }
}

}  // namespace rovu
