/*
 * Reads the instrument-wide settings of the four models into one OctetSettings record, and
 * supplies the readers that the patch functions use as well. The design's features choose the
 * model, and the model chooses a reader function. OctetBindingRead runs that function once to
 * record a slot for each read; OctetSlotRead later replays the list by position, while
 * OctetMapRead looks names up on each call. The reader functions must therefore make the same
 * reads in the same order whatever the values are. The Split also takes figures from the text of
 * the design's manual.
 */
#include "engine/src/models/octet/voice/octet_settings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "common/saturating.h"
#include "engine/src/controls/manual_text.h"
#include "engine/src/dsp/numeric_conversions.h"

namespace engine {
namespace {

// The Split's arpeggiator counts steps a second and steps by eighths, two a
// beat: 30 beats a minute per step a second keeps its stated speed.
constexpr double kOctetSplitTempoPerSpeed = 30.0;
// The Quint's glide control bottoms out at a millisecond, which is no glide.
constexpr double kOctetQuintGlideFloor = 0.0005;

char octet_ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Finds `text` anywhere in `name`, ignoring the case of ASCII letters. An empty `text` would match
// every name, which is why manual_value_containing turns it away first.
bool octet_contains_folded(std::string_view name, std::string_view text) {
  if (text.size() > name.size()) return false;
  for (std::size_t start = 0; start + text.size() <= name.size(); ++start) {
    bool match = true;
    for (std::size_t i = 0; i < text.size() && match; ++i) {
      match = octet_ascii_lower(name[start + i]) == octet_ascii_lower(text[i]);
    }
    if (match) return true;
  }
  return false;
}

// read(prefix + name), the name put together on the stack when it fits (every
// name of the four tables does).
template <class Read>
double octet_read_joined(const Read& read, std::string_view prefix, std::string_view name) {
  if (prefix.empty()) return read(name);
  std::array<char, 64> buffer;
  // After a six-character head such as "upper." the buffer has room for a name of 58; a longer one
  // goes through heap strings instead of being cut.
  if (prefix.size() + name.size() > buffer.size()) return read(std::string(prefix) + std::string(name));
  char* end = std::ranges::copy(prefix, buffer.data()).out;
  end = std::ranges::copy(name, end).out;
  // The view points into the local buffer and has no terminating zero, so `read` may use it only
  // during the call.
  return read(std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data())));
}

std::uint64_t octet_whole(double x, std::size_t top) { return read_position(x, 0, top); }
// A plain unison switch is laid onto the Octet's four-way voice_assign: position 2 when on, 0 when
// off.
std::uint64_t octet_unison_assign(double unison) { return read_flag(unison) ? 2 : 0; }
// A bender position that is no number is the centre, not an end.
double octet_bend(double x) { return std::isnan(x) ? 0.0 : clamp_to(x, -1.0, 1.0); }

template <class Read>
OctetSettings octet_own_settings(Read& read) {
  OctetSettings s;
  s.key_mode = octet_whole(read("key_mode"), 2);
  s.split_point = round_half_away(read("split_point"));
  s.voice_assign = octet_whole(read("voice_assign"), 3);
  s.assign_prio = octet_whole(read("assign_prio"), 2);
  s.glide_time = read("glide_time");
  s.glide_on = read_flag(read("glide_on"));
  s.glide_legato = read_flag(read("glide_legato"));
  s.hold = read_flag(read("hold"));
  s.arp_on = read_flag(read("arp_on"));
  s.arp_latch = read_flag(read("arp_latch"));
  s.arp_tempo = read("arp_tempo");
  s.arp_mode = octet_whole(read("arp_mode"), 3);
  s.arp_rate = octet_whole(read("arp_rate"), 2);
  s.arp_range = octet_whole(read("arp_range"), 2);
  s.bend_pitch_depth = read("bend_pitch_depth");
  s.bend_filter_depth = read("bend_filter_depth");
  s.bend = octet_bend(read("bend"));
  s.tuning = read("tuning");
  s.volume = clamp_to(read("volume"), 0.0, 1.0);
  return s;
}

template <class Read>
OctetSettings horn_settings(Read& read) {
  OctetSettings s;
  s.key_mode = octet_whole(read("key_mode"), 2);
  s.split_point = round_half_away(read("split_point"));
  s.voice_assign = octet_unison_assign(read("unison"));
  s.glide_time = read("glide_time");
  s.glide_on = read_flag(read("porta"));
  s.hold = read_flag(read("hold"));
  s.bend_pitch_depth = read("bend_range");
  s.bend = octet_bend(read("bend"));
  s.tuning = read("tuning");
  s.volume = clamp_to(read("volume"), 0.0, 1.0);
  s.mod_wheel = clamp_to(read("mod"), 0.0, 1.0);
  return s;
}

// `figures` belongs to the design and not to the controls, so using it makes no read and leaves
// the recorded order alone.
template <class Read>
OctetSettings split_settings(Read& read, const SplitFigures& figures) {
  OctetSettings s;
  s.key_mode = 0;
  s.split_point = round_half_away(read("split_point"));
  s.voice_assign = octet_unison_assign(read("unison"));
  s.glide_time = read("glide_time");
  s.glide_on = s.glide_time > 0.0;
  s.hold = read_flag(read("hold"));
  s.arp_on = read_flag(read("arp_on"));
  s.arp_latch = read_flag(read("arp_latch"));
  // A speed of 8 steps a second gives 240 beats a minute, and two eighths a beat make that 8 steps
  // a second again.
  s.arp_tempo = read("arp_speed") * kOctetSplitTempoPerSpeed;
  s.arp_mode = octet_whole(read("arp_mode"), 2);
  s.arp_rate = 0;
  s.arp_range = octet_whole(read("arp_range"), 2);
  s.bend_pitch_depth = read("bend_range");
  s.bend = octet_bend(read("bend"));
  s.tuning = read("tuning");
  // Only the knob is held to 0..1. The gain comes after it, so the result can pass 1: with a step
  // of 2 dB, position 3 multiplies by 10^0.3, about 2, and position -3 by about 0.5.
  const double volume = clamp_to(read("volume"), 0.0, 1.0);
  const double steps = round_half_away(read("attenuator"));
  const double gain = std::pow(10.0, figures.attenuator_step * steps / 20.0);
  // A position or stated step past any real attenuator would carry the
  // volume to an infinity or NaN: such a gain silences instead.
  s.volume = volume * gain;
  if (!std::isfinite(s.volume)) s.volume = 0.0;
  s.mod_wheel = clamp_to(read("mod"), 0.0, 1.0);
  s.voice_count = figures.voice_count;
  // Each patch gets half the voices, rounded down, so 7 gives 3. The floor of 1 covers a count of
  // 0 or 1.
  s.patch_voices = std::max<std::uint64_t>(1, figures.voice_count / 2);
  s.layer_mix = clamp_to(read("layer_mix"), 0.0, 1.0);
  s.unison_spread = figures.unison_spread.value_or(0.0);
  s.split_on = read_flag(read("split_on"));
  s.layer_on = read_flag(read("layer_on"));
  return s;
}

template <class Read>
OctetSettings quint_settings(Read& read) {
  OctetSettings s;
  s.split_point = 60.0;
  s.voice_assign = octet_unison_assign(read("unison"));
  s.glide_time = read("glide");
  s.glide_on = s.glide_time > kOctetQuintGlideFloor;
  s.bend_pitch_depth = read("bend_pitch_depth");
  s.bend = octet_bend(read("bend"));
  s.tuning = read("tuning");
  s.volume = clamp_to(read("volume"), 0.0, 1.0);
  // The single patch has all five voices, so the two counts are equal and nothing is halved as it
  // is for the Split.
  s.voice_count = 5;
  s.patch_voices = 5;
  return s;
}

template <class Read>
OctetSettings octet_model_settings(OctetFamilyModel model, Read& read, const SplitFigures& figures) {
  switch (model) {
    case OctetFamilyModel::Horn: return horn_settings(read);
    case OctetFamilyModel::Split: return split_settings(read, figures);
    case OctetFamilyModel::Quint: return quint_settings(read);
    case OctetFamilyModel::Octet: break;
  }
  return octet_own_settings(read);
}

bool octet_feature_on(std::span<const DesignFeature> features, std::string_view name) {
  return std::ranges::any_of(features, [&](const DesignFeature& f) { return f.on() && f.name == name; });
}

std::optional<double> octet_first_number_of(const ModelValue* record) {
  return record ? first_number(record->value) : std::nullopt;
}

}  // namespace

// The order of the tests settles a design with several of these features on: Quint goes before
// Horn, and Horn before Split. With none of them on, the design is an Octet.
OctetFamilyModel octet_family_model(std::span<const DesignFeature> features) {
  if (octet_feature_on(features, "quint")) return OctetFamilyModel::Quint;
  if (octet_feature_on(features, "horn")) return OctetFamilyModel::Horn;
  if (octet_feature_on(features, "split")) return OctetFamilyModel::Split;
  return OctetFamilyModel::Octet;
}

// The first match in list order wins, so a search text must be narrow enough to miss earlier
// records. The pointer leads into the caller's values and lasts no longer than they do; null means
// no match.
const ModelValue* manual_value_containing(std::span<const ModelValue> values, std::string_view text) {
  if (text.empty()) return nullptr;
  for (const ModelValue& value : values) {
    if (octet_contains_folded(value.name, text)) return &value;
  }
  return nullptr;
}

std::uint64_t split_voice_count(const EngineDesign& design) {
  const std::optional<double> n =
      octet_first_number_of(manual_value_containing(design.manual.values, "voice count"));
  // The negated >= turns away a NaN along with figures below 2, since a comparison with NaN is
  // false.
  if (!n || !(*n >= 2.0)) return 6;
  return read_position(*n, 2, 12);
}

// A stated zero is kept as a figure, while a negative number or a NaN counts as none.
std::optional<double> split_unison_spread(const EngineDesign& design) {
  const std::optional<double> n =
      octet_first_number_of(manual_value_containing(design.manual.values, "Poly-to-Unison note difference"));
  // An infinite spread would detune every unison voice out of the audible
  // range: it counts as no figure.
  if (!n || !(*n >= 0.0) || !std::isfinite(*n)) return std::nullopt;
  return *n;
}

// Works out the decibels between neighbouring attenuator positions from two manual records. A
// range of 0~20 with 11 positions has 10 gaps of 2 dB, hence the division by one less than the
// count. A missing record, or a range without its tilde, gives the default.
double split_attenuator_step(const EngineDesign& design) {
  constexpr double kDefault = 2.0;
  const ModelValue* range = manual_value_containing(design.manual.values, "VCA attenuator range");
  const ModelValue* count = manual_value_containing(design.manual.values, "VCA attenuator step count");
  if (range == nullptr || count == nullptr) return kDefault;
  const std::string_view text = range->value;
  const std::size_t tilde = text.find('~');
  if (tilde == std::string_view::npos) return kDefault;
  const std::optional<double> lo = first_number(text.substr(0, tilde));
  const std::optional<double> hi = first_number(text.substr(tilde + 1));
  const std::optional<double> n = first_number(count->value);
  // At least two positions keep the divisor from being zero, and `hi` above `lo` keeps the step
  // positive. The negated tests refuse NaN as well.
  if (!lo || !hi || !n || !(*n >= 2.0) || !(*hi > *lo)) return kDefault;
  const double step = (*hi - *lo) / (*n - 1.0);
  // A range stated to an infinity gives no step a gain can be made of.
  return std::isfinite(step) ? step : kDefault;
}

// This searches and parses the manual's text, so the binding does it once and keeps the result,
// while the map form repeats it on each call for a Split.
SplitFigures split_figures(const EngineDesign& design) {
  return SplitFigures{split_voice_count(design), split_unison_spread(design), split_attenuator_step(design)};
}

double OctetMapRead::operator()(std::string_view name) const {
  return octet_read_joined([this](std::string_view n) { return plain(n); }, prefix, name);
}

double OctetMapRead::plain(std::string_view name) const { return control_value(controls, name, values); }

double OctetBindingRead::operator()(std::string_view name) const {
  return octet_read_joined([this](std::string_view n) { return plain(n); }, prefix, name);
}

// Each value comes back as 0.0 during binding, so a read placed behind a switch could go
// unrecorded and shift all the reads after it.
double OctetBindingRead::plain(std::string_view name) const {
  // Added even when the lookup yields no slot, so that later reads keep their place in the list.
  sources.push_back(slots.slot(name));
  return 0.0;
}

// The name is ignored: the running index alone decides which slot is read, and it moves on by one
// with each read.
double OctetSlotRead::operator()(std::string_view) {
  if (next >= sources.size()) return 0.0;  // an unbound binding reads nothing
  return values.value(sources[next++]);
}

OctetSettings octet_settings(const EngineDesign& design, const ControlValues& values) {
  const OctetFamilyModel model = octet_family_model(design.features);
  const SplitFigures figures = model == OctetFamilyModel::Split ? split_figures(design) : SplitFigures{};
  OctetMapRead read{design.controls, values, {}};
  return octet_model_settings(model, read, figures);
}

OctetSettingsBinding::OctetSettingsBinding(const EngineDesign& design, const TrimmedSlots& slots)
    : model_(octet_family_model(design.features)) {
  if (model_ == OctetFamilyModel::Split) figures_ = split_figures(design);
  OctetBindingRead read{slots, sources_, {}};
  (void)octet_model_settings(model_, read, figures_);
}

// Neither searches names nor parses text: the model, the figures and the slot list all come from
// the binding.
OctetSettings octet_settings(const OctetSettingsBinding& binding, const TrimmedSlots& values) {
  OctetSlotRead read{binding.sources(), values};
  return octet_model_settings(binding.model(), read, binding.figures());
}

}  // namespace engine
