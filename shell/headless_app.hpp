#pragma once
// An application handle without a window: for rovu-doctor and the tests. Events go to a
// callback, in the order emitted.
#include <functional>
#include <mutex>
#include <optional>

#include "shell/app_handle.hpp"

namespace rovu {

class HeadlessApp final : public AppHandle {
public:
    using EventSink = std::function<void(const std::string& event, const Json& payload)>;

    // `resources` replaces the resource directory beside the executable when given.
    explicit HeadlessApp(EventSink sink = {},
                         std::optional<std::filesystem::path> resources = std::nullopt);

    void emit(const std::string& event, const Json& payload) override;
    Result<std::filesystem::path> resource_dir() const override;
    ManagedState& state() override { return state_; }
    TaskRuntime& tasks() override { return tasks_; }

private:
    std::mutex sink_mutex_;
    EventSink sink_;
    std::optional<std::filesystem::path> resources_;
    ManagedState state_;
    TaskRuntime tasks_;
};

}  // namespace rovu
