#include "base/os_error.hpp"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstring>

#include "base/utf8.hpp"

namespace rovu {

std::string os_error_text(int code) {
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return system_text_as_utf8(text) + " (os error " + std::to_string(code) + ")";
}

std::string system_text_as_utf8(std::string_view text) {
    // The C library writes its texts in the character set of the locale (LC_CTYPE): ISO
    // 8859-1 in fr_FR.ISO-8859-1, where "périphérique" is not UTF-8.
    const char* codeset = nl_langinfo(CODESET);
    if (is_valid_utf8(text) || !codeset || !*codeset) return lossy_utf8(text);
    iconv_t convert = iconv_open("UTF-8", codeset);
    if (convert == reinterpret_cast<iconv_t>(-1)) return lossy_utf8(text);
    std::string in(text), out(text.size() * 4 + 4, '\0');
    char* from = in.data();
    char* to = out.data();
    std::size_t from_left = in.size(), to_left = out.size();
    const std::size_t done = iconv(convert, &from, &from_left, &to, &to_left);
    iconv_close(convert);
    if (done == static_cast<std::size_t>(-1) || from_left != 0) return lossy_utf8(text);
    out.resize(out.size() - to_left);
    return lossy_utf8(out);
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
