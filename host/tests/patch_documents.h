#pragma once
// The smallest patch document the store takes for the Norb44 product: what
// the patch store's tests save, rename and read back.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace host::testing {

inline constexpr std::string_view kPatchProduct = "plinthwork-norb44";

inline nlohmann::json patch_named(std::string name, nlohmann::json tone = nlohmann::json::object()) {
  return nlohmann::json{{"format", "plinthwork-patch"},
                        {"version", 1},
                        {"name", std::move(name)},
                        {"product", kPatchProduct},
                        {"tone", std::move(tone)}};
}

}  // namespace host::testing
