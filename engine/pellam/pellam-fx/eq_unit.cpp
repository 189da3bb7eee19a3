/*
 * Splits stereo into mid and side, passes both through the enabled bands in series and blends the
 * result with the dry input. At the start of a block process has start_band read the rows, set the
 * smoother targets and fix the routing flags. Per sample it steps the smoothers and runs run_band,
 * and on one sample in 16 design_band turns the smoothed values into coefficients. run_band leaves
 * an envelope in the band which the next design reads, so dynamic gain trails the level by up to
 * 16 samples. tail_len and is_idle read band state that these steps left behind.
 */
#include "engine/pellam/pellam-fx/eq_unit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "common/saturating.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-fx/dynamics_core.h"
#include "engine/pellam/pellam-fx/mod_unit_support.h"
#include "engine/pellam/pellam-fx/unit_document.h"

namespace pellam {

namespace {

// The numbers are the values of the type row, so renumbering changes what a stored setting
// selects. They run from 0 without gaps because fx_choice is given just an upper limit; -1 stays
// free to mean that no type is applied yet.
enum EqBandType : std::int32_t {
  kEqBell = 0,
  kEqLowCut = 1,
  kEqHighCut = 2,
  kEqLowShelf = 3,
  kEqHighShelf = 4,
  kEqNotch = 5,
  kEqBandPass = 6,
  kEqAllPass = 7,
};

// Must equal the highest EqBandType: it is the limit start_band hands to fx_choice.
constexpr std::uint32_t kEqLastType = 7;
constexpr std::uint32_t kEqLastChannel = 2;  // 0 stereo, 1 mid, 2 side
// Used as a bit mask, so it has to be a power of two minus one: counter & 15 is 0 at samples 0,
// 16, 32 and so on.
constexpr std::uint32_t kEqRedesignMask = 15;  // every 16 samples
// A dynamics amount at or below this is none at all.
constexpr double kEqDynamicFloor = 0x1p-150;
// The envelope is 0 at the threshold and 1 this far above it.
constexpr double kEqDynamicSpanDb = 6.0;
// Far wider than the rounding of the conversions either way.
constexpr float kEqLevelMarginDb = 0.01f;
// The two sections of a fourth-order Butterworth.
constexpr float kEqButterworthQ1 = 0.5411961f;
// The two Qs multiply to 0.7071, which puts the cascade 3 dB down at the corner frequency.
// Changing one alone makes the corner peak or sag.
constexpr float kEqButterworthQ2 = 1.306563f;

// The order is that of the refs array in settings_document, which pairs key and row by index.
// Reorder both together or values are written under the wrong names.
constexpr std::array<std::string_view, 10> kEqBandKeys = {"type", "chan", "on",        "freq",   "gain",
                                                          "q",    "dyn",  "threshold", "attack", "release"};

// Both flags may be false: a side band (chan 2) in a unit set to mid (1) filters nothing, and
// process and tail_len then skip it.
struct EqRoute {
  bool mid = false;
  bool side = false;
};

// Which paths a band of channel `chan` filters under the unit's channel: the
// unit's choice narrows what the band may touch.
EqRoute eq_route(std::uint32_t unit_channel, std::uint32_t chan) {
  switch (unit_channel) {
    case 1:
      return {chan != 2, false};
    case 2:
      return {false, chan != 1};
    default:
      return {chan != 2, chan != 1};
  }
}

// These are the types whose design uses a gain. The others have nothing for the envelope to scale,
// so run_band spends no detector on them.
bool eq_dynamic_type(std::int32_t type) { return type == kEqBell || type == kEqLowShelf || type == kEqHighShelf; }

// A smoother whose next step leaves it where it is stays there while its
// target holds, so a block may skip stepping it without changing a bit.
template <class S>
bool eq_moves(S smoother) {
  // The smoother is taken by value, so this trial step advances a copy and the band's own smoother
  // stays where it was.
  const double before = smoother.current;
  smoother.step();
  return smoother.current != before;
}

// Bands count from 1 in row names: index 0 with "freq" gives "band1.freq". The constructor and
// settings_document both build names here, so they cannot drift apart.
std::string eq_band_key(std::size_t band, std::string_view suffix) {
  std::string key = "band";
  key.append(std::to_string(band + 1)).append(".").append(suffix);
  return key;
}

}  // namespace

EqUnit::EqUnit(std::string_view place, const ParamTableView& table, float sample_rate)
    : channel_(bind_unit_param(table, place, "channel", 0.0f)),
      out_gain_(bind_unit_param(table, place, "out.gain", 0.0f)),
      mix_(bind_unit_param(table, place, "mix", 1.0f)),
      place_(place),
      sample_rate_(fx_unit_rate(sample_rate)) {
  for (std::size_t b = 0; b < kBands; ++b) {
    const auto bind = [&](std::string_view suffix, float fallback) {
      return bind_unit_param(table, place, eq_band_key(b, suffix), fallback);
    };
    // The initialisers follow the member order of BandRows. All are ParamRef, so a swapped pair
    // would still compile and bind a control to the wrong row.
    band_rows_[b] = BandRows{bind("type", 0.0f),  bind("chan", 0.0f),       bind("on", 0.0f),
                             bind("freq", 1000.0f), bind("gain", 0.0f),     bind("q", 1.0f),
                             bind("dyn", 0.0f),   bind("threshold", -24.0f), bind("attack", 0.01f),
                             bind("release", 0.25f)};
    Band& band = bands_[b];
    band.freq.set_time(0.015f, sample_rate_);
    band.q.set_time(0.015f, sample_rate_);
    band.gain.set_time(0.02f, sample_rate_);
    band.dyn.set_time(0.02f, sample_rate_);
    band.threshold.snap(-24.0);
    band.threshold.set_time(0.02f, sample_rate_);
  }
  out_gain_smoother_.set_time(0.02f, sample_rate_);
  mix_smoother_.snap(1.0);
  mix_smoother_.set_time(0.02f, sample_rate_);
}

// Type and channel go back to -1, which no row can yield, so the next start_band sees a change and
// takes its clearing path again.
void EqUnit::reset() {
  for (Band& band : bands_) {
    band.envelope = 0.0;
    for (BiquadSection* section :
         {&band.mid1, &band.mid2, &band.side1, &band.side2, &band.detect_mid, &band.detect_side}) {
      section->clear();
    }
    band.started = false;
    band.type = -1;
    band.chan = -1;
  }
  started_ = false;
}

// Runs once per block for each band, before the sample loop. Targets must be set before the
// gliding test and the detector bounds below, since both are derived from current and target
// together.
void EqUnit::start_band(Band& band, const BandRows& rows, const BankView& bank, std::uint32_t channel) {
  const auto type = static_cast<std::int32_t>(fx_choice(rows.type.read(bank), kEqLastType));
  const std::uint32_t chan = fx_choice(rows.chan.read(bank), kEqLastChannel);
  band.on = rows.on.read(bank) >= 0.5f;
  band.freq.set_target(modfx::row_within(rows.freq.read(bank), 20.0f, 20000.0f));
  band.q.set_target(modfx::row_within(rows.q.read(bank), 0.1f, 18.0f));
  band.gain.target = modfx::row_within(rows.gain.read(bank), -18.0f, 18.0f);
  band.dyn.target = modfx::row_within(rows.dyn.read(bank), 0.0f, 1.0f);
  band.threshold.target = modfx::row_within(rows.threshold.read(bank), -60.0f, 0.0f);
  // On the first block after construction or reset the smoothers jump to their rows. Without this
  // a band would audibly sweep in from its defaults.
  if (!band.started) {
    band.freq.current = band.freq.target;
    band.q.current = band.q.target;
    band.gain.current = band.gain.target;
    band.dyn.current = band.dyn.target;
    band.threshold.current = band.threshold.target;
    band.started = true;
  }
  // Filter history built under one type or routing does not fit another and could come out as a
  // burst, so all six sections and the envelope restart from zero.
  if (type != band.type || static_cast<std::int32_t>(chan) != band.chan) {
    band.type = type;
    band.chan = static_cast<std::int32_t>(chan);
    for (BiquadSection* section :
         {&band.mid1, &band.mid2, &band.side1, &band.side2, &band.detect_mid, &band.detect_side}) {
      section->clear();
    }
    band.envelope = 0.0;
  }
  band.attack = dynamics::time_coefficient(modfx::row_within(rows.attack.read(bank), 0.0001f, 1.0f), sample_rate_);
  band.release = dynamics::time_coefficient(modfx::row_within(rows.release.read(bank), 0.01f, 3.0f), sample_rate_);

  const EqRoute route = eq_route(channel, chan);
  band.filters_mid = band.on && route.mid;
  band.filters_side = band.on && route.side;
  band.dynamic_type = eq_dynamic_type(type);
  // Tells process whether it must step these five smoothers at all in this block. One that still
  // moves is enough, since they are stepped as a group.
  band.gliding = eq_moves(band.freq) || eq_moves(band.q) || eq_moves(band.gain) || eq_moves(band.dyn) ||
                 eq_moves(band.threshold);
  // The threshold moves straight towards its target within a block.
  const auto lowest = static_cast<float>(std::min(band.threshold.current, band.threshold.target));
  // Worked example: a threshold gliding from -24 to -20 dB gives bounds of -24.01 dB and -13.99 dB
  // as gains. Only detector levels between them need the logarithm in run_band.
  const auto highest = static_cast<float>(std::max(band.threshold.current, band.threshold.target));
  band.surely_under = db_to_gain(lowest - kEqLevelMarginDb);
  band.surely_over = db_to_gain(highest + static_cast<float>(kEqDynamicSpanDb) + kEqLevelMarginDb);
}

// Called for switched-off bands too, so their coefficients are already current when they are
// switched on.
void EqUnit::design_band(Band& band) {
  // Compares in the log domain to avoid the conversion while the smoother rests. The initial NaN
  // differs from every number, so the first call converts.
  if (band.freq.current != band.freq_log) {
    band.freq_log = band.freq.current;
    band.freq_hz = band.freq.value();
  }
  if (band.q.current != band.q_log) {
    band.q_log = band.q.current;
    band.q_value = band.q.value();
  }
  const float f = band.freq_hz;
  const float q = band.q_value;
  // It stays 0 for the types without gain, so moving the gain row of a notch does not fail the
  // comparison below and force a pointless redesign.
  float gain = 0.0f;  // only the gain types read it
  if (eq_dynamic_type(band.type)) {
    double g = band.gain.current;
    const double d = band.dyn.current;
    // The amount says how much of the gain depends on the envelope. With 12 dB and d = 1 a silent
    // band gets 0 dB and a half-open envelope 6 dB; with d = 0.5 a silent band still gets 6 dB.
    if (d > kEqDynamicFloor) g *= 1.0 - d * (1.0 - band.envelope);
    gain = static_cast<float>(g);
  }
  if (band.type == band.designed_type && f == band.designed_f && q == band.designed_q && gain == band.designed_gain) {
    return;
  }
  band.designed_type = band.type;
  band.designed_f = f;
  band.designed_q = q;
  band.designed_gain = gain;

  const float sr = sample_rate_;
  BiquadCoeffs stage1;
  BiquadCoeffs stage2;  // the identity for the one-section types
  switch (band.type) {
    case kEqLowCut:
      stage1 = BiquadCoeffs::low_pass(f, kEqButterworthQ1, sr);
      stage2 = BiquadCoeffs::low_pass(f, kEqButterworthQ2, sr);
      break;
    case kEqHighCut:
      stage1 = BiquadCoeffs::high_pass(f, kEqButterworthQ1, sr);
      stage2 = BiquadCoeffs::high_pass(f, kEqButterworthQ2, sr);
      break;
    case kEqLowShelf:
      stage1 = BiquadCoeffs::low_shelf(f, q, gain, sr);
      break;
    case kEqHighShelf:
      stage1 = BiquadCoeffs::high_shelf(f, q, gain, sr);
      break;
    case kEqNotch:
      stage1 = BiquadCoeffs::notch(f, q, sr);
      break;
    case kEqBandPass:
      stage1 = BiquadCoeffs::band_pass(f, q, sr);
      break;
    case kEqAllPass:
      stage1 = BiquadCoeffs::all_pass(f, q, sr);
      break;
    default:
      stage1 = BiquadCoeffs::peak(f, q, gain, sr);
      break;
  }
  // These copies are what tail_len reads. Only the coefficients of the sections are replaced
  // below, so their history carries on and a gliding band does not click.
  band.stage1 = stage1;
  band.stage2 = stage2;
  band.mid1.coeffs = stage1;
  band.side1.coeffs = stage1;
  band.mid2.coeffs = stage2;
  band.side2.coeffs = stage2;
  // The detector listens around the band's own frequency, with its Q held between 0.5 and 8: a
  // band at Q 18 is detected at 8, one at 0.1 at 0.5.
  const BiquadCoeffs detector = BiquadCoeffs::band_pass(f, std::min(std::max(q, 0.5f), 8.0f), sr);
  band.detect_mid.coeffs = detector;
  band.detect_side.coeffs = detector;
}

void EqUnit::redesign() {
  for (Band& band : bands_) design_band(band);
}

void EqUnit::run_band(Band& band, double& mid, double& side) {
  // Both paths are finite here: the inputs are cleaned and every section
  // flushes its output.
  const auto mid_in = static_cast<float>(mid);
  const auto side_in = static_cast<float>(side);
  // The detectors hear the band's input, before its own filters, so the gain they cause does not
  // feed back into the detection. Earlier bands in the chain do affect it.
  if (band.dynamic_type && band.dyn.current > kEqDynamicFloor) {
    const float detected_mid = band.filters_mid ? band.detect_mid.run(mid_in) : 0.0f;
    const float detected_side = band.filters_side ? band.detect_side.run(side_in) : 0.0f;
    // The louder path drives one envelope shared by mid and side, so both get the same gain. A
    // path the band does not filter counts as silence.
    const float detected = std::max(std::fabs(detected_mid), std::fabs(detected_side));
    double x = 0.0;
    if (detected > band.surely_over) {
      x = 1.0;
    } else if (!(detected < band.surely_under)) {
      const double level = gain_to_db(detected);
      // With a threshold of -24 dB a level of -21 dB gives 3 / 6 = 0.5, and -18 dB or more gives
      // 1. Levels surely below the threshold skip this and leave x at 0.
      x = std::min(std::max((level - band.threshold.current) / kEqDynamicSpanDb, 0.0), 1.0);
    }
    // A rising level closes in at the attack speed, a falling one at the release speed. The clamp
    // then keeps the envelope within 0 to 1, as the gain formula in design_band expects.
    const double c = x > band.envelope ? band.attack : band.release;
    band.envelope = std::min(std::max(band.envelope + (x - band.envelope) * c, 0.0), 1.0);
  }
  if (band.filters_mid) mid = band.mid2.run(band.mid1.run(mid_in));
  if (band.filters_side) side = band.side2.run(band.side1.run(side_in));
}

void EqUnit::process(const BankView& bank, const FxContext&, std::span<float> left, std::span<float> right) {
  mix_smoother_.target = modfx::row_within(mix_.read(bank), 0.0f, 1.0f);
  out_gain_smoother_.target = modfx::row_within(out_gain_.read(bank), -18.0f, 18.0f);
  const std::uint32_t channel = fx_choice(channel_.read(bank), kEqLastChannel);
  // The output smoothers start at their rows for the same reason as those of the bands; the flag
  // is separate because they belong to the unit.
  if (!started_) {
    mix_smoother_.current = mix_smoother_.target;
    out_gain_smoother_.current = out_gain_smoother_.target;
    started_ = true;
  }
  for (std::size_t b = 0; b < kBands; ++b) start_band(bands_[b], band_rows_[b], bank, channel);

  // When neither smoother moves, the gain and mix computed here hold for the whole block, which
  // saves a decibel conversion per sample.
  const bool output_gliding = eq_moves(mix_smoother_) || eq_moves(out_gain_smoother_);
  double gain = db_to_gain(static_cast<float>(out_gain_smoother_.current));
  double mix = mix_smoother_.current;

  const std::size_t n = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < n; ++i) {
    for (Band& band : bands_) {
      if (!band.gliding) continue;
      band.freq.step();
      band.q.step();
      band.gain.step();
      band.dyn.step();
      band.threshold.step();
    }
    if (output_gliding) {
      mix = mix_smoother_.step();
      gain = db_to_gain(static_cast<float>(out_gain_smoother_.step()));
    }
    // The counter runs on across blocks, so the spacing does not depend on the block size. It also
    // survives the 32-bit wrap, as 2^32 is a multiple of 16. Designing after the steps above uses
    // this sample's values.
    if ((counter_ & kEqRedesignMask) == 0) redesign();

    const double l = modfx::clean_input(left[i]);
    const double r = modfx::clean_input(right[i]);
    // The halving makes mid + side give back left and mid - side right: 1 and 0 become 0.5 and
    // 0.5, then 1 and 0 again.
    double mid = (l + r) * 0.5;
    double side = (l - r) * 0.5;
    for (Band& band : bands_) {
      if (band.filters_mid || band.filters_side) run_band(band, mid, side);
    }
    // The output gain applies to the wet part alone; at a mix of 0 the input passes at its own
    // level whatever the gain.
    const double wet = gain * mix;
    const double dry = 1.0 - mix;
    left[i] = static_cast<float>((mid + side) * wet + l * dry);
    right[i] = static_cast<float>((mid - side) * wet + r * dry);
    ++counter_;
  }
}

std::uint32_t EqUnit::tail_len(const BankView& bank, const FxContext&) const {
  // Written as a negated comparison so that a NaN mix also counts as no wet sound.
  if (!(mix_.read(bank) > 0.0f)) return 0;
  const std::uint32_t channel = fx_choice(channel_.read(bank), kEqLastChannel);
  const double log_floor = log2_series(1e-6);
  double longest = 0.0;
  for (std::size_t b = 0; b < kBands; ++b) {
    const BandRows& rows = band_rows_[b];
    if (!(rows.on.read(bank) >= 0.5f)) continue;
    const EqRoute route = eq_route(channel, fx_choice(rows.chan.read(bank), kEqLastChannel));
    if (!route.mid && !route.side) continue;
    for (const BiquadCoeffs* stage : {&bands_[b].stage1, &bands_[b].stage2}) {
      const double a2 = stage->a2;
      // For a complex pole pair a2 is the squared pole radius, so a2^n = 1e-6 means the amplitude
      // has fallen by 60 dB. At a2 = 0.99 that takes 1375 samples. The bounds keep the logarithm
      // below zero and skip the identity stage.
      if (a2 > 0.0 && a2 < 1.0) longest = std::max(longest, std::ceil(log_floor / log2_series(a2)));
    }
  }
  return common::saturate_whole<std::uint32_t>(longest);
}

// Goes by the on flags stored by the last start_band, since no bank is passed in. Before the first
// block no band is on and the answer is true.
bool EqUnit::is_idle() const {
  return std::none_of(bands_.begin(), bands_.end(), [](const Band& band) { return band.on; });
}

std::optional<nlohmann::json> EqUnit::settings_document(const BankView& bank) const {
  std::vector<std::string> band_keys;
  band_keys.reserve(kBands * kEqBandKeys.size());
  for (std::size_t b = 0; b < kBands; ++b) {
    for (std::string_view suffix : kEqBandKeys) band_keys.push_back(eq_band_key(b, suffix));
  }
  std::vector<UnitRowEntry> entries = {{"channel", channel_}, {"out.gain", out_gain_}, {"mix", mix_}};
  entries.reserve(3 + band_keys.size());
  for (std::size_t b = 0; b < kBands; ++b) {
    const BandRows& rows = band_rows_[b];
    const std::array<ParamRef, 10> refs = {rows.type, rows.chan, rows.on,        rows.freq,   rows.gain,
                                           rows.q,    rows.dyn,  rows.threshold, rows.attack, rows.release};
    for (std::size_t k = 0; k < refs.size(); ++k) {
      // Keys lie band after band, ten each: for b = 2 and k = 5 the index is 25, "band3.q".
      entries.push_back(UnitRowEntry{band_keys[b * kEqBandKeys.size() + k], refs[k]});
    }
  }
  nlohmann::json document = write_unit_document("velmor-eq", place_, entries, bank);
  document["name"] = unit_document_name("EQ", place_);
  return document;
}

}  // namespace pellam
