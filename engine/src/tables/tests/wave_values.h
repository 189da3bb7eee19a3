#pragma once
// A value the Wave model's manual states, as the manual model holds one, for
// the tests that add stated figures to the Wave fixture.

#include <optional>
#include <string>
#include <utility>

#include "engine/src/documents/manual_model.h"

namespace engine::test {

inline ModelValue wave_stated_value(std::string name, std::string value, std::optional<std::string> unit,
                                    PageList pages, std::optional<std::string> applies_to = std::nullopt,
                                    std::string status = "stated") {
  ModelValue v;
  v.name = std::move(name);
  v.value = std::move(value);
  v.unit = std::move(unit);
  v.pages = std::move(pages);
  v.applies_to = std::move(applies_to);
  v.status = std::move(status);
  return v;
}

}  // namespace engine::test
