// Special members declared in a header and defined in one source file.
//
// Copying, moving and destroying a variant of many alternatives visits
// every alternative, and each file that does so instantiates that code (and
// its debug information, whose names spell out every alternative) anew. A
// message type that holds such a variant declares its members with
// CORVANE_DECLARE_VALUE_MEMBERS and one source file defines them with
// CORVANE_DEFINE_VALUE_MEMBERS; the files that only make, pass and drop
// messages then call them. CORVANE_CONVERTS_FROM_VALUE gives such a type
// (one that holds its variant as `Value value`) a constructor from any
// alternative, so `T{T::Alternative{...}}` reads as for an aggregate.
#pragma once

#include <type_traits>
#include <utility>

#define CORVANE_CONVERTS_FROM_VALUE(T)                                                                  \
    template <typename A>                                                                             \
        requires(!std::is_same_v<std::remove_cvref_t<A>, T> && std::is_constructible_v<Value, A &&>) \
    T(A&& alternative) : value(std::forward<A>(alternative)) {}

#define CORVANE_DECLARE_VALUE_MEMBERS(T) \
    T();                                 \
    T(const T&);                         \
    T(T&&) noexcept;                     \
    T& operator=(const T&);              \
    T& operator=(T&&) noexcept;          \
    ~T()

#define CORVANE_DEFINE_VALUE_MEMBERS(T)          \
    T::T() = default;                            \
    T::T(const T&) = default;                    \
    T::T(T&&) noexcept = default;                \
    T& T::operator=(const T&) = default;         \
    T& T::operator=(T&&) noexcept = default;     \
    T::~T() = default
