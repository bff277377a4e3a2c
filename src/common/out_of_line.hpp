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
// alternative, so `T{T::Alternative{...}}` reads as for an aggregate; the
// variant itself is made in the defining file too.
//
// The other pairs:
//   CORVANE_DECLARE_COPY_MEMBERS / CORVANE_DEFINE_VALUE_COPY_MEMBERS for a
//   type without a default constructor: its variant's first alternative
//   has none, or has one only once the message is complete (a nested
//   struct with default member initializers), or the type never had one;
//   CORVANE_CONVERTS_FROM_VARIANT / CORVANE_DEFINE_VARIANT_MEMBERS for a
//   type that derives from its variant V, so std::visit, std::get and
//   std::holds_alternative take it as they take V.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

namespace corvane_client::out_of_line {

template <typename A, typename V>
struct AlternativeOf : std::false_type {};
template <typename A, typename... Ts>
struct AlternativeOf<A, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<A, Ts> || ...)> {
    static constexpr std::size_t index = [] {
        std::size_t i = 0;
        (void)((std::is_same_v<A, Ts> ? true : (++i, false)) || ...);
        return i;
    }();
};

// One alternative on its way to the source file that makes the variant:
// which one, where it is, and whether it may be moved from. Making a
// variant from an alternative in a header would instantiate the variant's
// converting constructor and, since a constructor may have to undo its
// members, its destructor (a visit of every alternative) in every includer.
struct AlternativeRef {
    std::size_t index;
    void* object;
    bool move;
};

template <typename A>
AlternativeRef alternative_ref(A&& alternative, std::size_t index) {
    constexpr bool move = std::is_rvalue_reference_v<A&&> && !std::is_const_v<std::remove_reference_t<A>>;
    return {index, const_cast<void*>(static_cast<const void*>(std::addressof(alternative))), move};
}

template <typename V, std::size_t I>
V make_alternative(void* object, bool move) {
    using A = std::variant_alternative_t<I, V>;
    if (move) return V(std::in_place_index<I>, std::move(*static_cast<A*>(object)));
    return V(std::in_place_index<I>, *static_cast<const A*>(object));
}

// Only in the defining source file.
template <typename V>
V make_variant(AlternativeRef alternative) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        using Make = V (*)(void*, bool);
        static constexpr Make makers[] = {&make_alternative<V, I>...};
        return makers[alternative.index](alternative.object, alternative.move);
    }(std::make_index_sequence<std::variant_size_v<V>>{});
}

}  // namespace corvane_client::out_of_line

// A constructor from any alternative of `Value` (exactly one of its types),
// which hands it to a constructor defined with CORVANE_DEFINE_VALUE_MEMBERS.
#define CORVANE_CONVERTS_FROM_VALUE(T) CORVANE_CONVERTS_FROM_VARIANT(T, Value)

#define CORVANE_CONVERTS_FROM_VARIANT(T, V)                                                         \
    template <typename A>                                                                          \
        requires ::corvane_client::out_of_line::AlternativeOf<std::remove_cvref_t<A>, V>::value     \
    T(A&& alternative)                                                                             \
        : T(::corvane_client::out_of_line::alternative_ref(                                        \
              std::forward<A>(alternative),                                                        \
              ::corvane_client::out_of_line::AlternativeOf<std::remove_cvref_t<A>, V>::index)) {}  \
    explicit T(::corvane_client::out_of_line::AlternativeRef alternative)

#define CORVANE_DECLARE_COPY_MEMBERS(T) \
    T(const T&);                        \
    T(T&&) noexcept;                    \
    T& operator=(const T&);             \
    T& operator=(T&&) noexcept;         \
    ~T()

#define CORVANE_DECLARE_VALUE_MEMBERS(T) \
    T();                                 \
    CORVANE_DECLARE_COPY_MEMBERS(T)

#define CORVANE_DEFINE_COPY_MEMBERS(T)           \
    T::T(const T&) = default;                    \
    T::T(T&&) noexcept = default;                \
    T& T::operator=(const T&) = default;         \
    T& T::operator=(T&&) noexcept = default;     \
    T::~T() = default

#define CORVANE_DEFINE_SPECIAL_MEMBERS(T) \
    T::T() = default;                     \
    CORVANE_DEFINE_COPY_MEMBERS(T)

// The constructor from an alternative of `Value value`.
#define CORVANE_DEFINE_VALUE_CONSTRUCTOR(T)                                   \
    T::T(::corvane_client::out_of_line::AlternativeRef alternative)           \
        : value(::corvane_client::out_of_line::make_variant<Value>(alternative)) {}

// For a type that holds its variant as `Value value`.
#define CORVANE_DEFINE_VALUE_MEMBERS(T)  \
    CORVANE_DEFINE_VALUE_CONSTRUCTOR(T)  \
    CORVANE_DEFINE_SPECIAL_MEMBERS(T)

// The same for a type declared with CORVANE_DECLARE_COPY_MEMBERS.
#define CORVANE_DEFINE_VALUE_COPY_MEMBERS(T) \
    CORVANE_DEFINE_VALUE_CONSTRUCTOR(T)      \
    CORVANE_DEFINE_COPY_MEMBERS(T)

// For a type that derives from its variant `V`.
#define CORVANE_DEFINE_VARIANT_MEMBERS(T, V)                                   \
    T::T(::corvane_client::out_of_line::AlternativeRef alternative)            \
        : V(::corvane_client::out_of_line::make_variant<V>(alternative)) {}    \
    CORVANE_DEFINE_SPECIAL_MEMBERS(T)
