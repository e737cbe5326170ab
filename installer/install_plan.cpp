#include "installer/install_plan.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <regex>

#include "base/byte_path.hpp"
#include "base/json.hpp"
#include "base/os_error.hpp"
#include "base/unique_fd.hpp"
#include "installer/node_release.hpp"

namespace rovu {
namespace {

// The plan's values end up inside shell command lines and file names, so each is held to
// the shape it can legitimately have: a version cannot climb out of ~/.rovu/tmp, and a
// source cannot start with '-' and be taken for one of curl's options.
bool is_version(const std::string& text) {
    static const std::regex shape(R"(v[0-9]+\.[0-9]+\.[0-9]+)");
    return std::regex_match(text, shape);
}

// Far longer than any real base URL; also keeps the regex engine's recursion shallow.
constexpr std::size_t MAX_SOURCE_LENGTH = 2048;

bool is_source(const std::string& text) {
    if (text.size() > MAX_SOURCE_LENGTH) return false;
    static const std::regex shape(R"(https?://[^/\s'"\\]+(/[^\s'"\\]*[^/\s'"\\])?)");
    return std::regex_match(text, shape);
}

bool is_platform_name(const std::string& text) {
    static const std::regex shape(R"([a-z0-9_]+)");
    return std::regex_match(text, shape);
}

bool is_digest(const std::string& text) {
    static const std::regex shape(R"([0-9a-f]{64})");
    return std::regex_match(text, shape);
}

// The file's text, refused once it passes `limit`: nothing is read past that point.
Result<std::string> read_bounded_file(const std::filesystem::path& file, std::size_t limit) {
    const auto cannot_read = [&file](int code) {
        return fail("cannot read the install plan " + display_path(file) + ": " +
                    os_error_text(code));
    };
    int fd;
    do {
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    const UniqueFd in(fd);
    if (!in) return cannot_read(errno);
    std::string text;
    char buffer[16 << 10];
    for (;;) {
        ssize_t n;
        do {
            n = ::read(in.get(), buffer, sizeof buffer);
        } while (n < 0 && errno == EINTR);
        if (n < 0) return cannot_read(errno);
        if (n == 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > limit)
            return fail("the install plan " + display_path(file) + " is larger than " +
                        std::to_string(limit >> 10) + " KiB, which no plan is");
    }
}

Result<std::string> string_member(const Json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        return fail(std::string("\"") + name + "\" must be a string");
    return it->get<std::string>();
}

Result<PinnedBuild> parse_build(const Json& entry) {
    if (!entry.is_object()) return fail("each of \"builds\" must be an object");
    PinnedBuild build;
    for (auto [name, field] : {std::pair{"os", &build.os}, std::pair{"arch", &build.arch},
                               std::pair{"sha256", &build.sha256}}) {
        auto value = string_member(entry, name);
        if (!value) return fail(value.error());
        *field = std::move(*value);
    }
    if (!is_platform_name(build.os) || !is_platform_name(build.arch))
        return fail("\"os\" and \"arch\" must be lower-case names such as linux and x64");
    if (!is_digest(build.sha256))
        return fail("\"sha256\" must be 64 lower-case hexadecimal digits");
    return build;
}

Result<InstallPlan> parse_plan(const Json& document) {
    if (!document.is_object()) return fail("it must be a JSON object");
    InstallPlan plan;
    auto version = string_member(document, "version");
    if (!version) return fail(version.error());
    if (!is_version(*version)) return fail("\"version\" must look like v22.23.2");
    plan.version = std::move(*version);

    const auto sources = document.find("sources");
    if (sources == document.end() || !sources->is_array() || sources->empty())
        return fail("\"sources\" must be a non-empty array of URLs");
    for (const Json& source : *sources) {
        if (!source.is_string() || !is_source(source.get<std::string>()))
            return fail(
                "each of \"sources\" must be an http:// or https:// URL without a "
                "trailing slash, spaces or quotes");
        plan.sources.push_back(source.get<std::string>());
    }

    if (const auto stall = document.find("stall_seconds"); stall != document.end()) {
        if (!stall->is_number_unsigned() || stall->get<std::uint64_t>() < 1 ||
            stall->get<std::uint64_t>() > 3600)
            return fail("\"stall_seconds\" must be a whole number of seconds from 1 to 3600");
        plan.stall_limit = std::chrono::seconds(stall->get<std::uint64_t>());
    }

    const auto builds = document.find("builds");
    if (builds == document.end() || !builds->is_array()) return fail("\"builds\" must be an array");
    for (const Json& entry : *builds) {
        auto build = parse_build(entry);
        if (!build) return fail(build.error());
        plan.builds.push_back(std::move(*build));
    }
    return plan;
}

}  // namespace

InstallPlan pinned_plan() {
    InstallPlan plan;
    plan.version = NODE_VERSION;
    for (const PinnedBuildRow& row : PINNED_BUILDS)
        plan.builds.push_back(
            {std::string(row.os), std::string(row.arch), std::string(row.sha256)});
    for (std::string_view source : NODE_SOURCES) plan.sources.emplace_back(source);
    return plan;
}

Result<InstallPlan> load_install_plan(const std::filesystem::path& file) {
    auto text = read_bounded_file(file, MAX_PLAN_FILE_BYTES);
    if (!text) return fail(text.error());
    const Json document = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded())
        return fail("the install plan " + display_path(file) + " is not valid JSON");
    auto plan = parse_plan(document);
    if (!plan)
        return fail("the install plan " + display_path(file) + " is malformed: " + plan.error());
    return plan;
}

}  // namespace rovu
