#pragma once
// An application handle without a window: for rovu-doctor and the tests. Events go to a
// callback, in the order emitted; what would move a window is only counted.
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "host/app_handle.hpp"

namespace rovu {

class HeadlessApp final : public AppHandle {
  public:
    using EventSink = std::function<void(const std::string& event, const Json& payload)>;

    // `resources` replaces the resource directory beside the executable when given.
    explicit HeadlessApp(EventSink sink = {},
                         std::optional<std::filesystem::path> resources = std::nullopt);

    void emit(const std::string& event, const Json& payload) override;
    Result<std::filesystem::path> resource_dir() const override;
    void arm_handover(const std::string& address) override;
    void reopen_start_page() override;

    // The address last armed, if any.
    std::optional<std::string> armed() const;
    // How many times the start page would have been opened again.
    int reopened() const;
    ManagedState& state() override { return state_; }
    TaskRuntime& tasks() override { return tasks_; }

  private:
    std::mutex sink_mutex_;
    EventSink sink_;
    mutable std::mutex window_mutex_;
    std::optional<std::string> armed_;
    int reopened_ = 0;
    std::optional<std::filesystem::path> resources_;
    ManagedState state_;
    TaskRuntime tasks_;
};

}  // namespace rovu
