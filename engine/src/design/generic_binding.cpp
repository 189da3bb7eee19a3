/*
 * Turns a design and its control values into what the generic voice reads. GenericVoiceBinding
 * does the name searches once and keeps slots, taper codes and the LFO destination table;
 * generic_block_settings then reads those for each block and fills a GenericBlockSettings. A
 * second overload fills the same record from the design and a map of values, through the map
 * readers. Both end in finish_block, and both apply the CircuitCharacter's trims, detune and
 * losses, so a change to one reading has to be matched in the other.
 */
#include "engine/src/design/generic_binding.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/saturating.h"
#include "engine/src/controls/stated_figures.h"
#include "engine/src/design/design_detection.h"
#include "engine/src/design/model_facts.h"
#include "engine/src/design/stage_graph.h"
#include "engine/src/dsp/numeric_conversions.h"

namespace engine {
namespace {

// More positions than any switch has; a range past it reads as pitch.
constexpr double kMostLfoPositions = 1024.0;

// The name is searched here and not kept, which is why scaled_knob has to be told it again to find
// the trim.
BoundKnob bind_knob(const EngineDesign& design, const TrimmedSlots& values, std::string_view name) {
  return BoundKnob{values.slot(name), taper_code_of(design.tapers, name)};
}

double tapered(const BoundKnob& knob, const TrimmedSlots& values) {
  return apply_taper_code(knob.taper, values.value(knob.slot));
}

double trimmed(const CircuitCharacter& character, std::string_view name, double v) {
  const auto trim = character.control_trims.find(name);
  // Without a trim the value passes through as it is, not even clamped. With scale 1.2, offset 0.1
  // and gain 1, a value of 0.5 becomes 0.7.
  if (trim == character.control_trims.end()) return v;
  return calibrated_knob(v, trim->second.scale, trim->second.offset, trim->second.gain);
}

// The destination of every position, asked of the map reader once.
std::vector<std::uint8_t> lfo_destination_table(const EngineDesign& design) {
  const Control* control = find_control(design.controls, "lfo_destination");
  if (control == nullptr) return {};
  // The loop below includes the top position, so a maximum of 3 gives four entries, and the cap
  // holds the table to 1025. A negative maximum gives an empty table, which the block reading
  // treats as pitch.
  const double top = std::min(common::round_half_away(control->max), kMostLfoPositions);
  std::vector<std::uint8_t> table;
  const ReaderDesign reader = reader_view(design);
  for (double position = 0.0; position <= top; position += 1.0) {
    // Holds nothing but the switch, since the destination is the one field used here. A design for
    // which the reader gives no settings gets 2, the pitch.
    const ControlValues values{{"lfo_destination", position}};
    const std::optional<LfoSettings> settings = read_lfo_settings(reader, values);
    table.push_back(settings ? settings->destination : std::uint8_t{2});
  }
  return table;
}

// The block settings once the values are read, whichever form read them.
void finish_block(GenericBlockSettings& s, double waveform_position, double width,
                  const CircuitCharacter& character) {
  // The position wraps round the three waveforms: 4 selects waveform 1.
  s.waveform = saturating_u64(common::round_half_away(waveform_position)) % 3;
  // Maps the knob's 0 to 1 onto 0.1 to 0.9, so neither end of its travel closes the pulse
  // altogether.
  const double w = 0.1 + 0.8 * clamp_to(width, 0.0, 1.0);
  s.width = clamp_to(w, 0.05, 0.95);
  s.vibrato_rate = character.vibrato_rate;
  s.vibrato_depth = character.vibrato_depth;
  s.amp_bleed = character.amp_bleed;
  s.dropout_period = character.dropout_period;
  s.dropout_width = character.dropout_width;
}

}  // namespace

double pitch_factor_of(double tuning, double bend, double detune, double octave) {
  // The cents are summed before the power, while the octave is already a factor: 700 + 500 cents
  // with an octave of 0.5 gives 2 x 0.5 = 1.
  return std::pow(2.0, (tuning + bend + detune) / 1200.0) * octave;
}

const CircuitCharacter& neutral_character() {
  // One shared instance, so the reference stays valid for callers that keep it.
  static const CircuitCharacter neutral;
  return neutral;
}

VoiceStateFlags voice_state_flags(const EngineDesign& design) {
  return design_facts(design).voice_states;
}

// Searches names and fills a vector, so it belongs where a design is set up, not in a block. The
// slot indexes hold for values laid out like the ones given here. A design without "attack" takes
// "gate_pulse_width" and sets attack_in_ms, even when it lacks that control too. The amplifier
// follows the second envelope only if the design has two oscillators and also assigns "envelope2"
// to it. The render and the model pointers stay null until the core sets them.
GenericVoiceBinding::GenericVoiceBinding(const EngineDesign& design, const TrimmedSlots& values)
    : voice(design, values),
      model(design_kinds(design).voice),
      states(voice_state_flags(design)),
      filter(has_feature(design, "filter")),
      envelope(has_feature(design, "envelope")),
      amplifier(has_feature(design, "amplifier")),
      silent(no_oscillator_note(design.features).has_value()),
      clav(has_feature(design, "clav")),
      amp_on_mod_env(design_facts(design).two_oscillators &&
                     envelope_of_control(design, "amplifier") == "envelope2"),
      tuning(values.slot("tuning")),
      pitch_bend(values.slot("pitch_bend")),
      octave(values.slot("octave")),
      attack(values.has("attack") ? values.slot("attack") : values.slot("gate_pulse_width")),
      attack_in_ms(!values.has("attack")),
      decay(values.slot("decay")),
      sustain(values.slot("sustain")),
      release(values.slot("release")),
      wave_env{values.slot("wenv_attack"), values.slot("wenv_decay"), values.slot("wenv_sustain"),
               values.slot("wenv_release")},
      lfo_key(values.slot("lfo_key")),
      waveform_position(values.slot("waveform_position")),
      filter_mode(values.slot("filter_mode")),
      width(bind_knob(design, values, "width")),
      cutoff(bind_knob(design, values, "cutoff")),
      resonance(bind_knob(design, values, "resonance")),
      volume(bind_knob(design, values, "volume")),
      env_mod(bind_knob(design, values, "env_mod")),
      accent(bind_knob(design, values, "accent")),
      lfo(has_feature(design, "lfo") && values.has("lfo_rate")),
      lfo_rate(values.slot("lfo_rate")),
      lfo_delay(values.slot("lfo_delay")),
      lfo_destination(values.slot("lfo_destination")),
      lfo_depth(bind_knob(design, values, "lfo_depth")),
      lfo_destinations(lfo_destination_table(design)) {
  // The decay control alone decides the source, and "envelope2" wins over "filter" when a design
  // has both. An attack, sustain or release the design lacks leaves its slot empty; with neither
  // decay, the source stays None.
  if (values.has("envelope2_decay")) {
    second_source = SecondEnvelopeSource::Envelope2;
    second = {values.slot("envelope2_attack"), values.slot("envelope2_decay"),
              values.slot("envelope2_sustain"), values.slot("envelope2_release")};
  } else if (values.has("filter_decay")) {
    second_source = SecondEnvelopeSource::Filter;
    second = {values.slot("filter_attack"), values.slot("filter_decay"),
              values.slot("filter_sustain"), values.slot("filter_release")};
  }
  // Other designs leave both octave arrays at zero.
  if (states.strap) {
    const StrapStops stops = strap_stops(design.figures);
    strap_range_octaves = stops.range_octaves;
    strap_transpose_octaves = stops.transpose_offsets;
  }
}

double scaled_knob(const BoundKnob& knob, const TrimmedSlots& values,
                   const CircuitCharacter& character, std::string_view name) {
  // The taper comes first because the trim works on the tapered value. `name` must be the one the
  // knob was bound with, or another control's trim is applied.
  return trimmed(character, name, tapered(knob, values));
}

KnobCalibration character_calibration(const CircuitCharacter& character) {
  KnobCalibration calibration;
  for (const auto& [name, trim] : character.control_trims) {
    // The readers take the three figures by position, so the order scale, offset, gain matters.
    calibration.emplace(name, std::array<double, 3>{trim.scale, trim.offset, trim.gain});
  }
  return calibration;
}

double bound_pitch_factor(const GenericVoiceBinding& binding, const TrimmedSlots& values,
                          double detune_cents) {
  return pitch_factor_of(values.value(binding.tuning), values.value(binding.pitch_bend),
                         detune_cents, octave_factor(values, binding.octave));
}

// Reads by slot index, with no search of the design. The trims are still looked up by name in the
// character.
GenericBlockSettings generic_block_settings(const GenericVoiceBinding& binding,
                                            const TrimmedSlots& values,
                                            const CircuitCharacter& character) {
  GenericBlockSettings s;
  s.filter = binding.filter;
  s.envelope = binding.envelope;
  s.amplifier = binding.amplifier;
  s.silent = binding.silent;
  s.pitch_factor = bound_pitch_factor(binding, values, character.detune_cents);
  s.filter_mode =
      binding.filter_mode ? saturating_u64(common::round_half_away(values.value(*binding.filter_mode))) : 0;
  const double c = scaled_knob(binding.cutoff, values, character, "cutoff");
  // The envelope knob adds up to 7990 Hz to the knob's own cutoff: at 0.5 it adds 3995 Hz. It is
  // tapered but not trimmed here, unlike env_amount below.
  s.cutoff_hz = knob_cutoff_hz(c) + 7990.0 * tapered(binding.env_mod, values);
  // The loss is taken after the trim has clamped its result, so a trimmed knob at 1 with a loss of
  // 0.2 gives 0.8.
  s.resonance = scaled_knob(binding.resonance, values, character, "resonance") *
                (1.0 - character.resonance_loss);
  s.volume = scaled_knob(binding.volume, values, character, "volume");
  s.env_amount = scaled_knob(binding.env_mod, values, character, "env_mod");
  // The knob adds to a factor of 1: at 0 an accent changes nothing, at 0.5 it multiplies by 1.5.
  s.accent = 1.0 + tapered(binding.accent, values);
  // Otherwise s.lfo stays empty, which is different from an LFO with zero depth.
  if (binding.lfo) {
    LfoSettings lfo;
    lfo.rate = values.value(binding.lfo_rate);
    lfo.depth = clamp_to(tapered(binding.lfo_depth, values), 0.0, 1.0);
    // fmax turns a negative delay into 0 and also a NaN, since it returns the operand that is a
    // number.
    lfo.delay = binding.lfo_delay ? std::fmax(values.value(*binding.lfo_delay), 0.0) : 0.0;
    lfo.destination = 2;
    if (binding.lfo_destination) {
      const std::uint64_t position =
          saturating_u64(common::round_half_away(values.value(*binding.lfo_destination)));
      // Guards the index: a position past the table, or an empty table, keeps the pitch
      // destination set above.
      if (position < binding.lfo_destinations.size()) {
        lfo.destination = binding.lfo_destinations[position];
      }
    }
    s.lfo = lfo;
  }
  finish_block(s, values.value(binding.waveform_position),
               scaled_knob(binding.width, values, character, "width"), character);
  return s;
}

GenericBlockSettings generic_block_settings(const EngineDesign& design, const ControlValues& values,
                                            const CircuitCharacter& character) {
  const ReaderDesign reader = reader_view(design);
  // Built anew on each call and passed by address, so it has to outlive the readings made through
  // `scaled`.
  const KnobCalibration calibration = character_calibration(character);
  const auto scaled = [&](std::string_view name) {
    return read_scaled_control(reader, values, &calibration, name);
  };
  GenericBlockSettings s;
  s.filter = has_feature(design, "filter");
  s.envelope = has_feature(design, "envelope");
  s.amplifier = has_feature(design, "amplifier");
  s.silent = no_oscillator_note(design.features).has_value();
  s.pitch_factor = pitch_factor_of(control_value(design.controls, "tuning", values),
                                   control_value(design.controls, "pitch_bend", values),
                                   character.detune_cents, octave_factor(design, values));
  s.filter_mode = read_filter_mode(reader, values);
  // The reader gets the cutoff already tapered and trimmed, along with the values for whatever
  // else it needs.
  s.cutoff_hz = dispatch_cutoff_hz(reader, values, scaled("cutoff"));
  s.resonance = scaled("resonance") * (1.0 - character.resonance_loss);
  s.volume = scaled("volume");
  s.env_amount = scaled("env_mod");
  s.accent = read_accent(reader, values);
  s.lfo = read_lfo_settings(reader, values);
  finish_block(s, control_value(design.controls, "waveform_position", values), scaled("width"),
               character);
  return s;
}

}  // namespace engine
