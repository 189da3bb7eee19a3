#pragma once
// One visitor made of several lambdas, for std::visit over the commands'
// variants.

namespace engine {

template <class... Visitors>
struct Overloaded : Visitors... {
  using Visitors::operator()...;
};

}  // namespace engine
