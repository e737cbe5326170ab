#pragma once
// Application-wide values, one per type, registered before the window exists and reachable
// from every command and from the exit hook for the lifetime of the process.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace rovu {

class ManagedState {
  public:
    // Registers `value` as the one T. A second T is a programming error and stops the process.
    template <class T>
    void manage(std::shared_ptr<T> value) {
        std::lock_guard lock(mutex_);
        auto [it, inserted] = values_.emplace(std::type_index(typeid(T)), std::move(value));
        if (!inserted) {
            std::fprintf(stderr, "rovu: state of type %s is already managed\n", typeid(T).name());
            std::abort();
        }
    }

    // The registered T, or nullptr when none was registered.
    template <class T>
    T* get() const {
        std::lock_guard lock(mutex_);
        auto it = values_.find(std::type_index(typeid(T)));
        return it == values_.end() ? nullptr : static_cast<T*>(it->second.get());
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace rovu
