#include "discovery/node_status.hpp"

#include "base/byte_path.hpp"
#include "discovery/find_node.hpp"

namespace rovu {
namespace {

Json found_answer(const std::filesystem::path& found) {
    const std::filesystem::path installed = installed_node_path();
    if (!installed.empty() && same_path(found, installed))
        return {{"have", true}, {"where", "rovu"}};
    return {{"have", true}, {"where", "system"}, {"path", display_path(found)}};
}

Json nothing_found_answer(const std::string& report) {
    const std::filesystem::path home = home_dir();
    const std::string into = home.empty() ? "~/.rovu/node" : display_path(home / ".rovu" / "node");
    return {{"have", false}, {"tried", report}, {"into", into}};
}

// The page decides on `have` alone, so a failed search still lets it install.
Json task_failed_answer(const std::string& failure) {
    return {{"have", false}, {"tried", Json::array({failure})}};
}

}  // namespace

OrderedJson node_status_with(AppHandle& app, std::function<NodeSearch()> search) {
    const Result<NodeSearch> outcome = app.tasks().run_blocking<NodeSearch>(std::move(search));
    if (!outcome) return to_ordered(task_failed_answer(outcome.error()));
    if (*outcome) return to_ordered(found_answer(**outcome));
    return to_ordered(nothing_found_answer(outcome->error()));
}

Result<OrderedJson> node_status(AppHandle& app) {
    return node_status_with(app, [] { return find_node(); });
}

}  // namespace rovu
