// A Sound read into the record the Norb44 voice plays from, off the audio
// thread: BM_PrepareSound times Engine::prepare_sound for a full Sound
// (sixteen stored patterns with every lane written, 64 drawn curves, ten
// assigned materials: five in the cache, five in the load table only);
// record_bytes is the heap the record holds (its upgraded document, curves,
// patterns and layer records; the materials are shared, not counted),
// heap_calls the allocations one preparation makes. BM_RefreshSoundMaterials
// times the refresh that reads the materials again.

#include <cstdint>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "bench/bench_heap.h"
#include "engine/pellam/pellam-material/load_table.h"
#include "engine/src/engine.h"
#include "engine/src/models/norb44/sound/norb44_sound.h"

namespace {

// Builds one stored pattern from the slot number alone, so a run is repeatable. Each of the eight
// lanes gets 32 steps plus its own entry under "len", "lock" and "dice".
nlohmann::json full_slot(int slot) {
  nlohmann::json pattern = {{"len", nlohmann::json::object()}, {"lock", nlohmann::json::object()},
                            {"dice", nlohmann::json::object()}};
  for (const char* lane : {"gate", "chance", "pitch", "octave", "vel", "dur", "ratchet", "mod"}) {
    nlohmann::json steps = nlohmann::json::array();
    for (int i = 0; i < 32; ++i) {
      // Always 0 to 4. Since 7 leaves 2 modulo 5, slot 0 runs 0, 2, 4, 1, 3 and repeats; slot 3
      // starts that cycle at 3.
      const int n = (i * 7 + slot) % 5;
      if (std::string(lane) == "pitch") {
        steps.push_back(nlohmann::json::array({n - 2, i % 3 == 0 ? 1 : 0}));
      } else if (std::string(lane) == "chance" || std::string(lane) == "dur" || std::string(lane) == "mod") {
        steps.push_back(0.25 * n);
      } else {
        steps.push_back(n);
      }
    }
    pattern[lane] = std::move(steps);
    // Slots 0 to 15 give lengths 11 to 26, so a length never passes the 32 steps written.
    pattern["len"][lane] = 8 + (slot + 3) % 24;
    pattern["lock"][lane] = nlohmann::json::array({0, slot, 31});
    pattern["dice"][lane] = 0.125 * (slot % 8);
  }
  return pattern;
}

nlohmann::json full_curves() {
  nlohmann::json curves = nlohmann::json::object();
  for (int k = 0; k < 32; ++k) {
    nlohmann::json points = nlohmann::json::array();
    // The middle value stays within 0 to 1: for k = 3, i = 4 it is 12 % 7 = 5, then 5 / 6. When k
    // is a multiple of 7 it is 0 throughout.
    for (int i = 0; i < 16; ++i) points.push_back({i / 15.0, (i * k % 7) / 6.0, 0.1 * (i % 3)});
    curves["lfo." + std::to_string(k)] = {{"pts", std::move(points)}};
  }
  for (int k = 0; k < 16; ++k) {
    nlohmann::json stages = nlohmann::json::array();
    for (int i = 0; i < 6; ++i) stages.push_back({{"t", 0.05 * (i + 1)}, {"l", 1.0 - i / 6.0}, {"c", -0.25}});
    curves["env." + std::to_string(k)] = {{"st", std::move(stages)}, {"pk", 1}, {"sus", 3}, {"loop", {2, 4}}};
  }
  for (int k = 0; k < 16; ++k) {
    nlohmann::json levels = nlohmann::json::array();
    for (int i = 0; i < 64; ++i) levels.push_back(1.0 / (i + 1 + k));
    // The trailing k keeps the keys apart, as k % 3 repeats: k = 0 and k = 3 give "a.hm1.0" and
    // "a.hm1.3". Without it curves would overwrite each other and the total would fall below 64.
    curves[std::string(k < 8 ? "a" : "b") + ".hm" + std::to_string(k % 3 + 1) + "." + std::to_string(k)] = {
        {"a", std::move(levels)}};
  }
  return curves;
}

// Ten materials held for the process, the first five also published.
nlohmann::json held_materials() {
  // Indexed by k below, so the order decides which targets resolve from where: "a.s1" to "b.s1"
  // are published, "b.hm2.b" to "conv1" are in the load table only.
  static const char* const kTargets[] = {"a.s1",    "a.s2",    "a.hm1.b", "a.noi", "b.s1",
                                         "b.hm2.b", "b.hm3.b", "b.s3",    "b.noi", "conv1"};
  nlohmann::json materials = nlohmann::json::array();
  nlohmann::json assign = nlohmann::json::object();
  const std::shared_ptr<pellam::MaterialLoadTable>& table = pellam::material_load_table();
  for (int k = 0; k < 10; ++k) {
    auto material = std::make_shared<pellam::Material>();
    // The level depends on k so that the ten recordings differ in content and therefore in hash;
    // identical samples would make them one material to a lookup by hash.
    material->payload = pellam::Recording{std::nullopt, std::vector<float>(4800, 0.001f * static_cast<float>(k + 1))};
    material->content_hash = pellam::hash_samples(material->recording()->samples);
    const pellam::MaterialRef held = table->insert(material, std::nullopt, false);
    if (k < 5) {
      table->set_analysis(held->content_hash, std::make_shared<const pellam::SoundAnalysis>());
      engine::publish_material(held);
    }
    const std::string id = "m" + std::to_string(k);
    // The document carries no samples: the hash text is what ties an entry to the material held
    // above.
    materials.push_back({{"id", id}, {"kind", "recording"}, {"name", id}, {"hash", held->content_hash.to_text()}});
    assign[kTargets[k]] = id;
  }
  return {{"materials", std::move(materials)}, {"assign", std::move(assign)}};
}

// Built on the first call and shared by both benchmarks, so the materials are inserted and
// published once. The reference stays valid until the process exits.
const nlohmann::json& full_sound() {
  static const nlohmann::json sound = [] {
    nlohmann::json steps = {{"a.pat", {{"slots", nlohmann::json::array()}}},
                            {"b.pat", {{"slots", nlohmann::json::array()}}}};
    for (int slot = 0; slot < 8; ++slot) {
      steps["a.pat"]["slots"].push_back(full_slot(slot));
      steps["b.pat"]["slots"].push_back(full_slot(slot + 8));
    }
    nlohmann::json made = held_materials();
    made["norb44v"] = 1;
    made["steps"] = std::move(steps);
    made["curves"] = full_curves();
    made["scale"] = {0, 2, 4, 5, 7, 9, 11};
    made["params"] = {{"a.s1.engine", 5}, {"a.s2.engine", 3}, {"b.s1.engine", 2}};
    return made;
  }();
  return sound;
}

void BM_PrepareSound(benchmark::State& state) {
  // Fetched ahead of the loop, which keeps building the document out of the timing.
  const nlohmann::json& sound = full_sound();
  for (auto _ : state) benchmark::DoNotOptimize(engine::Engine::prepare_sound(sound));

  bench::heap_counting(true);
  const bench::HeapTally before = bench::heap_tally();
  // Must still be alive when the second tally is read: temporaries freed by then cancel out of the
  // bytes, while their allocations still count as calls.
  engine::PreparedSoundRef record = engine::Engine::prepare_sound(sound);
  const bench::HeapTally after = bench::heap_tally();
  // Switched off before the counters are stored, since adding them to the map allocates too.
  bench::heap_counting(false);
  state.counters["record_bytes"] = static_cast<double>(after.bytes - before.bytes);
  state.counters["heap_calls"] = static_cast<double>(after.allocations - before.allocations);
  // "conv1" is the tenth material, held in the load table only, so a null here shows that path
  // failed and the timings cover less work than intended.
  if (!record->materials.assigned || record->materials.conv1 == nullptr) state.SkipWithError("materials unresolved");
}
BENCHMARK(BM_PrepareSound)->Unit(benchmark::kMicrosecond);

void BM_RefreshSoundMaterials(benchmark::State& state) {
  // Prepared once outside the loop, so each iteration refreshes from the same record and only the
  // refresh is timed.
  const engine::PreparedSoundRef record = engine::Engine::prepare_sound(full_sound());
  for (auto _ : state) benchmark::DoNotOptimize(engine::Engine::refresh_sound_materials(*record));
}
BENCHMARK(BM_RefreshSoundMaterials)->Unit(benchmark::kMicrosecond);

}  // namespace
