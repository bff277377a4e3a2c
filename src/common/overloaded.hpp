// A visitor made of lambdas: std::visit(Overloaded{[](A&) {...}, [](B&) {...}}, v).
#pragma once

namespace corvane_client {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace corvane_client
