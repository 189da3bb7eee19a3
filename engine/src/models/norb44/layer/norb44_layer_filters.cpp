/*
 * Binds a layer's filter rows by key, then resolves them into clamped settings and finally into
 * the block the filter core takes. Binding builds key strings and looks rows up in the table, so
 * it comes first and its FilterRows are kept; resolve_filters then only reads the bank through
 * those references. filter_cutoff can also be called alone, for one note and drift. filter_block
 * comes last, after any per-voice change to FilterParams, because it copies values without
 * checking them again. No state is held here between calls.
 */
#include "engine/src/models/norb44/layer/norb44_layer_filters.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "engine/pellam/pellam-core/clamp.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-engines/checked_row.h"

namespace engine {

namespace {

constexpr float kLayerFiltersMinCutoff = 20.0f;
constexpr float kLayerFiltersMaxCutoff = 20000.0f;
constexpr std::uint8_t kLayerFiltersMaxType = pellam::kFilterTypeCount - 1;
constexpr std::uint32_t kLayerFiltersMaxEngine = 5;
constexpr std::uint32_t kLayerFiltersMaxOnset = 3;
constexpr std::uint32_t kLayerFiltersMaxOversampling = 4;
// A level at or below this is silence rather than a tiny gain.
constexpr float kLayerFiltersSilentLevel = -143.9f;
constexpr float kLayerFiltersMaxLevel = 6.0f;
// Scales the FM row to octaves: a row value of -0.5 becomes -2 octaves, and the full range is
// -4..4.
constexpr float kLayerFiltersFmOctaves = 4.0f;

// A row found by exact key becomes a bank reference whose literal is the
// row's default; a missing one reads the fallback, so binding never fails.
pellam::ParamRef layer_filters_ref(const pellam::ParamTableView& table, std::string_view key, float fallback) {
  return pellam::bind_checked_row(table, key).value_or(
      pellam::ParamRef{.tag = pellam::RefTag::Literal, .slot = 0, .literal = fallback});
}

// Layer 0 gives "a." and any other layer "b.", so layer 1 with "flt.blend" gives "b.flt.blend".
// The string may allocate, which keeps this on the binding side.
std::string layer_filters_key(std::uint8_t layer, std::string_view name) {
  std::string key = layer == 0 ? "a." : "b.";
  key += name;
  return key;
}

// A NaN read takes the low end of the range, like a missing row's 0.
float layer_filters_unit(float v) { return pellam::clamp_or(v, 0.0f, 1.0f, 0.0f); }
float layer_filters_signed(float v) { return pellam::clamp_or(v, -1.0f, 1.0f, 0.0f); }

// Limits a choice row to its last valid entry, so a value past the end selects that entry instead
// of an index that does not exist.
std::uint32_t layer_filters_choice(const pellam::ParamRef& ref, const pellam::BankView& bank, std::uint32_t most) {
  return std::min(pellam::whole_from_value(ref.read(bank)), most);
}

// Turns a level in dB into a linear gain. At -143.9 dB and below the result is exactly 0, and
// levels above +6 dB are held there, so +12 dB gives a gain of about 2. A missing level row reads
// 0 dB, not silence.
float layer_filters_gain(float level) {
  if (level <= kLayerFiltersSilentLevel) return 0.0f;
  return pellam::db_to_gain(std::min(level, kLayerFiltersMaxLevel));
}

const FilterUnitRows& layer_filters_unit_rows(const FilterRows& rows, std::size_t filter) {
  return filter == 0 ? rows.f1 : rows.f2;
}

}  // namespace

// Any n but 1 binds filter 2: layer 0 with n 2 looks up "a.f2.cut" for the cutoff. Since missing
// rows read 0, a filter without its "on" row is off, and one without its "cut" row resolves to the
// 20 Hz lower limit.
FilterUnitRows bind_filter_unit_rows(const pellam::ParamTableView& table, std::uint8_t layer, std::uint8_t n) {
  const std::string prefix = layer_filters_key(layer, n == 1 ? "f1." : "f2.");
  const auto ref = [&](std::string_view name) { return layer_filters_ref(table, prefix + std::string(name), 0.0f); };
  FilterUnitRows rows;
  rows.on = ref("on");
  rows.type = ref("type");
  rows.cut = ref("cut");
  rows.res = ref("res");
  rows.drive = ref("drive");
  rows.var = ref("var");
  rows.key = ref("key");
  rows.fm = ref("fm");
  rows.pan = ref("pan");
  rows.lvl = ref("lvl");
  return rows;
}

FilterRows bind_filter_rows(const pellam::ParamTableView& table, std::uint8_t layer) {
  const auto ref = [&](std::string_view name, float fallback) {
    return layer_filters_ref(table, layer_filters_key(layer, name), fallback);
  };
  FilterRows rows;
  rows.f1 = bind_filter_unit_rows(table, layer, 1);
  rows.f2 = bind_filter_unit_rows(table, layer, 2);
  rows.blend = ref("flt.blend", 0.0f);
  rows.drive = ref("drv.amt", 0.0f);
  rows.hp = ref("hp.cut", 0.0f);
  rows.fb_amt = ref("fb.amt", 0.0f);
  rows.fb_tone = ref("fb.tone", 0.0f);
  rows.ana_amt = ref("ana.amt", 0.2f);
  rows.onset = ref("ana.onset", 0.0f);
  // Missing, source 1 counts as on, so filter FM stays available.
  rows.s1_engine = ref("s1.engine", 1.0f);
  rows.layer = layer == 0 ? 0 : 1;
  return rows;
}

FilterConfig filter_config(std::uint8_t quality) {
  switch (quality) {
    case 0:
      return FilterConfig{.flag = 0, .steps = 0, .tolerance = 0.0f};
    case 1:
      return FilterConfig{.flag = 1, .steps = 2, .tolerance = 0.0001f};
    default:
      return FilterConfig{.flag = 1, .steps = 12, .tolerance = 0.0000001f};
  }
}

FilterParams resolve_filters_at_reference(const FilterRows& rows, const pellam::BankView& bank, float sample_rate,
                                          std::uint32_t oversampling, std::uint8_t quality) {
  return resolve_filters(rows, bank, sample_rate, oversampling, quality, kFilterReferenceNote, std::nullopt);
}

FilterParams resolve_filters(const FilterRows& rows, const pellam::BankView& bank, float sample_rate,
                             std::uint32_t oversampling, std::uint8_t quality, float note,
                             const std::optional<std::array<float, 2>>& drift) {
  FilterParams out;
  // Clamped before the rate is derived from it, so both filters run at a rate that matches the
  // stored factor: 48,000 Hz with a requested 8 gives a factor of 4 and a rate of 192,000 Hz.
  out.oversampling = std::clamp<std::uint32_t>(oversampling, 1, kLayerFiltersMaxOversampling);
  const float rate = sample_rate * static_cast<float>(out.oversampling);
  // Read once for both filters, because the FM of each depends on the same source.
  const bool source1_on = layer_filters_choice(rows.s1_engine, bank, kLayerFiltersMaxEngine) != 0;
  const float drift_amount = layer_filters_unit(rows.ana_amt.read(bank));

  for (std::size_t filter = 0; filter < 2; ++filter) {
    const FilterUnitRows& unit = layer_filters_unit_rows(rows, filter);
    FilterUnitParams& p = filter == 0 ? out.f1 : out.f2;
    p.config = filter_config(quality);
    p.rate = rate;
    p.cutoff = filter_cutoff(rows, bank, filter, note, drift, drift_amount);
    p.res = layer_filters_unit(unit.res.read(bank));
    p.drive = layer_filters_unit(unit.drive.read(bank));
    p.var = layer_filters_unit(unit.var.read(bank));
    p.quality = quality;
    // Filter FM listens to source 1, so it is silent while source 1 is off.
    const float fm = source1_on ? layer_filters_signed(unit.fm.read(bank)) * kLayerFiltersFmOctaves : 0.0f;
    // Half and above is on; a NaN read fails the comparison and leaves the filter off.
    const bool on = unit.on.read(bank) >= 0.5f;
    const auto type = static_cast<std::uint8_t>(layer_filters_choice(unit.type, bank, kLayerFiltersMaxType));
    const float gain = layer_filters_gain(unit.lvl.read(bank));
    const float pan = layer_filters_signed(unit.pan.read(bank));
    // Cutoff, resonance, drive and variant live in the per-filter records filled above, while
    // these five values are flat numbered fields of FilterParams, hence the branch.
    if (filter == 0) {
      out.fm1 = fm;
      out.on1 = on;
      out.type1 = type;
      out.gain1 = gain;
      out.pan1 = pan;
    } else {
      out.fm2 = fm;
      out.on2 = on;
      out.type2 = type;
      out.gain2 = gain;
      out.pan2 = pan;
    }
  }

  out.core_drive = pellam::clamp_or(rows.drive.read(bank), 0.0f, 24.0f, 0.0f);
  out.hp_cut = pellam::clamp_or(rows.hp.read(bank), 0.0f, 2000.0f, 0.0f);
  out.fb_amt = layer_filters_unit(rows.fb_amt.read(bank));
  out.fb_tone = layer_filters_signed(rows.fb_tone.read(bank));
  out.blend = layer_filters_unit(rows.blend.read(bank));
  out.cut_left = 0.0f;
  out.cut_right = 0.0f;
  out.res_left = 0.0f;
  out.res_right = 0.0f;
  out.stereo = false;
  out.channel_pan = false;
  out.onset = static_cast<std::uint8_t>(layer_filters_choice(rows.onset, bank, kLayerFiltersMaxOnset));
  return out;
}

float filter_cutoff(const FilterRows& rows, const pellam::BankView& bank, std::size_t filter, float note,
                    const std::optional<std::array<float, 2>>& drift, float drift_amount) {
  const std::size_t index = std::min<std::size_t>(filter, 1);
  const FilterUnitRows& unit = layer_filters_unit_rows(rows, index);
  // NaN passes these limits on purpose: it ends as the open cutoff below.
  float c = std::min(std::max(unit.cut.read(bank), kLayerFiltersMinCutoff), kLayerFiltersMaxCutoff);
  // The order of arguments matters: std::max and std::min return their first argument when a
  // comparison with NaN fails, so a NaN tracking amount stays NaN and takes the branch below.
  // Swapped, NaN would become a limit.
  const float k = std::min(std::max(unit.key.read(bank), 0.0f), 2.0f);
  // With zero tracking the note is not used at all, so even a NaN note leaves the cutoff alone.
  if (k != 0.0f) {
    // The series gives 0 for NaN, which would close the filter; a NaN
    // tracking amount or note must end as the open cutoff instead.
    const float octaves = (note - kFilterReferenceNote) * k / 12.0f;
    c = std::isnan(octaves) ? octaves : c * pellam::exp2_f32(octaves);
  }
  // Blends between no drift (amount 0, factor 1) and the voice's full factor (amount 1).
  if (drift.has_value()) {
    const float amount = std::min(std::max(drift_amount, 0.0f), 1.0f);
    c = c * (amount * ((*drift)[index] - 1.0f) + 1.0f);
  }
  return std::isfinite(c) ? c : kLayerFiltersMaxCutoff;
}

// Copies field by field, so a new FilterParams field reaches the filter core only once it is added
// here as well. The onset choice is not part of the block and has to be read from FilterParams.
pellam::VoiceFilterBlock filter_block(const FilterParams& params) {
  const auto settings = [](const FilterUnitParams& p) {
    return pellam::FilterSettings{.solver_on = p.config.flag,
                                  .max_iterations = p.config.steps,
                                  .tolerance = p.config.tolerance,
                                  .sample_rate = p.rate,
                                  .cutoff = p.cutoff,
                                  .resonance = p.res,
                                  .drive = p.drive,
                                  .variant = p.var};
  };
  pellam::VoiceFilterBlock block;
  block.filter1 = settings(params.f1);
  block.filter2 = settings(params.f2);
  block.oversampling = params.oversampling;
  block.core_drive = params.core_drive;
  block.hp_cut = params.hp_cut;
  block.fb_amt = params.fb_amt;
  block.fb_tone = params.fb_tone;
  block.blend = params.blend;
  block.pan1 = params.pan1;
  block.pan2 = params.pan2;
  block.gain1 = params.gain1;
  block.gain2 = params.gain2;
  block.fm1 = params.fm1;
  block.fm2 = params.fm2;
  block.cut_left = params.cut_left;
  block.cut_right = params.cut_right;
  block.res_left = params.res_left;
  block.res_right = params.res_right;
  block.on1 = params.on1;
  block.on2 = params.on2;
  block.type1 = params.type1;
  block.type2 = params.type2;
  block.stereo = params.stereo;
  block.channel_pan = params.channel_pan;
  return block;
}

}  // namespace engine
