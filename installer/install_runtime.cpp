#include "installer/install_runtime.hpp"

#include <sys/stat.h>

#include "base/byte_path.hpp"
#include "base/clock.hpp"
#include "discovery/check_node.hpp"
#include "installer/download_archive.hpp"
#include "installer/ensure_private_dir.hpp"
#include "installer/install_record.hpp"
#include "installer/node_release.hpp"
#include "installer/probes.hpp"
#include "installer/report_progress.hpp"
#include "installer/unpack_runtime.hpp"
#include "installer/verify_archive.hpp"

namespace rovu {
namespace {

bool has_metadata(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

InstallPaths install_paths() {
    InstallPaths paths;
    paths.root = home_dir() / ".rovu";
    paths.tmp = paths.root / "tmp";
    paths.runtime_dir = paths.root / "node";
    paths.executable = paths.runtime_dir / "bin" / "node";
    paths.record = paths.root / "node-install.json";
    return paths;
}

Result<std::string> install_runtime(AppHandle& app, const InstallPlan& plan) {
    const InstallPaths paths = install_paths();
    if (check_node(paths.executable)) return display_path(paths.executable);

    std::error_code ignored;
    // An executable that is there but unusable is a broken install; leftovers without one
    // are simply unpacked over.
    if (has_metadata(paths.executable)) std::filesystem::remove_all(paths.runtime_dir, ignored);

    const auto build = pinned_build(plan.builds, THIS_OS, THIS_ARCH);
    if (!build)
        return fail("no Node build pinned for " + std::string(THIS_OS) + "-" +
                    std::string(THIS_ARCH));
    const std::string archive = archive_name(plan.version, THIS_OS, THIS_ARCH);

    if (auto made = ensure_private_dir(paths.root); !made) return fail(made.error());
    if (auto made = ensure_private_dir(paths.tmp); !made) return fail(made.error());
    const std::filesystem::path download_path = paths.tmp / archive;

    const MonotonicTime started = monotonic_now();
    report_progress(app, "finding", 0, 0, "");

    auto chosen = try_sources(app, plan, archive, download_path, build->sha256);
    if (!chosen) return fail(chosen.error());

    const std::uint64_t total = chosen->total;
    if (auto unpacked = unpack_runtime(app, download_path, paths.runtime_dir, total); !unpacked)
        return fail(unpacked.error());
    std::filesystem::remove(download_path, ignored);
    write_install_record(paths.record,
                         success_record(plan.version, total, millis_since(started), chosen->refused,
                                        url_host(chosen->url).value_or("?")));
    report_progress(app, "done", total, total, "");

    if (check_node(paths.executable)) return display_path(paths.executable);
    std::filesystem::remove_all(paths.runtime_dir, ignored);
    return fail("the Node runtime unpacked but will not run");
}

namespace {

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty()) text += ", ";
        text += part;
    }
    return text;
}

}  // namespace

Result<ChosenSource> try_sources(AppHandle& app, const InstallPlan& plan,
                                 const std::string& archive,
                                 const std::filesystem::path& download_path,
                                 const std::string& sha256) {
    std::vector<std::string> refused;
    const auto refuse = [&](const std::string& label, const std::string& reason) {
        refused.push_back(label + " (" + reason + ")");
    };
    for (const std::string& base : plan.sources) {
        const std::string label = source_label(base);
        const std::string url = download_url(base, plan.version, archive);

        const std::string status = probe_source(url);
        if (status.empty()) {
            refuse(label, "no answer");
            continue;
        }
        if (status != "200") {
            refuse(label, status);
            continue;
        }
        const std::uint64_t total = probe_size(url);

        if (auto downloaded = download_archive(app, url, download_path, total); !downloaded) {
            refuse(label, downloaded.error());
            continue;
        }
        auto verdict = verify_archive(app, download_path, sha256, url, total);
        if (!verdict) return fail(verdict.error());
        if (*verdict == Verdict::mismatch) {
            refuse(label, "checksum");
            continue;
        }
        return ChosenSource{url, total, std::move(refused)};
    }
    return fail("no source for the Node runtime worked \u2014 tried " + joined(refused));
}

Result<std::string> run_install(AppHandle& app, const InstallPlan& plan) {
    const MonotonicTime started = monotonic_now();
    auto installed = install_runtime(app, plan);
    if (!installed) {
        write_install_record(
            install_paths().record,
            failure_record(plan.version, millis_since(started), last_verified_source().value_or(""),
                           installed.error()));
    }
    return installed;
}

}  // namespace rovu
