// The Strap and the Octet engine's models (the Octet in Poly 1 and in
// Unison, the Horn, the Split, the Quint, each on its table's own patch) in
// the models' benchmark (models_rtf_bench.cpp); the Strap sounds the last
// of the held keys.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/engine_drive.h"
#include "bench/models_bench.h"
#include "engine/src/engine.h"
#include "engine/src/models/octet/octet.h"
#include "engine/src/models/strap/strap.h"
#include "engine/src/tables/horn.h"
#include "engine/src/tables/octet.h"
#include "engine/src/tables/quint.h"
#include "engine/src/tables/split.h"
#include "engine/src/tables/strap.h"
#include "engine/src/tests/engine_test_support.h"

namespace {

engine::EngineDesign strap_bench_design() {
  engine::EngineDesign design = engine::test::design_with(
      {"strap", "oscillator"}, {}, {{"reference_pitch", 400.0, 480.0, 440.0}});
  engine::strap_controls(design.controls.edit(), design.figures, design.manual);
  return design;
}

// An Octet engine design on its model's table; `voice_assign` below 0
// leaves the table's own.
engine::EngineDesign octet_bench_design(std::string_view feature, double voice_assign) {
  engine::EngineDesign design;
  design.features.push_back(engine::test::feature_on(feature));
  design.features.push_back(engine::test::feature_on("oscillator"));
  if (feature == "horn") {
    engine::horn_controls(design.controls.edit());
  } else if (feature == "split") {
    engine::split_controls(design.controls.edit(), {});
  } else if (feature == "quint") {
    engine::quint_controls(design.controls.edit());
    // The Quint's table leaves its filter and volume to the panel.
    for (const auto& [name, value] : {std::pair{"cutoff", 0.8}, std::pair{"resonance", 0.0},
                                      std::pair{"env_mod", 0.3}, std::pair{"volume", 0.5}}) {
      design.controls.push_back(engine::Control::make("bench", name, name, 0, 1, value, "", ""));
    }
  } else {
    engine::octet_controls(design.controls.edit());
  }
  design.build_features = 0x140;
  if (voice_assign >= 0.0) design.document.controls["voice_assign"] = voice_assign;
  return design;
}

void octet_strap_print_memory() {
  engine::Engine engine(strap_bench_design());
  engine.prepare(bench::kModelsRate);
  (void)engine.note_on(60.0, bench::kModelsRate, false);
  const engine::StrapState& state = engine::EngineTestAccess::strap(engine);
  const std::size_t lists =
      (state.keys.capacity() + state.kept.capacity()) * sizeof(double);
  // The voice record sits inside the state; only its delay line is apart.
  const std::size_t voice = state.voice ? bench::voice_bytes(*state.voice) - sizeof(engine::GenericVoice) : 0;
  std::size_t pool = 0;
  for (const engine::GenericVoice& v : engine::EngineTestAccess::core(engine).voice_pool) pool += bench::voice_bytes(v);
  std::printf("octet: OctetState %zu bytes of its own; one voice %zu bytes, a pool of %zu voices %zu bytes\n",
              sizeof(engine::OctetState), sizeof(engine::GenericVoice), engine::kOctetPoolVoices,
              engine::kOctetPoolVoices * sizeof(engine::GenericVoice));
  std::printf("strap: StrapState %zu bytes (%zu its own with its voice, %zu key lists, %zu the voice's heap); "
              "the pool %zu bytes in %zu voices\n",
              sizeof(engine::StrapState) + lists + voice, sizeof(engine::StrapState), lists, voice, pool,
              engine::EngineTestAccess::core(engine).voice_pool.size());
}

}  // namespace

std::vector<bench::ModelCase> bench::octet_strap_models() {
  return {
      {"strap", strap_bench_design},
      {"octet poly 1", [] { return octet_bench_design("octet", 0.0); }},
      {"octet unison", [] { return octet_bench_design("octet", 2.0); }},
      {"horn", [] { return octet_bench_design("horn", -1.0); }},
      {"split", [] { return octet_bench_design("split", -1.0); }},
      {"quint", [] { return octet_bench_design("quint", -1.0); }},
  };
}

void bench::octet_strap_memory() { octet_strap_print_memory(); }

