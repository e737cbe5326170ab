#include "base/utf8.hpp"

#include <cstdint>

namespace rovu {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Length of the valid sequence starting at `i`, or 0 with `invalid_len` set to the length of
// the maximal subpart that has to be replaced by one U+FFFD.
std::size_t valid_sequence_at(std::string_view s, std::size_t i, std::size_t& invalid_len) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t lead = byte(i);
    invalid_len = 1;
    if (lead < 0x80) return 1;
    std::size_t need;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) return 0;
        const std::uint8_t c = byte(i + k);
        const std::uint8_t min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
        if (c < min || c > max) return 0;
        invalid_len = k + 1;
    }
    return need + 1;
}

std::uint32_t decode_at(std::string_view s, std::size_t i, std::size_t len) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    if (len == 1) return byte(i);
    std::uint32_t cp = byte(i) & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
    return cp;
}

bool is_unicode_space(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 ||
           cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
           cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    std::size_t invalid_len = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t len = valid_sequence_at(bytes, i, invalid_len);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t invalid_len = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t len = valid_sequence_at(bytes, i, invalid_len);
        if (len == 0) {
            out += REPLACEMENT;
            i += invalid_len;
        } else {
            out.append(bytes.substr(i, len));
            i += len;
        }
    }
    return out;
}

std::string_view trim_unicode(std::string_view text) {
    // Walk valid sequences only; an invalid byte is never white space and stops the trim.
    std::size_t begin = 0, invalid_len = 0;
    while (begin < text.size()) {
        const std::size_t len = valid_sequence_at(text, begin, invalid_len);
        if (len == 0 || !is_unicode_space(decode_at(text, begin, len))) break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back over continuation bytes to the start of the last sequence.
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 &&
               (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80)
            --start;
        const std::size_t len = valid_sequence_at(text, start, invalid_len);
        if (len != end - start || !is_unicode_space(decode_at(text, start, len))) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace rovu
