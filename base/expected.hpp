#pragma once
// std::expected where the standard library has it (GCC 12). Clang 14 cannot compile
// libstdc++'s <expected>, so it gets this small stand-in with the same spelling for the
// parts we use: construction from a value or an unexpected, has_value, *, ->, value,
// error, value_or. Monadic members are left out on purpose; don't use them.
#if __has_include(<expected>)
#include <expected>
#endif

#if defined(__cpp_lib_expected)

namespace rovu {
using std::expected;
using std::unexpected;
}  // namespace rovu

#else

#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

namespace rovu {

template <class E>
class unexpected {
public:
    template <class G = E>
        requires std::is_constructible_v<E, G>
    explicit unexpected(G&& error) : error_(std::forward<G>(error)) {}
    E& error() & { return error_; }
    const E& error() const& { return error_; }
    E&& error() && { return std::move(error_); }

private:
    E error_;
};

template <class E>
unexpected(E) -> unexpected<E>;

template <class T, class E>
class expected {
public:
    using value_type = T;
    using error_type = E;

    expected()
        requires std::is_default_constructible_v<T>
        : storage_(std::in_place_index<0>) {}
    template <class U = T>
        requires(std::is_constructible_v<T, U> &&
                 !std::is_same_v<std::remove_cvref_t<U>, expected> &&
                 !std::is_same_v<std::remove_cvref_t<U>, unexpected<E>>)
    expected(U&& value) : storage_(std::in_place_index<0>, std::forward<U>(value)) {}
    template <class G>
    expected(const unexpected<G>& error) : storage_(std::in_place_index<1>, error.error()) {}
    template <class G>
    expected(unexpected<G>&& error)
        : storage_(std::in_place_index<1>, std::move(error).error()) {}

    bool has_value() const { return storage_.index() == 0; }
    explicit operator bool() const { return has_value(); }
    T& operator*() & { return std::get<0>(storage_); }
    const T& operator*() const& { return std::get<0>(storage_); }
    T&& operator*() && { return std::get<0>(std::move(storage_)); }
    T* operator->() { return &std::get<0>(storage_); }
    const T* operator->() const { return &std::get<0>(storage_); }
    T& value() & { return checked(), std::get<0>(storage_); }
    const T& value() const& { return checked(), std::get<0>(storage_); }
    T&& value() && { return checked(), std::get<0>(std::move(storage_)); }
    E& error() & { return std::get<1>(storage_); }
    const E& error() const& { return std::get<1>(storage_); }
    E&& error() && { return std::get<1>(std::move(storage_)); }
    template <class U>
    T value_or(U&& other) const& {
        return has_value() ? **this : static_cast<T>(std::forward<U>(other));
    }

private:
    void checked() const {
        if (!has_value()) throw std::logic_error("expected holds an error");
    }
    std::variant<T, E> storage_;
};

template <class E>
class expected<void, E> {
public:
    using value_type = void;
    using error_type = E;

    expected() = default;
    template <class G>
    expected(const unexpected<G>& error) : error_(error.error()) {}
    template <class G>
    expected(unexpected<G>&& error) : error_(std::move(error).error()) {}

    bool has_value() const { return !error_.has_value(); }
    explicit operator bool() const { return has_value(); }
    void operator*() const {}
    void value() const {
        if (!has_value()) throw std::logic_error("expected holds an error");
    }
    E& error() & { return *error_; }
    const E& error() const& { return *error_; }
    E&& error() && { return std::move(*error_); }

private:
    std::optional<E> error_;
};

}  // namespace rovu

#endif
