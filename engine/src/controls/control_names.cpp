#include "engine/src/controls/control_names.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace engine {

namespace {

struct RangeNoteRow {
  std::string_view key;
  std::array<std::uint32_t, 2> pages;
  std::size_t page_count;
  std::string_view note;
};

constexpr std::string_view kCutNote =
    "the manual prints a cutoff range of 50 Hz to 15,000 Hz; the legend draws 20 Hz to 20 kHz and "
    "the kernel follows the legend";
constexpr std::string_view kPeakNote =
    "the manual prints the peak as flat to self-oscillation (it oscillates at 500 Hz in the test on "
    "page 10)";
constexpr std::string_view kTimeNote =
    "the manual prints a time of up to 10 seconds (20 for the hold); the legend draws its own span";

constexpr std::array<RangeNoteRow, 20> kRangeNotes{{
    {"hpf.cut", {2, 0}, 1, kCutNote},
    {"lpf.cut", {2, 0}, 1, kCutNote},
    {"hpf.peak", {2, 10}, 2, kPeakNote},
    {"lpf.peak", {2, 10}, 2, kPeakNote},
    {"vco1.pw", {2, 0}, 1,
     "the manual prints a pulse width adjustment of 1:1 to 1:\u221e; the legend draws 5 to 95 per cent"},
    {"vco2.pitch", {2, 0}, 1,
     "the manual prints a pitch adjustment of \u00b11 octave; the legend draws \u00b112 semitones"},
    {"master.tune", {2, 0}, 1, "the manual prints a master tuning range of \u00b1100 cents"},
    {"out.vol", {2, 0}, 1,
     "the manual lists the volume control's output-level span among its unknowns, so the legend's "
     "span is the design's own"},
    {"kbd.porta", {2, 0}, 1,
     "the manual's maximum portamento time is unreadable in the scan (listed among the model's "
     "disputes), so the legend's 2 s is the design's own"},
    {"eg1.delay", {2, 9}, 2, kTimeNote},
    {"eg1.attack", {2, 9}, 2, kTimeNote},
    {"eg1.release", {2, 9}, 2, kTimeNote},
    {"eg2.hold", {2, 9}, 2, kTimeNote},
    {"eg2.attack", {2, 9}, 2, kTimeNote},
    {"eg2.decay", {2, 9}, 2, kTimeNote},
    {"eg2.release", {2, 9}, 2, kTimeNote},
    {"eg2.sustain", {2, 0}, 1, "the manual prints a sustain level of 0 to 5 V, which is 0 to 1 here"},
    {"esp.freq", {2, 0}, 1,
     "the manual prints a low cut of 50 Hz to 2.5 kHz and a high cut of 100 Hz to 5 kHz on the "
     "external signal processor"},
    {"esp.level", {2, 0}, 1,
     "the manual prints a maximum input level of 0 dB on the external signal processor"},
    {"esp.thresh", {2, 0}, 1,
     "the manual lists the threshold level control's range among its unknowns, so the legend's span "
     "is the design's own"},
}};

struct Ms20Type {
  std::string_view type;
  Ms20Kind kind;
};

constexpr std::array<Ms20Type, 12> kMs20Types{{
    {"ms20-keyboard", Ms20Kind::Keyboard},
    {"ms20-mg", Ms20Kind::Mg},
    {"ms20-vco", Ms20Kind::Vco},
    {"ms20-noise", Ms20Kind::Noise},
    {"ms20-mixer", Ms20Kind::Mixer},
    {"ms20-filters", Ms20Kind::Filters},
    {"ms20-eg1", Ms20Kind::Eg},
    {"ms20-eg2", Ms20Kind::Eg},
    {"ms20-sh", Ms20Kind::Sh},
    {"ms20-vca", Ms20Kind::Vca},
    {"ms20-esp", Ms20Kind::Esp},
    {"ms20-output", Ms20Kind::Output},
}};

constexpr std::array<std::string_view, 5> kTouchControls{"osc_tune", "osc_width", "noise_mix",
                                                         "noise_colour", "out_level"};
constexpr std::array<std::string_view, 3> kTouchBands{"low", "mid", "high"};

// A voice's life: its decay, lengthened by 30 per cent, and 50 ms more.
bool past_decay(double decay, double t) { return t > decay * 1.3 + 0.05; }

}  // namespace

std::optional<RangeNote> range_note_for(std::string_view key) {
  const std::size_t stop = key.find('.');
  const std::string_view rest = stop == std::string_view::npos ? key : key.substr(stop + 1);
  for (const RangeNoteRow& row : kRangeNotes) {
    if (row.key != rest) continue;
    return RangeNote{std::vector<std::uint32_t>(row.pages.begin(), row.pages.begin() + row.page_count),
                     row.note};
  }
  return std::nullopt;
}

std::uint32_t ms20_seed(std::string_view id) {
  std::uint32_t h = 0;
  for (const char c : id) h = h * 31u + static_cast<std::uint8_t>(c);
  return h ^ 0x9e3779b9u;
}

Ms20ModuleState ms20_module_kind(std::string_view type, std::string_view id, double note) {
  Ms20ModuleState state;
  const auto row = std::ranges::find_if(kMs20Types, [&](const Ms20Type& t) { return t.type == type; });
  if (row == kMs20Types.end()) return state;
  state.kind = row->kind;
  switch (state.kind) {
    case Ms20Kind::Keyboard:
      state.word = 2;
      state.value = (note - 60.0) / 12.0;
      break;
    case Ms20Kind::Mg:
    case Ms20Kind::Vco:
    case Ms20Kind::Noise:
    case Ms20Kind::Filters:
      state.word = ms20_seed(id);
      break;
    default:
      break;
  }
  return state;
}

bool touch_owns_control(std::string_view name) {
  if (std::ranges::find(kTouchControls, name) != kTouchControls.end()) return true;
  return std::ranges::any_of(kTouchBands, [&](std::string_view band) {
    if (!name.starts_with(band)) return false;
    const std::string_view rest = name.substr(band.size());
    return rest == "_pitch" || rest == "_decay";
  });
}

bool kit_voice_done(double decay, double t) { return past_decay(decay, t); }

bool kit_voice_done_short(double decay, double t) { return t > decay + 0.01; }

bool kit_voice_done_min_014(double decay, double t) { return past_decay(std::fmax(decay, 0.14), t); }

bool kit_voice_done_min_077(double decay, double t) { return past_decay(std::fmax(decay, 0.77), t); }

}  // namespace engine
