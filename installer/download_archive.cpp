#include "installer/download_archive.hpp"

#include "installer/shell_command.hpp"

namespace rovu {

Result<void> download_archive(AppHandle& app, const std::string& url,
                              const std::filesystem::path& file, std::uint64_t total) {
    // Progress always starts from an empty file, whatever an earlier attempt left behind.
    std::error_code ignored;
    std::filesystem::remove(file, ignored);

    const std::string command = "curl -fsSL --max-time 900 --retry 2 --retry-delay 2 -C - '" +
                                shell_quoted(url) + "' -o '" + shell_quoted(file.native()) + "'";
    auto download = start_shell(command);
    if (!download) return fail("could not be reached: " + download.error());

    auto status = watch_download(app, *download, url, file, total);
    if (status && exited_with(*status, 0)) return {};
    std::filesystem::remove(file, ignored);
    if (!status) return fail(status.error());
    return fail("the source stopped responding");
}

}  // namespace rovu
