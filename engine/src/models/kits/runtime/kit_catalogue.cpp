/*
 * Turns a table row and its controls into the clamped params of a strike, tells when a decaying
 * voice may end, and ticks the bank of squares. Control readings arrive by two routes that build
 * the same names: a binding resolves them to slots once and then reads by row index, while
 * kit_row_controls looks them up by name at each call. Both read all six suffixes whatever the row
 * lists, and kit_voice_params then picks the ones that count.
 */
#include "engine/src/models/kits/runtime/kit_catalogue.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace engine {
namespace {

bool kit_row_has(const KitVoiceSpec& row, std::string_view suffix) {
  return std::ranges::find(row.controls, suffix) != row.controls.end();
}

std::string kit_row_control(const KitVoiceSpec& row, std::string_view suffix) {
  std::string name(row.id);
  name += '_';
  name += suffix;
  return name;
}

constexpr std::array<double, 6> kMetallicHz = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};

}  // namespace

bool kit_done_decay(const KitVoiceParams& params, double t) {
  // A decay of 0.5 s ends the voice after 0.7 s.
  return t > params.decay * 1.3 + 0.05;
}

bool kit_done_decay_tight(const KitVoiceParams& params, double t) { return t > params.decay + 0.01; }

bool kit_done_decay_min014(const KitVoiceParams& params, double t) {
  // The floor keeps short decays sounding: 0.05 s still runs to 0.14 × 1.3 + 0.05 = 0.232 s.
  return t > std::max(params.decay, 0.14) * 1.3 + 0.05;
}

bool kit_done_decay_min077(const KitVoiceParams& params, double t) {
  return t > std::max(params.decay, 0.77) * 1.3 + 0.05;
}

KitVoiceParams kit_voice_params(const KitVoiceSpec& row, const KitRowControls& controls,
                                double velocity) {
  KitVoiceParams params;
  params.level = std::clamp(controls.level, 0.0, 1.0);
  params.tune = kit_row_has(row, "tune") ? std::clamp(controls.tune, -12.0, 12.0) : 0.0;
  if (row.second_tune) {
    // On such a row the field holds -12 to 12 rather than 0 to 1, so whatever reads it must know
    // the row's kind.
    params.attack = std::clamp(controls.tune2, -12.0, 12.0);
  } else if (kit_row_has(row, "attack")) {
    params.attack = std::clamp(controls.attack, 0.0, 1.0);
  }
  if (kit_row_has(row, "decay")) {
    params.decay = std::max(controls.decay, 0.005);
  } else if (kit_row_has(row, "snap")) {
    params.decay = std::max(controls.snap, 0.005);
  } else {
    // The 5 ms floor guards control readings only; the table's default is taken as it stands.
    params.decay = row.decay_default;
  }
  params.velocity = std::clamp(velocity, 0.0, 1.0);
  return params;
}

KitRowBinding::KitRowBinding(std::span<const KitVoiceSpec> table, const TrimmedSlots& values) {
  rows_.reserve(table.size());
  // Entries follow the table's order, so a row's index in the table is its index here.
  for (const KitVoiceSpec& row : table) {
    rows_.push_back({values.slot(kit_row_control(row, "level")), values.slot(kit_row_control(row, "tune")),
                     values.slot(kit_row_control(row, "tune2")), values.slot(kit_row_control(row, "attack")),
                     values.slot(kit_row_control(row, "decay")), values.slot(kit_row_control(row, "snap"))});
  }
}

KitRowControls KitRowBinding::read(std::size_t row, const TrimmedSlots& values) const {
  // The index is not checked: it must be below the size of the table the binding was built from.
  const Slots& slots = rows_[row];
  return {values.value(slots.level),  values.value(slots.tune),  values.value(slots.tune2),
          values.value(slots.attack), values.value(slots.decay), values.value(slots.snap)};
}

KitRowControls kit_row_controls(const EngineDesign& design, const KitVoiceSpec& row,
                                const ControlValues& values) {
  const auto read = [&](std::string_view suffix) {
    return control_value(design.controls, kit_row_control(row, suffix), values);
  };
  return {read("level"), read("tune"), read("tune2"), read("attack"), read("decay"), read("snap")};
}

double metallic_bank_tick(KitVoice& voice, double ratio) {
  // Starting at 1 gives the first square a plain gain of 1.35. With all six high the sum is 8.1,
  // so the result peaks near 1.0125 before edge corrections.
  double prev = 1.0;
  double sum = 0.0;
  for (std::size_t i = 0; i < kMetallicHz.size(); ++i) {
    const double inc = kMetallicHz[i] * ratio / voice.sample_rate;
    const double c = wrap_phase(voice.state[i]);
    voice.state[i] = wrap_phase(voice.state[i] + inc);
    double g = c < 0.5 ? 1.0 : -1.0;
    // The step is also the width of the edge correction, so a bank at ratio 0 skips it. The
    // corrected value is what the next square is multiplied by.
    if (inc > 0.0) g += kit_blep(c, inc) - kit_blep(wrap_phase(c + 0.5), inc);
    sum += g + 0.35 * g * prev;
    prev = g;
  }
  return 0.125 * sum;
}

}  // namespace engine
