#include "installer/verify_archive.hpp"

#include "base/utf8.hpp"
#include "installer/install_record.hpp"
#include "installer/node_release.hpp"
#include "installer/report_progress.hpp"
#include "installer/shell_command.hpp"

namespace rovu {
namespace {

// The archive goes to the tool on its standard input: given a file name that holds a
// backslash or a newline, both tools escape it and put a backslash before the digest, which
// then never matches. Read from stdin, the line is the digest and "-".
std::string checksum_command(const std::filesystem::path& file) {
    const std::string quoted = shell_quoted(file.native());
    return "if command -v shasum >/dev/null 2>&1; then shasum -a 256 < '" + quoted +
           "' | cut -d' ' -f1; elif command -v sha256sum >/dev/null 2>&1; then sha256sum < '" +
           quoted + "' | cut -d' ' -f1; else echo NO_CHECKSUM_TOOL; fi";
}

}  // namespace

Result<Verdict> verify_archive(AppHandle& app, const std::filesystem::path& file,
                               const std::string& pinned_sha256, const std::string& url,
                               std::uint64_t total) {
    report_progress(app, "checking", total, total, "");
    auto output = run_shell(checksum_command(file));
    if (!output) return fail("could not verify what arrived: " + output.error());

    const std::string_view digest = trim_unicode(*output);
    std::error_code ignored;
    if (digest == "NO_CHECKSUM_TOOL") {
        std::filesystem::remove(file, ignored);
        return fail(
            "neither shasum nor sha256sum is on this machine, so what arrived could "
            "not be verified");
    }
    // No case folding, and an empty answer (the tool failed inside the pipeline) can never
    // match: only the exact 64 characters the tool prints for the pinned archive will do.
    if (digest.size() != 64 || digest != pinned_sha256) {
        std::filesystem::remove(file, ignored);
        return Verdict::mismatch;
    }
    set_last_verified_source(url_host(url));
    return Verdict::match;
}

}  // namespace rovu
