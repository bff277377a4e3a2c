// A small value-or-error type: operations return their result or an error
// value, never throw across module boundaries.
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace corvane_client {

template <class E>
struct Unexpected {
    E error;
};

// Decays the argument type, so the error is held by value: an lvalue is copied, an rvalue moved,
// and a string literal becomes a `const char*`.
template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& e) {
    return {std::forward<E>(e)};
}

template <class T, class E>
class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = E;

    // A default-constructed Result is a success holding `T{}`, not an error.
    Result() requires std::is_default_constructible_v<T> : v_(std::in_place_index<0>) {}
    Result(const T& v) : v_(std::in_place_index<0>, v) {}
    Result(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}
    // Takes part only when E cannot be built from the argument, so a value that could be either is
    // not silently taken as success: with T and E both std::string, `return "x";` does not
    // compile.
    template <class U>
        requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, Result> &&
                 !std::is_same_v<std::decay_t<U>, T> && !std::is_constructible_v<E, U &&>)
    Result(U&& v) : v_(std::in_place_index<0>, std::forward<U>(v)) {}
    template <class G>
    Result(Unexpected<G> u) : v_(std::in_place_index<1>, std::move(u.error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Check ok() first: on an error the assert fires, and with NDEBUG std::get throws
    // std::bad_variant_access.
    T& value() & { assert(ok()); return std::get<0>(v_); }
    const T& value() const& { assert(ok()); return std::get<0>(v_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }

    E& error() & { assert(!ok()); return std::get<1>(v_); }
    const E& error() const& { assert(!ok()); return std::get<1>(v_); }
    E&& error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

    // Copies the held value, even from a temporary Result, so T must be copyable.
    template <class U>
    T value_or(U&& fallback) const& {
        return ok() ? value() : static_cast<T>(std::forward<U>(fallback));
    }

private:
    // Index 0 is success and 1 is error; going by index lets T and E be the same type.
    std::variant<T, E> v_;
};

// Result of an operation with no value on success.
template <class E>
class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    Result() = default;
    template <class G>
    Result(Unexpected<G> u) : err_(std::move(u.error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const E& error() const& { assert(failed_); return err_; }
    E&& error() && { assert(failed_); return std::move(err_); }

private:
    // Default-constructed on success, so E needs a default constructor and only failed_ tells the
    // two states apart.
    E err_{};
    bool failed_ = false;
};

}  // namespace corvane_client
