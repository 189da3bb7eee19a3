/*
 * Allots the voice pool to keys, releases voices, and works out from the control values whether a
 * note or block wants the full path. The control reads are written once as templates over a
 * reader, so a value map, the binding pass and the bound slots run through the same sequence of
 * reads. A note-on updates the held notes, picks the parts the key plays and gives each part a
 * voice under a new serial. That serial serves as the voice's age when one must be replaced and as
 * the source of its random values. A note-off only moves voices into release; they stay in the
 * pool and can be taken over by later notes.
 */
#include "engine/src/engine/norb44_pool.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/saturating.h"
#include "engine/src/engine/model.h"
#include "engine/src/engine/norb44_racks.h"
#include "engine/src/numeric_conversions.h"
#include "engine/src/param_readers.h"
#include "engine/src/voices.h"

namespace engine {
namespace {

// Names of the design components that make each half of the full path possible. In a design
// without the modulation component, no control setting can switch modulation on.
constexpr std::string_view kModulationStage = "MODEL_NORB44_MODULATION";
constexpr std::string_view kEffectsStage = "MODEL_NORB44_EFFECTS";

// The route controls by slot, spelled out once: "route_1_src" ... "route_64_curve".
struct RouteNames {
  std::array<std::string, kNorb44RouteSlots> source;
  std::array<std::string, kNorb44RouteSlots> destination;
  std::array<std::string, kNorb44RouteSlots> amount;
  std::array<std::string, kNorb44RouteSlots> curve;
};

// Built on the first call and shared from then on. The `Norb44PathSlots` constructor runs the path
// reads once, so the strings are already allocated before a note or block asks for them through
// the slots.
const RouteNames& route_names() {
  static const RouteNames names = [] {
    RouteNames n;
    for (std::size_t i = 0; i < kNorb44RouteSlots; ++i) {
      const std::string slot = std::to_string(i + 1);
      n.source[i] = "route_" + slot + "_src";
      n.destination[i] = "route_" + slot + "_dst";
      // The amount key has another prefix than its neighbours: slot 1 uses "route_1_src" but
      // "mod_1_amount".
      n.amount[i] = "mod_" + slot + "_amount";
      n.curve[i] = "route_" + slot + "_curve";
    }
    return n;
  }();
  return names;
}

// Every read unconditional and in the listed order (see Norb44BindingRead).
template <class Read>
Norb44VoiceSettings map_voice_settings(Read& read) {
  Norb44VoiceSettings v;
  const double glide = read("vox_glide");
  const double mode = read("vox_mode");
  const double count = read("vox_count");
  const double steal = read("vox_steal");
  const double priority = read("vox_prio");
  const double curve = read("vox_gcurve");
  const double glide_mode = read("vox_gmode");
  v.concert_pitch = read("tun_a4");
  const double root = read("key_root");
  const double scale = read("key_scale");
  v.pitch_snap = read("key_snap") >= 0.5;
  v.quick_tone = read("qc_tone");
  v.quick_length = read("qc_length");
  v.quick_motion = read("qc_motion");
  v.quick_space = read("qc_space");
  v.a_amp_gate = read("a_amp_mode") >= 0.5;
  v.b_amp_gate = read("b_amp_mode") >= 0.5;
  v.a_amp_vel = read("a_amp_vel");
  v.b_amp_vel = read("b_amp_vel");
  v.a_amp_curve = read("a_aenv_curve");
  v.b_amp_curve = read("b_aenv_curve");
  // A second read of the same control, kept here as the raw value, whereas `root` above goes into
  // the scale mask after being limited to 0 to 11.
  v.key_root = read("key_root");
  // Custom (17) reads as the last built-in scale here.
  v.scale = pellam::scale_pitch_mask(static_cast<std::uint32_t>(read_position(root, 0, 11)),
                                     static_cast<std::uint32_t>(read_position(scale, 0, pellam::kScaleBuiltinCount)), 0);

  // Times of 0.001 or less become exactly 0, so a setting of 0.0005 does not count as glide in
  // `modulation_in_use`, which tests for more than 0.
  v.glide_time = glide > 0.001 ? static_cast<float>(glide) : 0.0f;
  v.voice_mode = read_position(mode, 0, 2);
  v.polyphony = read_position(count, 1, 32);
  v.steal = read_position(steal, 0, 3);
  v.priority = read_position(priority, 0, 2);
  // Anything but 0 and 2 after rounding is exponential: 0.5 rounds away from zero to 1 and is
  // exponential, 1.6 rounds to 2 and is glissando, and a negative value saturates to 0 and is
  // linear.
  const std::uint64_t c = saturating_u64(common::round_half_away(curve));
  v.glide_curve = c == 0   ? Norb44GlideCurve::kLinear
                  : c == 2 ? Norb44GlideCurve::kGlissando
                           : Norb44GlideCurve::kExponential;
  v.glide_only_legato = saturating_u64(common::round_half_away(glide_mode)) == 1;
  return v;
}

// The binding pass and the later slot reads both run this function, so a read placed behind a
// condition would let the two sequences drift apart and values land in the wrong fields.
template <class Read>
Norb44PathReads map_path_reads(Read& read) {
  Norb44PathReads r;
  r.voice = map_voice_settings(read);
  const RouteNames& names = route_names();
  for (std::size_t i = 0; i < kNorb44RouteSlots; ++i) {
    r.routes[i].source = read(names.source[i]);
    r.routes[i].destination = read(names.destination[i]);
    r.routes[i].amount = read(names.amount[i]);
  }
  r.xy_mode = read("xy_mode");
  // The curves have their own loop after "xy_mode", so "route_1_curve" is read after the sources,
  // destinations and amounts of all slots.
  for (std::size_t i = 0; i < kNorb44RouteSlots; ++i) r.curves[i] = read(names.curve[i]);
  r.racks = read_rack_controls(read);
  return r;
}

// Source and destination rounded, negatives as 0.
std::uint64_t route_index(double x) { return saturating_u64(common::round_half_away(x)); }

// A route counts when its source and destination both round to something other than 0 and its
// amount is not 0. A source of 0.4 rounds to 0 and leaves the route off.
bool modulation_in_use(bool has_stage, const Norb44PathReads& r) {
  if (!has_stage) return false;
  for (const Norb44PathReads::Route& route : r.routes) {
    if (route_index(route.source) != 0 && route_index(route.destination) != 0 && route.amount != 0.0) {
      return true;
    }
  }
  const Norb44VoiceSettings& v = r.voice;
  // Exact comparisons with the neutral values, so a concert pitch of 440.1 is enough to answer
  // true. A polyphony of 16 to 32 stays neutral and 15 does not. Steal, priority, glide curve,
  // pitch snap and scale are not tested, so changing them alone does not select the full path.
  if (v.voice_mode != 0 || v.polyphony < 16 || v.glide_time > 0.0f || v.concert_pitch != 440.0 ||
      v.a_amp_gate || v.b_amp_gate || v.a_amp_vel != 0.6 || v.b_amp_vel != 0.6 ||
      v.a_amp_curve != 0.0 || v.b_amp_curve != 0.0 || v.quick_tone != 0.0 || v.quick_length != 1.0 ||
      v.quick_motion != 0.0 || v.quick_space != 1.0) {
    return true;
  }
  if (r.xy_mode >= 0.5) return true;
  // A curve other than 0 counts even when its route has no source, destination or amount.
  return std::ranges::any_of(r.curves, [](double curve) { return read_position(curve, 0, 7) != 0; });
}

// The product wraps and keeps its low 32 bits, and the last bit is then set, so the seed is odd
// and can never be 0. Serial 2 gives 4084769354, which becomes 4084769355.
std::uint32_t noise_seed_of(std::uint64_t serial) {
  return static_cast<std::uint32_t>(serial * 2042384677u) | 1u;
}

// A voice's fresh record for key `note` on `part`, its envelopes in attack
// from `filter_level` and `amp_level`.
PoolVoice started_voice(double note, std::uint64_t part, std::uint64_t serial, double detune,
                        double velocity, double filter_level, double amp_level) {
  PoolVoice v;
  v.pitch = note;
  v.part = part;
  v.serial = serial;
  v.detune = detune;
  v.velocity = velocity;
  v.filter_env = {filter_level, kStageAttack};
  v.amp_env = {amp_level, kStageAttack};
  const std::uint32_t hash = norb44_note_hash(serial);
  v.lfo_random = hash;
  // Maps the 32-bit hash onto -1 to 1: a hash of 0 gives -1 and 4294967295 gives 1. The hash
  // depends on the serial alone, so the same serial yields the same value again.
  v.lfo_held = hash / 4294967295.0 * 2.0 - 1.0;
  v.key = note;
  v.noise_seed = noise_seed_of(serial);
  v.gate = true;
  return v;
}

// An envelope that is already idle stays idle; moving it to release would start a finished
// envelope again. Clearing the gate is what lets `next_released_voice` offer the voice for reuse.
void release_voice(Norb44State& state, PoolVoice& voice) {
  voice.gate = false;
  if (voice.filter_env.stage != kStageIdle) voice.filter_env.stage = kStageRelease;
  if (voice.amp_env.stage != kStageIdle) voice.amp_env.stage = kStageRelease;
  if (voice.layer_voice != kNoLayerVoice && state.layer_pool) state.layer_pool->voice(voice.layer_voice).note_off();
}

}  // namespace

Norb44VoiceSettings read_voice_settings(const EngineDesign& design, const ControlValues& values) {
  Norb44MapRead read{design.controls, values};
  return map_voice_settings(read);
}

bool modulation_in_use(const EngineDesign& design, const ControlValues& values) {
  Norb44MapRead read{design.controls, values};
  return modulation_in_use(has_model_component(design, kModulationStage), map_path_reads(read));
}

bool norb44_full_path_wanted(const EngineDesign& design, const ControlValues& values) {
  Norb44MapRead read{design.controls, values};
  const Norb44PathReads reads = map_path_reads(read);
  return modulation_in_use(has_model_component(design, kModulationStage), reads) ||
         norb44_racks_wanted(has_model_component(design, kEffectsStage), reads.racks);
}

Norb44PathSlots::Norb44PathSlots(const EngineDesign& design, const TrimmedSlots& slots)
    : modulation_stage_(has_model_component(design, kModulationStage)),
      effects_stage_(has_model_component(design, kEffectsStage)) {
  // Runs the mapping once with a reader that fills `sources_`; the values it returns are of no use
  // here. `reads` and `full_path_wanted` later go through the same sequence over those sources.
  Norb44BindingRead read{design, slots, sources_};
  (void)map_path_reads(read);
}

Norb44PathReads Norb44PathSlots::reads(const TrimmedSlots& values) const {
  Norb44SlotRead read{sources_, values};
  return map_path_reads(read);
}

Norb44PathReads norb44_path_reads(const EngineDesign& design, const ControlValues& values) {
  Norb44MapRead read{design.controls, values};
  return map_path_reads(read);
}

bool norb44_modulation_in_use(bool has_modulation_stage, const Norb44PathReads& reads) {
  return modulation_in_use(has_modulation_stage, reads);
}

bool Norb44PathSlots::full_path_wanted(const TrimmedSlots& values) const {
  // Asked at each note-on and each rendered block, so a design with neither stage answers before
  // reading several hundred slots.
  if (!modulation_stage_ && !effects_stage_) return false;
  Norb44SlotRead read{sources_, values};
  const Norb44PathReads reads = map_path_reads(read);
  return modulation_in_use(modulation_stage_, reads) || norb44_racks_wanted(effects_stage_, reads.racks);
}

// Mode 0 plays part 0, mode 1 plays both, and any other mode splits the keyboard. With a split at
// 60, note 59 goes to part 1 and note 60 itself to part 0. The second entry is meaningful only
// when the count is 2.
Norb44Parts parts_for_note(std::uint64_t mode, double note, double split) {
  if (mode == 0) return {{0, 0}, 1};
  if (mode == 1) return {{0, 1}, 2};
  return {{split > note ? std::uint64_t{1} : std::uint64_t{0}, 0}, 1};
}

bool voice_matches_note(const Norb44State& state, std::uint64_t part, double note) {
  const Norb44Parts parts = parts_for_note(state.mode, note, state.split);
  return std::ranges::find(parts.view(), part) != parts.view().end();
}

// Returns how many held notes match, which may be more than `out` can take. With five matches and
// room for three, the three pressed longest ago are written and the answer is 5, so a caller must
// limit its reads to the span's size.
std::size_t held_notes_for_part(const Norb44State& state, std::uint64_t part,
                                std::span<double> out) {
  std::size_t count = 0;
  for (double note : state.held_notes) {
    if (!voice_matches_note(state, part, note)) continue;
    if (count < out.size()) out[count] = note;
    ++count;
  }
  return count;
}

// The cursor moves past the index returned, so repeated calls walk through the released voices one
// by one. Start it at 0 for a full pass.
std::optional<std::size_t> next_released_voice(std::span<const PoolVoice> voices,
                                               std::size_t& cursor) {
  while (cursor < voices.size()) {
    const std::size_t index = cursor++;
    if (!voices[index].gate) return index;
  }
  return std::nullopt;
}

// Scales the settings in place, so it must run once on freshly read settings; a second run would
// scale them again. The neutral values, 0 for tone and 1 for length and space, skip their step.
void quick_controls_to_settings(Norb44GlobalSettings& g, const Norb44VoiceSettings& v) {
  if (v.quick_tone != 0.0) {
    // Tone moves the cutoffs by two octaves per unit: 0.5 gives a factor of 2, taking 1000 to
    // 2000, and -1 gives a quarter. The result is held within 20 to 20000.
    const double c = std::exp2(2.0 * static_cast<double>(static_cast<float>(v.quick_tone)));
    for (double* cutoff : {&g.a.f_cutoff, &g.b.f_cutoff, &g.g_f_cutoff}) {
      *cutoff = clamp_to(*cutoff * c, 20.0, 20000.0);
    }
  }
  if (v.quick_length != 1.0) {
    // The factor is limited to 0.25 to 4 and each resulting time to 20, so a time of 8 at length 4
    // ends at 20 rather than 32.
    const double b = clamp_to(static_cast<double>(static_cast<float>(v.quick_length)), 0.25, 4.0);
    for (Norb44PartSettings* part : {&g.a, &g.b}) {
      for (double* time : {&part->aenv_a, &part->aenv_d, &part->aenv_r}) {
        *time = std::fmin(*time * b, 20.0);
      }
    }
  }
  if (v.quick_space != 1.0) {
    // A factor of 0 silences the sends and mixes, and one of 2 doubles them up to the ceiling of
    // 1: a level of 0.7 ends at 1, not 1.4.
    const double f = clamp_to(static_cast<double>(static_cast<float>(v.quick_space)), 0.0, 2.0);
    for (double* level : {&g.a.send_spring, &g.a.send_delay, &g.b.send_spring, &g.b.send_delay,
                          &g.fx_spring_mix, &g.fx_delay_mix}) {
      *level = std::fmin(*level * f, 1.0);
    }
  }
}

// ---- notes ----

namespace {

// The plain path's allocation of one key on the parts it plays.
void plain_note_on(Norb44State& state, double note, const Norb44GlobalSettings& g) {
  state.mode = g.mode;
  const Norb44Parts parts = parts_for_note(g.mode, note, g.split);
  for (std::uint64_t part : parts.view()) {
    // Each part gets its own serial. When a key plays both parts on a full pool, the voice just
    // started for the first part is the youngest, so the search for the second part passes over it
    // in favour of older ones.
    const std::uint64_t serial = ++state.serial;
    std::vector<PoolVoice>& pool = state.voices;
    std::optional<std::size_t> slot;
    double filter_level = 0.0;
    double amp_level = 0.0;
    // A voice of the same part and key is taken again whether held or released, so repeated notes
    // do not pile up. Its envelope levels carry over, and the new attack starts from where they
    // stood instead of dropping to 0.
    for (std::size_t i = 0; i < pool.size(); ++i) {
      if (pool[i].part == part && pool[i].key == note) {
        slot = i;
        filter_level = pool[i].filter_env.level;
        amp_level = pool[i].amp_env.level;
        break;
      }
    }
    if (!slot && pool.size() < kNorb44PoolSize) {
      pool.emplace_back();
      slot = pool.size() - 1;
    }
    if (!slot) {
      // The released voice that started first, else the oldest of all.
      std::size_t cursor = 0;
      // Held voices are spared while a released one exists: with released serials 7 and 4 and a
      // held serial 2, serial 4 is taken. If none is released, the lowest serial goes, held or
      // not.
      while (const std::optional<std::size_t> released = next_released_voice(pool, cursor)) {
        if (!slot || pool[*released].serial < pool[*slot].serial) slot = released;
      }
      if (!slot) {
        slot = 0;
        for (std::size_t i = 1; i < pool.size(); ++i) {
          if (pool[i].serial < pool[*slot].serial) slot = i;
        }
      }
    }
    // Detune applies to part 1 only while both parts sound together; in a split that part plays
    // without it.
    const double detune = (part == 1 && g.mode == 1) ? g.part_detune : 0.0;
    // The whole record is replaced, so nothing of a replaced voice remains except the two levels,
    // which are above 0 only if the same key was found.
    pool[*slot] = started_voice(note, part, serial, detune, state.velocity, filter_level, amp_level);
  }
}

// Stands in for the full path's note-on until the modulation state, glide
// and pattern players exist: the key plays as on the plain path.
void full_path_note_on_stand_in(Norb44State& state, double note, const Norb44GlobalSettings& g) {
  plain_note_on(state, note, g);
}

}  // namespace

void norb44_note_on(Norb44State& state, double note, double sample_rate,
                    const Norb44GlobalSettings& settings, bool full_path) {
  // A rate that is zero, negative or not finite is ignored and the previous one stays in force.
  if (sample_rate > 0.0 && std::isfinite(sample_rate)) state.sample_rate = sample_rate;
  // Removing the note before adding it keeps one entry per note and moves a repeated note to the
  // end, so the list runs from oldest to newest press.
  remove_value(state.held_notes, note);
  state.held_notes.push_back(note);
  state.note_started = true;
  if (full_path) {
    full_path_note_on_stand_in(state, note, settings);
  } else {
    plain_note_on(state, note, settings);
  }
}

void norb44_note_on(Norb44State& state, const EngineDesign& design, double note, double sample_rate,
                    const ControlValues& values) {
  const ControlValues c = norb44_control_values(design, values);
  norb44_note_on(state, note, sample_rate, norb44_global_settings(design, c),
                 norb44_full_path_wanted(design, c));
}

// Matches the stored key exactly, so a note-off must carry the same number as its note-on. In the
// mode that plays both parts, this releases both voices of the key. Voices already released are
// skipped, so a layer voice is not told to stop twice.
void norb44_note_off(Norb44State& state, double note) {
  remove_value(state.held_notes, note);
  for (PoolVoice& voice : state.voices) {
    if (voice.gate && voice.key == note) release_voice(state, voice);
  }
}

// Held voices go into release and fade by their envelopes; the pool keeps its size.
void norb44_all_notes_off(Norb44State& state) {
  state.held_notes.clear();
  for (PoolVoice& voice : state.voices) {
    if (voice.gate) release_voice(state, voice);
  }
}

}  // namespace engine
