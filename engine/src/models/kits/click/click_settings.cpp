/*
 * Turns the Click's control values into the one record that its strikes and pattern work from. The
 * binding resolves control names to slots when it is built, and its later reads go by slot; the
 * map form builds and looks up the names on every call. Both end in the same fill, so switch
 * thresholds, the volume's range and the step bits cannot differ between them.
 */
#include "engine/src/models/kits/click/click_settings.h"

#include <algorithm>
#include <string>

namespace engine {
namespace {

std::string click_step_control(std::string_view lane, std::size_t step) {
  std::string name(lane);
  name += "_step_";
  name += std::to_string(step);
  return name;
}

// Exactly 0.5 counts as on; a NaN compares false and so reads as off.
bool click_switch(double value) { return value >= 0.5; }

// The lanes and the kit-wide values from one reading per control, whatever
// form reads them.
template <class Read>
void click_fill(ClickSettings& settings, Read&& read_step, double volume, double shuffle, double wired) {
  for (std::size_t lane = 0; lane < kClickLaneCount; ++lane) {
    ClickLaneReading& out = settings.lanes[lane];
    out.row = click_row_for_code(click_lanes[lane]);
    out.steps = 0;
    for (std::size_t s = 0; s < kClickLaneSteps; ++s) {
      // Index s is zero-based: with only step 5 on, s is 4 and the mask is 16. The cast narrows
      // the result back, since the shift and the OR work in unsigned int.
      if (click_switch(read_step(lane, s))) out.steps = static_cast<std::uint16_t>(out.steps | (1u << s));
    }
  }
  settings.gain = std::clamp(volume, 0.0, 1.0);
  settings.shuffle = click_switch(shuffle);
  settings.wired = click_switch(wired);
}

}  // namespace

// The row is not range-checked, so it must be below kClickVoiceCount.
KitVoiceParams click_strike_params(const ClickSettings& settings, std::size_t row, double velocity) {
  return kit_voice_params(click_voices[row], settings.rows[row], velocity);
}

ClickBinding::ClickBinding(const TrimmedSlots& values)
    : rows_(click_voices, values),
      volume_(values.slot("volume")),
      shuffle_(values.slot("shuffle")),
      wired_(values.slot("wired")) {
  for (std::size_t lane = 0; lane < kClickLaneCount; ++lane) {
    for (std::size_t s = 0; s < kClickLaneSteps; ++s) {
      // Control names count from 1, so s = 0 in lane "bd" binds "bd_step_1".
      steps_[lane][s] = values.slot(click_step_control(click_lanes[lane], s + 1));
    }
  }
}

ClickSettings ClickBinding::read(const TrimmedSlots& values) const {
  ClickSettings settings;
  for (std::size_t row = 0; row < kClickVoiceCount; ++row) settings.rows[row] = rows_.read(row, values);
  click_fill(
      settings, [&](std::size_t lane, std::size_t s) { return values.value(steps_[lane][s]); },
      values.value(volume_), values.value(shuffle_), values.value(wired_));
  return settings;
}

KitRowControls ClickBinding::read_row(std::size_t row, const TrimmedSlots& values) const {
  return rows_.read(row, values);
}

ClickSettings click_settings(const EngineDesign& design, const ControlValues& overrides) {
  const ControlValues values = overridden_control_values(design, overrides);
  ClickSettings settings;
  for (std::size_t row = 0; row < kClickVoiceCount; ++row) {
    settings.rows[row] = kit_row_controls(design, click_voices[row], values);
  }
  const auto read = [&](std::string_view name) { return control_value(design.controls, name, values); };
  click_fill(
      settings,
      [&](std::size_t lane, std::size_t s) { return read(click_step_control(click_lanes[lane], s + 1)); },
      read("volume"), read("shuffle"), read("wired"));
  return settings;
}

}  // namespace engine
