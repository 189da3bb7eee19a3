#include "engine/pellam/pellam-fx/limiter_unit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "common/saturating.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-fx/mod_unit_support.h"
#include "engine/pellam/pellam-fx/unit_document.h"

namespace pellam {

namespace {

enum class LimiterLink : std::uint32_t { Both = 0, LeftOnly = 1, RightOnly = 2 };

// Smoothed rows glide over 20 ms.
constexpr float kLimiterSmoothSeconds = 0.02f;

// A peak at or below the ceiling lowered by half the knee and this margin
// certainly lies under the knee: its wanted gain is exactly 1 without the
// logarithms. The margin (under 0.001 dB) is far wider than their rounding.
constexpr float kLimiterKneeMargin = 0.9999f;


// One channel's gain state: down at once with the hold restarted, held,
// then back up by the release's one-pole. Near its goal the f32 state stops
// moving short of it (the step rounds away); it then lands, or a release
// ending at gain 1 would never let the unit rest.
void limiter_follow(float& state, std::uint32_t& hold, float wanted, std::uint32_t hold_length, double release) {
  if (wanted < state) {
    state = wanted;
    hold = hold_length;
  } else if (hold > 0) {
    --hold;
  } else {
    const auto next = static_cast<float>(static_cast<double>(state) + release * static_cast<double>(wanted - state));
    state = next == state ? wanted : next;
  }
}

}  // namespace

float limiter_knee_db(float over, float width) {
  const float half = width / 2.0f;
  if (over <= -half) return 0.0f;
  if (over >= half) return over;
  const float into = over + half;
  return into * into / (2.0f * width);
}

LimiterUnit::LimiterUnit(std::string_view place, const ParamTableView& table, float sample_rate)
    : style_(bind_unit_param(table, place, "style", 0.0f)),
      target_(bind_unit_param(table, place, "target", 1.0f)),
      link_(bind_unit_param(table, place, "link", 0.0f)),
      gain_(bind_unit_param(table, place, "gain", 0.0f)),
      ceiling_(bind_unit_param(table, place, "ceiling", -1.0f)),
      release_(bind_unit_param(table, place, "release", 0.08f)),
      hold_(bind_unit_param(table, place, "hold", 0.005f)),
      detectors_{HalfbandOversampler(2), HalfbandOversampler(2)},
      place_(place),
      sample_rate_(fx_unit_rate(sample_rate)) {
  gain_db_.snap(0.0);
  ceiling_db_.snap(-1.0);
  gain_db_.set_time(kLimiterSmoothSeconds, sample_rate_);
  ceiling_db_.set_time(kLimiterSmoothSeconds, sample_rate_);
}

void LimiterUnit::reset() {
  for (HalfbandOversampler& detector : detectors_) detector.reset();
  gain_states_ = {1.0f, 1.0f};
  hold_counts_ = {0, 0};
  started_ = false;
}

bool LimiterUnit::is_idle() const {
  return static_cast<float>(gain_db_.current) == 0.0f && gain_states_[0] >= 1.0f && gain_states_[1] >= 1.0f;
}

float LimiterUnit::wanted_gain(float peak, float ceiling_gain, float ceiling_db, float knee_start) const {
  if (!(peak > knee_start)) return 1.0f;
  const float over = limiter_knee_db(gain_to_db(peak) - ceiling_db, knee_width_);
  const float exact = ceiling_gain > 0.0f ? ceiling_gain / peak : 1.0f;
  return std::min(std::min(db_to_gain(-over), exact), 1.0f);
}

void LimiterUnit::process(const BankView& bank, const FxContext&, std::span<float> left, std::span<float> right) {
  const std::uint32_t style = fx_choice(style_.read(bank), 2);
  const auto link = static_cast<LimiterLink>(fx_choice(link_.read(bank), 2));
  gain_db_.target = modfx::row_within(gain_.read(bank), -12.0f, 24.0f);
  ceiling_db_.target = modfx::row_within(ceiling_.read(bank), -30.0f, 0.0f);
  if (!started_) {
    gain_db_.current = gain_db_.target;
    ceiling_db_.current = ceiling_db_.target;
    started_ = true;
  }
  release_coefficient_ = smoother_coefficient(modfx::row_within(release_.read(bank), 0.001f, 1.0f), sample_rate_);
  const float hold = modfx::row_within(hold_.read(bank), 0.0f, 0.05f);
  hold_length_ = common::saturating_nearest<std::uint32_t>(static_cast<double>(hold) * sample_rate_);
  knee_width_ = kLimiterKneeDb[style];
  const float knee_below = db_to_gain(-knee_width_ / 2.0f) * kLimiterKneeMargin;

  // The gains follow their smoothers; the series run only while a value
  // moves, for the same numbers.
  float gain_db = std::numeric_limits<float>::quiet_NaN();
  float ceiling_db = std::numeric_limits<float>::quiet_NaN();
  float input_gain = 1.0f;
  float ceiling_gain = 1.0f;
  float ceiling_gain_db = 0.0f;
  float knee_start = 0.0f;

  const std::size_t n = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto g = static_cast<float>(gain_db_.step());
    const auto c = static_cast<float>(ceiling_db_.step());
    if (g != gain_db) {
      gain_db = g;
      input_gain = db_to_gain(g);
    }
    if (c != ceiling_db) {
      ceiling_db = c;
      ceiling_gain = db_to_gain(c);
      ceiling_gain_db = gain_to_db(ceiling_gain);
      knee_start = ceiling_gain * knee_below;
    }

    std::array<float, 2> x = {modfx::clean_input(left[i]), modfx::clean_input(right[i])};
    std::array<float, 2> wanted{};
    for (std::size_t ch = 0; ch < 2; ++ch) {
      // A finite sample can still overflow with the gain: it counts as 0
      // rather than reaching the output as infinity times a zero gain.
      x[ch] = modfx::clean_input(x[ch] * input_gain);
      std::array<float, 2> frame{};
      detectors_[ch].upsample(std::span(&x[ch], 1), frame);
      const float peak = std::max({std::fabs(x[ch]), std::fabs(frame[0]), std::fabs(frame[1])});
      wanted[ch] = wanted_gain(peak, ceiling_gain, ceiling_gain_db, knee_start);
    }
    switch (link) {
      case LimiterLink::Both:
        wanted[0] = wanted[1] = std::min(wanted[0], wanted[1]);
        break;
      case LimiterLink::LeftOnly:
        wanted[1] = 1.0f;
        break;
      case LimiterLink::RightOnly:
        wanted[0] = 1.0f;
        break;
    }
    for (std::size_t ch = 0; ch < 2; ++ch) {
      limiter_follow(gain_states_[ch], hold_counts_[ch], wanted[ch], hold_length_, release_coefficient_);
    }
    left[i] = x[0] * gain_states_[0];
    right[i] = x[1] * gain_states_[1];
  }
}

std::optional<nlohmann::json> LimiterUnit::settings_document(const BankView& bank) const {
  const std::array<UnitRowEntry, 7> rows = {{{"style", style_},
                                            {"target", target_},
                                            {"link", link_},
                                            {"gain", gain_},
                                            {"ceiling", ceiling_},
                                            {"release", release_},
                                            {"hold", hold_}}};
  nlohmann::json document = write_unit_document("velmor-limit", place_, rows, bank);
  document["name"] = unit_document_name("Limiter", place_);
  return document;
}

}  // namespace pellam
