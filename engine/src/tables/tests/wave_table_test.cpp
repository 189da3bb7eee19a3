#include "engine/src/tables/wave.h"

#include <iostream>

#include <gtest/gtest.h>

#include "engine/src/tables/tests/table_checks.h"

namespace engine {
namespace {

TEST(WaveProbe, Dump) {
  const EngineDesign d = test::fixture_design("wave_bank");
  for (const auto& c : d.components) {
    std::cout << c.id << " kind=" << c.kind << " desc=" << c.kind_description << " nets=" << c.nets.size()
              << " notes=" << c.notes.size() << " mn=" << c.modelling_notes.size() << " block=" << c.block.value_or("-")
              << " pages=" << c.pages.size() << "\n";
  }
  std::cout << d.controls.size() << " controls\n";
  for (const auto& c : d.controls) std::cout << c.name << " | " << c.source << "\n";
}

}  // namespace
}  // namespace engine
