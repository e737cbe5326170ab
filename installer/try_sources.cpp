#include "installer/download_archive.hpp"
#include "installer/install_runtime.hpp"
#include "installer/node_release.hpp"
#include "installer/probes.hpp"
#include "installer/verify_archive.hpp"

namespace rovu {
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

}  // namespace rovu
