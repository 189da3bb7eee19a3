/*
 * Models a tape echo unit: a circular tape buffer with three playback heads, wrapped in the gains
 * of a front panel. Control values become targets in TapeEcho::apply_controls, and
 * TapeEcho::process moves the gains toward them while TapeLoop::process glides the head delays and
 * the filter corner. Each sample is mixed, gated, recorded with the loop's previous output added,
 * read back by the sounding heads, filtered, and mixed with the direct signal. tape_echo_new must
 * build the tape before it applies the controls, because delays and corner are limited by the
 * tape's length and rate.
 */
#include "engine/src/fx/tape_echo.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "common/trig.h"
#include "engine/src/dsp/exact_formulas.h"
#include "engine/src/dsp/fast_math.h"
#include "engine/src/dsp/numeric_conversions.h"

namespace engine {
namespace {

constexpr float kTapeEmphasisCorner = 2200.0f;
constexpr float kTapeEmphasisQ = 0.7071f;
constexpr float kTapeEmphasisDb = 12.0f;
constexpr double kTapeWowHz = 0.8;
constexpr double kTapeFlutterHz = 9.0;
constexpr float kTapeStartingCorner = 5000.0f;

float tape_time_coefficient(float seconds, float rate) {
  return static_cast<float>(one_pole_time_coefficient(seconds, rate));
}

// Current and target are equal and the glide is complete, so the filter has its final response
// from the first sample instead of sweeping into it.
GlidingBiquad tape_settled_biquad(const console::BiquadCoeffs& coeffs) {
  GlidingBiquad biquad;
  biquad.current = coeffs;
  biquad.target = coeffs;
  biquad.s1 = 0.0;
  biquad.s2 = 0.0;
  biquad.glide = 1.0;
  biquad.settled = true;
  return biquad;
}

PanelItem echo_item(std::string label, std::string description,
                    std::vector<std::string> positions = {}) {
  PanelItem item;
  item.label = std::move(label);
  item.description = std::move(description);
  item.positions = std::move(positions);
  return item;
}

// The seven items both units share at the front of their panels.
std::vector<PanelItem> echo_common_items() {
  // The two equal labels are intended: the key rule names them mic_volume and mic_volume_2, which
  // apply_controls looks up. Their order decides which one gets the suffix.
  std::vector<PanelItem> items;
  items.push_back(echo_item("MIC VOLUME", "knob"));
  items.push_back(echo_item("MIC VOLUME", "knob"));
  items.push_back(echo_item("INSTRUMENT VOLUME", "knob"));
  items.push_back(echo_item("MODE SELECTOR", "rotary selector", {"1", "2", "3", "4", "5", "6"}));
  items.push_back(echo_item("REPEAT RATE", "knob"));
  items.push_back(echo_item("INTENSITY", "knob"));
  items.push_back(echo_item("ECHO VOLUME", "knob"));
  return items;
}

std::optional<PanelDescription> echo_panel(std::string_view panel_id) {
  PanelDescription panel;
  if (panel_id == "roland-re-101") {
    panel.id = "roland-re-101";
    panel.name = "Space Echo RE-101";
    panel.source = "photo";
    panel.items = echo_common_items();
    panel.items.push_back(echo_item("ECHO / NORMAL", "slide switch", {"ECHO", "NORMAL"}));
    panel.items.push_back(echo_item("H M L", "slide switch", {"H", "M", "L"}));
    panel.items.push_back(echo_item("POWER", "toggle switch", {"ON", "OFF"}));
    return panel;
  }
  if (panel_id == "roland-re-150") {
    panel.id = "roland-re-150";
    panel.name = "Space Echo RE-150";
    panel.source = "photo";
    panel.items = echo_common_items();
    panel.items.push_back(echo_item("(output level)", "slide switch"));
    panel.items.push_back(echo_item("POWER", "push button", {"ON", "OFF"}));
    return panel;
  }
  return std::nullopt;
}

// The plain value of the first control with the key: 0 when there is none,
// nothing when its value is not finite (what the control sets then stays as
// it was rather than jumping to an end of its travel).
std::optional<float> echo_plain(const ControlSet& set, std::string_view key) {
  const std::optional<std::size_t> index = find_panel_control(set.controls, key);
  // Lets one set of lookups serve both units: "echo_normal" is absent from the second panel and
  // reads as 0, the ECHO position.
  if (!index) return 0.0f;
  const float normalised = set.values[*index];
  if (!std::isfinite(normalised)) return std::nullopt;
  return plain_value(set.controls[*index], normalised);
}

void set_echo_gain(EchoGain& gain, float value, bool snap) {
  // Without a snap only the target moves, and current is left for the per-sample steps to bring
  // along.
  gain.target = value;
  if (snap) gain.current = value;
}

// The playback heads each mode sounds (heads 0..2 here are heads 1..3 on the
// panel).
constexpr std::array<std::array<bool, 3>, 6> kTapeModeHeads = {{
    {false, false, true},
    {false, true, false},
    {true, false, false},
    {false, true, true},
    {true, false, true},
    {true, true, false},
}};

}  // namespace

TapeLoop tape_loop_new(float sample_rate, float longest_delay_seconds, float head_glide_ms,
                       float wow_flutter_depth, float hiss) {
  TapeLoop loop;
  const float rate = sample_rate;
  // At 44,100 Hz and 0.66 s this is 29,106 + 20 = 29,126 samples. The extra 20 keep the length
  // above the 5 that read_cubic subtracts, even for a delay of zero.
  const std::uint64_t length = saturating_u64(std::floor(longest_delay_seconds * rate)) + 20;
  loop.samples.assign(length, 0.0f);
  loop.write_index = 0;

  // Highs are raised before the saturation and lowered by the same amount after the heads, so they
  // reach the tanh's bend earlier than lows do.
  loop.pre_emphasis = tape_settled_biquad(console::BiquadCoeffs::design(
      console::kHighShelfKind, rate, kTapeEmphasisCorner, kTapeEmphasisQ, kTapeEmphasisDb));
  loop.de_emphasis = tape_settled_biquad(console::BiquadCoeffs::design(
      console::kHighShelfKind, rate, kTapeEmphasisCorner, kTapeEmphasisQ, -kTapeEmphasisDb));

  loop.wow.increment = kTapeWowHz / static_cast<double>(rate);
  loop.flutter.increment = kTapeFlutterHz / static_cast<double>(rate);
  // Two thirds of the speed deviation as wow, one third as flutter, each
  // turned into the delay excursion that gives it.
  loop.wow_amplitude =
      static_cast<float>((2.0 / 3.0 * wow_flutter_depth) / (common::kTwoPi * kTapeWowHz));
  // A sine delay of amplitude A seconds changes speed by at most A * 2 pi * f, hence the division.
  // A depth of 0.002 gives about 0.27 ms of wow and 0.012 ms of flutter, roughly 11.7 and 0.5
  // samples at 44,100 Hz.
  loop.flutter_amplitude =
      static_cast<float>((1.0 / 3.0 * wow_flutter_depth) / (common::kTwoPi * kTapeFlutterHz));

  // A glide of 1 covers the whole distance in one step, so a time of zero or less means heads that
  // jump.
  const float head_glide =
      head_glide_ms > 0.0f ? tape_time_coefficient(head_glide_ms / 1000.0f, rate) : 1.0f;
  // The delays are only placeholders: with all gains at 0 no head is read until apply_controls
  // gives it a place and a gain.
  for (TapeHead& head : loop.heads) head = TapeHead{0.1f, 0.1f, head_glide};
  loop.head_gains.fill(0.0f);

  const double coefficient = one_pole_corner_coefficient(
      std::min(0.49 * static_cast<double>(rate), static_cast<double>(kTapeStartingCorner)), rate);
  loop.lowpass_coefficient_1 = coefficient;
  loop.lowpass_coefficient_2 = coefficient;
  loop.corner = kTapeStartingCorner;
  loop.corner_target = kTapeStartingCorner;
  loop.corner_glide = tape_time_coefficient(0.06f, rate);

  // Uniform noise of the asked RMS: its peak is sqrt(3) times the RMS.
  loop.hiss_amplitude = hiss * 1.7320508f;
  loop.sample_rate = rate;
  return loop;
}

// The feedback is the loop's own output from one sample earlier, so every repeat passes again
// through the emphasis, the saturation and the low-passes. With feedback_amount above 1 the
// repeats grow until the tanh holds the recorded level within saturation_level.
float TapeLoop::process(float input, float feedback_amount) {
  if (sample_counter % 16 == 0) {
    // The corner glides in steps of 16 samples: sixteen one-sample steps at
    // once, and the two low-passes follow it.
    const float keep = static_cast<float>(std::pow(1.0 - static_cast<double>(corner_glide), 16.0));
    corner = corner_target + (corner - corner_target) * keep;
    // The upper bound is applied last and so wins at very low rates, keeping the corner under half
    // the rate.
    const double fc = std::min(std::max(static_cast<double>(corner), 0.01), 0.49 * sample_rate);
    lowpass_coefficient_1 = one_pole_corner_coefficient(fc, sample_rate);
    lowpass_coefficient_2 = lowpass_coefficient_1;
  }
  ++sample_counter;

  const float recorded = pre_emphasis.process(input + feedback_amount * last_output);
  // The index moves before the write, so from here on it marks the newest sample, and a delay of n
  // means n places behind it.
  if (++write_index >= samples.size()) write_index = 0;
  const float driven = recorded / saturation_level;
  samples[write_index] =
      saturation_level * (exact ? std::tanh(driven) : static_cast<float>(voice_tanh(static_cast<double>(driven))));

  // Amplitudes are in seconds, so the rate turns them into samples. Both oscillators advance once
  // per sample outside the head loop: all heads share the same wobble, and its phase runs on while
  // heads are silent.
  const double modulation =
      (wow.next() * wow_amplitude + flutter.next() * flutter_amplitude) * static_cast<double>(sample_rate);

  float heads_sum = 0.0f;
  for (std::size_t h = 0; h < kTapeHeads; ++h) {
    // A silent head does not glide either, so its current delay can be stale; apply_controls puts
    // it in place when it starts to sound.
    if (head_gains[h] == 0.0f) continue;
    TapeHead& head = heads[h];
    head.current_delay += (head.target_delay - head.current_delay) * head.glide;
    heads_sum += head_gains[h] * read_cubic(std::max(2.0, head.current_delay + modulation));
  }

  const double y = de_emphasis.process(heads_sum);
  // The second low-pass takes the first one's freshly updated state, making a two-pole roll-off
  // without a sample of delay between them.
  one_pole_step_flushed(lowpass_state_1, y, lowpass_coefficient_1, 1e-200);
  one_pole_step_flushed(lowpass_state_2, lowpass_state_1, lowpass_coefficient_2, 1e-200);

  // Hiss joins after the low-passes, so it is heard unfiltered once and then goes round the loop
  // with the echoes through last_output.
  const float noise = hiss_noise.uniform();
  const float out = static_cast<float>(lowpass_state_2) + noise * hiss_amplitude;
  // Only the fed-back copy is zeroed. A fading tail would otherwise keep circulating ever smaller
  // values, down to slow denormal numbers.
  last_output = std::fabs(out) < 1e-25f ? 0.0f : out;
  return out;
}

// Returns the sine at the current phase, then advances. Outside exact mode the sine comes from
// rotating a stored sine and cosine by one increment, which costs far less than a sine per sample.
double TapeWobble::next() {
  double value = 0.0;
  if (exact) {
    value = common::sin(common::kTwoPi * phase);
  } else {
    // Reseeding from the true phase removes the rounding error the rotation gathers, which is why
    // phase is advanced in both modes. The rotation step is taken from increment only here, so a
    // changed increment reaches the rotation at the next reseed.
    if (phasor.reseed_due()) {
      phasor.sine[0] = common::sin(common::kTwoPi * phase);
      phasor.cosine[0] = common::cos(common::kTwoPi * phase);
      phasor.step_sine[0] = common::sin(common::kTwoPi * increment);
      phasor.step_cosine[0] = common::cos(common::kTwoPi * increment);
    }
    value = phasor.sine[0];
    phasor.turn(1);
  }
  // Below about 9 Hz an increment reaches a whole cycle; taking the whole
  // cycles off keeps the phase in 0..1 there too.
  phase += increment;
  if (phase >= 1.0) phase -= std::floor(phase);
  return value;
}

// Skips the glide for every head, including the silent ones that process leaves alone.
void TapeLoop::settle_heads() {
  for (TapeHead& head : heads) head.current_delay = head.target_delay;
}

float TapeLoop::read_cubic(double delay) const {
  const std::uint64_t length = samples.size();
  // The curve needs one sample newer than the delay and two or more older. A delay of at least 1
  // makes the newer one at worst the sample just written, and the upper limit stops the older ones
  // from running past the oldest. The buffer must hold more than 5 samples, or the unsigned
  // subtraction wraps.
  const double held = std::min(std::max(delay, 1.0), static_cast<double>(length - 5));
  const double whole = std::floor(held);
  const float x = static_cast<float>(held - whole);
  const std::uint64_t n = static_cast<std::uint64_t>(whole);
  // n is at most length - 5, so every index below stays in 0..length - 1
  // with one wrap at most.
  const std::uint64_t i1 = write_index >= n ? write_index - n : write_index + length - n;
  // i0 is one sample newer than i1; i2 and i3 are older. With 29,126 samples, write_index 40 and a
  // delay of 100.25, i1 is 29,066, i0 29,067, i2 29,065, i3 29,064 and x is 0.25.
  const std::uint64_t i0 = i1 + 1 == length ? 0 : i1 + 1;
  const std::uint64_t i2 = i1 == 0 ? length - 1 : i1 - 1;
  const std::uint64_t i3 = i2 == 0 ? length - 1 : i2 - 1;
  const float p0 = samples[i0];
  const float p1 = samples[i1];
  const float p2 = samples[i2];
  const float p3 = samples[i3];
  // A Catmull-Rom cubic: it gives p1 at x = 0 and p2 at x = 1, with slopes that match from one
  // interval to the next, so a gliding delay does not click at whole samples.
  return p1 + x * (0.5f * (p2 - p0) + x * ((p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3) +
                                           x * (1.5f * (p1 - p2) + 0.5f * (p3 - p0))));
}

std::vector<PanelControl> echo_panel_controls(std::string_view panel_id) {
  const std::optional<PanelDescription> panel = echo_panel(panel_id);
  if (!panel) return {};
  std::vector<PanelControl> controls = panel_controls_from_description(*panel);
  for (PanelControl& control : controls) {
    // Knobs get the printed 0..10 scale; selectors keep their index range, which the position
    // lookups in apply_controls rely on.
    if (control.kind != ControlKind::Continuous) continue;
    control.min = 0.0f;
    control.max = 10.0f;
    control.default_value = 5.0f;
    control.unit.clear();
  }
  return controls;
}

std::vector<PanelControl> echo_unit_controls(std::uint8_t model) {
  std::vector<PanelControl> controls =
      echo_panel_controls(model == 0 ? "roland-re-101" : "roland-re-150");
  // Values are on the control's plain scale, so intensity 3 is later normalised to 0.3. A key the
  // panel lacks is passed over.
  const auto set_default = [&controls](std::string_view key, float value) {
    if (const std::optional<std::size_t> index = find_panel_control(controls, key)) {
      controls[*index].default_value = value;
    }
  };
  set_default("mic_volume", 0.0f);
  set_default("mic_volume_2", 0.0f);
  set_default("instrument_volume", 10.0f);
  set_default("repeat_rate", 5.0f);
  set_default("intensity", 3.0f);
  set_default("echo_volume", 5.0f);
  if (model != 0) {
    // The output slide lists no positions on the panel, but it has three.
    if (const std::optional<std::size_t> index = find_panel_control(controls, "output_level")) {
      const std::array<std::string, 3> positions = {"H", "M", "L"};
      const std::uint8_t source = controls[*index].source;
      // The description alone gave a Switch with travel 0..1. The replacement spans 0..2, and its
      // label has to yield the same key, "output_level", for apply_controls to find it; selector()
      // resets the source, so that is carried over.
      controls[*index] = PanelControl::selector("(output level)", positions, 0);
      controls[*index].source = source;
    }
  }
  return controls;
}

// Two straight pieces meet at 8.5, where the loop gain is exactly 1. Intensity 3 gives about 0.35,
// so repeats die away; 10 gives 1.2, so they build up until the tape saturates.
float echo_feedback_amount(float intensity) {
  if (intensity <= 8.5f) return intensity / 8.5f;
  return 1.0f + (intensity - 8.5f) * 0.2f / 1.5f;
}

TapeEcho tape_echo_new(std::uint8_t model, float sample_rate) {
  TapeEcho echo;
  echo.controls = control_set_new(echo_unit_controls(model));
  const float c10 = tape_time_coefficient(0.01f, sample_rate);
  const float c20 = tape_time_coefficient(0.02f, sample_rate);
  echo.instrument_gain = {0.0f, 0.0f, c10};
  echo.microphone_gain = {0.0f, 0.0f, c10};
  echo.echo_level = {0.0f, 0.0f, c10};
  echo.feedback = {0.0f, 0.0f, c10};
  echo.record_gate = {1.0f, 1.0f, c20};
  echo.direct_level = {1.0f, 1.0f, c10};
  echo.output_level = {1.0f, 1.0f, c10};
  echo.model = model;
  echo.direct_off = false;
  echo.tape = tape_loop_new(sample_rate, 0.66f, 300.0f, 0.002f, 0.00025f);
  // The choice is read once here, so changing it later does not affect an echo already built.
  echo.tape.wow.exact = exact_formulas();
  echo.tape.flutter.exact = echo.tape.wow.exact;
  echo.tape.exact = echo.tape.wow.exact;
  // The snap puts gains, delays and corner at the panel's defaults at once, so a new unit does not
  // glide in from the placeholder values above.
  echo.apply_controls(true);
  return echo;
}

// Turns the panel's values into targets without touching the audio on the tape. With snap the
// running values jump there too. Each group of settings is skipped when a value it needs is not
// finite.
void TapeEcho::apply_controls(bool snap) {
  const bool re101 = model == 0;
  const float input_scale = re101 ? 2.8183827f : 10.0f;  // +9 dB on the RE-101
  const float mic_scale = re101 ? 58.333332f : 56.329113f;
  const float rate = tape.sample_rate;

  if (const std::optional<float> volume = echo_plain(controls, "instrument_volume")) {
    set_echo_gain(instrument_gain, input_scale * *volume / 10.0f, snap);
  }
  const std::optional<float> mic_1 = echo_plain(controls, "mic_volume");
  const std::optional<float> mic_2 = echo_plain(controls, "mic_volume_2");
  // Both microphone knobs feed one gain, so one unreadable knob leaves the whole sum as it was.
  if (mic_1 && mic_2) set_echo_gain(microphone_gain, mic_scale * (*mic_1 + *mic_2) / 10.0f, snap);

  const std::optional<float> repeat_rate = echo_plain(controls, "repeat_rate");
  const std::optional<float> mode_value = echo_plain(controls, "mode_selector");
  if (repeat_rate) {
    const float l = *repeat_rate / 10.0f;
    const float speed = 12.0f + 28.0f * l;        // RE-101 tape speed
    const float interval_ms = 70.0f - 50.0f * l;  // RE-150 head spacing
    std::array<float, 3> seconds{};
    float corner = 0.0f;
    if (re101) {
      // At the middle of the knob, speed is 26 and the delays are about 92, 185 and 277 ms with a
      // corner of 6,500 Hz. At the lowest setting the third head reaches 0.6 s, which fits the
      // 0.66 s tape; the second unit's longest delay is 0.6 s too.
      seconds = {2.4f / speed, 4.8f / speed, 7.2f / speed};
      corner = speed / 40.0f * 10000.0f;
    } else {
      seconds = {3.0f * interval_ms / 1000.0f, 5.785714f * interval_ms / 1000.0f,
                 8.571428f * interval_ms / 1000.0f};
      corner = 20.0f / interval_ms * 10000.0f;
    }

    if (mode_value) {
      // Position 0 is the panel's "1", the third head alone. The cap keeps the index inside the
      // six rows.
      const std::size_t mode = std::min<std::size_t>(saturating_u64(*mode_value), 5);
      const std::array<bool, 3>& sounding = kTapeModeHeads[mode];
      const int count = static_cast<int>(sounding[0]) + sounding[1] + sounding[2];
      // Each row sounds one or two heads, so the count is never 0 and the gain is 1 or about
      // 0.707, which keeps the summed power of unrelated signals level.
      const float head_gain = 1.0f / std::sqrt(static_cast<float>(count));
      // Leaves room for the wobble at its peak, so a modulated delay stays below read_cubic's
      // upper limit instead of flattening against it. At 44,100 Hz that is about 29,102 of 29,126
      // samples.
      const float longest = static_cast<float>(tape.samples.size()) - 4.0f - 8.0f -
                            (tape.wow_amplitude + tape.flutter_amplitude) * rate;
      for (std::size_t h = 0; h < 3; ++h) {
        const float delay = std::min(std::max(seconds[h] * rate, 3.0f), longest);
        const float gain = sounding[h] ? head_gain : 0.0f;
        TapeHead& head = tape.heads[h];
        // A head that starts sounding starts at its place; one that keeps
        // sounding glides there unless the change is a snap.
        if (snap || (gain != 0.0f && tape.head_gains[h] == 0.0f)) head.current_delay = delay;
        head.target_delay = delay;
        // Stored after the test above, which needs the old gain to tell a head that starts from
        // one already sounding. Gains switch at once; only delays glide.
        tape.head_gains[h] = gain;
      }
    }

    // Below the rates the unit is meant for the upper bound falls under the
    // lower: the upper one wins so that the low-passes stay below Nyquist.
    corner = std::min(std::max(corner, 500.0f), 0.45f * rate);
    tape.corner_target = corner;
    // The low-pass coefficients are not refreshed here; they follow at the loop's next 16-sample
    // step.
    if (snap) tape.corner = corner;
  }

  if (const std::optional<float> intensity = echo_plain(controls, "intensity")) {
    set_echo_gain(feedback, echo_feedback_amount(*intensity), snap);
  }
  if (const std::optional<float> volume = echo_plain(controls, "echo_volume")) {
    set_echo_gain(echo_level, *volume / 10.0f, snap);
  }

  if (const std::optional<float> normal = echo_plain(controls, "echo_normal")) {
    const bool normal_position = re101 && *normal >= 0.5f;
    // Closing the gate stops new recording only: echoes already on the tape still play and feed
    // back.
    set_echo_gain(record_gate, normal_position ? 0.0f : 1.0f, snap);
    set_echo_gain(direct_level, normal_position ? 1.3335215f : 1.0f, snap);  // +2.5 dB
  }

  const std::optional<float> position = echo_plain(controls, re101 ? "h_m_l" : "output_level");
  const std::optional<float> power = echo_plain(controls, "power");
  if (position && power) {
    static constexpr std::array<float, 3> kRe101Levels = {1.0f, 0.3857143f, 0.1f};
    static constexpr std::array<float, 3> kRe150Levels = {1.0f, 0.3157303f, 0.099999994f};
    const std::size_t index = std::min<std::size_t>(saturating_u64(*position), 2);
    float level = re101 ? kRe101Levels[index] : kRe150Levels[index];
    // Only the output is muted; the tape keeps running underneath, so echoes go on decaying or
    // building while the power is off.
    if (*power >= 0.5f) level = 0.0f;  // OFF
    set_echo_gain(output_level, level, snap);
  }
}

// The direct signal is taken before the record gate, so it is heard even when nothing is being
// recorded. Output level scales echoes and direct together ahead of the limiter.
float TapeEcho::process(float instrument, float microphone) {
  const float recorded = instrument * instrument_gain.step() + microphone * microphone_gain.step();
  const float gate = record_gate.step();
  const float loop_gain = feedback.step();
  const float echoes = tape.process(gate * recorded, loop_gain);
  // Stepped even when direct_off discards it, so the glide is up to date if the direct signal
  // returns.
  const float direct_gain = direct_level.step();
  const float direct = direct_off ? 0.0f : recorded * direct_gain;
  float y = echoes * echo_level.step() + direct;
  y *= output_level.step();
  // Soft limit: past 2 the output bends toward 3. NaN fails the test and
  // passes on unchanged.
  const float magnitude = std::fabs(y);
  // The tanh starts with slope 1, so there is no corner at 2: an input of 3 comes out at about
  // 2.76, with its sign kept.
  if (magnitude > 2.0f) y = std::copysign(2.0f + std::tanh(magnitude - 2.0f), y);
  return y;
}

}  // namespace engine
