/*
 * Turns control values into voice settings, chooses between a plain and a full note path, and
 * starts, moves, steals and releases the pool's voices. One templated sequence of reads serves
 * both a map of values and slots bound per design, so the two forms give the same settings. A key
 * down first joins the held notes, then each part it plays takes a new serial and a pool slot. On
 * the full path that voice may also get a modulation record with a glide, or a sounding voice may
 * move to the key. A key up leaves the held notes first, then may move a voice to another held key
 * before the rest are released. Voices are matched by part and key, since the pitch can lag behind
 * during a glide.
 */
#include "engine/src/models/norb44/pool/norb44_pool.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <string>

#include "common/once.h"
#include "common/saturating.h"
#include "engine/pellam/pellam-mod/curve_eval.h"
#include "engine/pellam/pellam-mod/quick_controls.h"
#include "engine/pellam/pellam-params/param_table.h"
#include "engine/src/design/param_readers.h"
#include "engine/src/dsp/numeric_conversions.h"
#include "engine/src/models/core/model.h"
#include "engine/src/models/norb44/layer/norb44_layer_binding.h"
#include "engine/src/models/norb44/rig/norb44_racks.h"
#include "engine/src/voices/voices.h"

namespace engine {
namespace {

constexpr std::string_view kModulationStage = "MODEL_NORB44_MODULATION";
constexpr std::string_view kEffectsStage = "MODEL_NORB44_EFFECTS";

// The route controls by slot, spelled out once: "route_1_src" ... "route_64_curve".
struct RouteNames {
  std::array<std::string, kNorb44RouteSlots> source;
  std::array<std::string, kNorb44RouteSlots> destination;
  std::array<std::string, kNorb44RouteSlots> amount;
  std::array<std::string, kNorb44RouteSlots> curve;
};

// Built on the first call and shared from then on. Binding a design runs through here, so by the
// time the bound slots are read on the audio thread the strings already exist and no read has to
// allocate one.
const RouteNames& route_names() {
  static const RouteNames names = [] {
    RouteNames n;
    for (std::size_t i = 0; i < kNorb44RouteSlots; ++i) {
      const std::string slot = std::to_string(i + 1);
      n.source[i] = "route_" + slot + "_src";
      n.destination[i] = "route_" + slot + "_dst";
      // The amount's control begins with "mod_", unlike the other three: slot 3 has "route_3_src",
      // "route_3_dst", "mod_3_amount" and "route_3_curve".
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
  // Read a second time and kept unrounded; the earlier read is rounded and held to 0..11 for the
  // scale mask. Both reads belong to the sequence.
  v.key_root = read("key_root");
  // Custom (17) reads as the last built-in scale here.
  v.scale = pellam::scale_pitch_mask(static_cast<std::uint32_t>(read_position(root, 0, 11)),
                                     static_cast<std::uint32_t>(read_position(scale, 0, pellam::kScaleBuiltinCount)), 0);

  // Times up to and including 0.001 s count as no glide, which also keeps such a tiny setting from
  // calling in the full path through the test glide_time > 0.
  v.glide_time = glide > 0.001 ? static_cast<float>(glide) : 0.0f;
  v.voice_mode = read_position(mode, 0, 2);
  v.polyphony = read_position(count, 1, 32);
  v.steal = read_position(steal, 0, 3);
  v.priority = read_position(priority, 0, 2);
  // Negatives read as 0, so they give Linear; 1 and everything from 3 up give Exponential. For
  // example 1.6 rounds to 2 and gives Glissando, while 0.4 gives Linear.
  const std::uint64_t c = saturating_u64(common::round_half_away(curve));
  v.glide_curve = c == 0   ? Norb44GlideCurve::kLinear
                  : c == 2 ? Norb44GlideCurve::kGlissando
                           : Norb44GlideCurve::kExponential;
  v.glide_only_legato = saturating_u64(common::round_half_away(glide_mode)) == 1;
  return v;
}

// The binding constructor and both readers go through this one function, so the order in which
// sources are recorded is the order in which they are read back. A read added, removed or moved
// here changes both sides together; a read placed behind a condition could make them disagree.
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
  // The curves have a loop of their own after the XY mode, so they are not interleaved with the
  // source, destination and amount of each slot. Merging the two loops would change the read
  // order.
  for (std::size_t i = 0; i < kNorb44RouteSlots; ++i) r.curves[i] = read(names.curve[i]);
  r.racks = read_rack_controls(read);
  return r;
}

// Source and destination rounded, negatives as 0.
std::uint64_t route_index(double x) { return saturating_u64(common::round_half_away(x)); }

bool modulation_in_use(bool has_stage, const Norb44PathReads& r) {
  if (!has_stage) return false;
  for (const Norb44PathReads::Route& route : r.routes) {
    if (route_index(route.source) != 0 && route_index(route.destination) != 0 && route.amount != 0.0) {
      return true;
    }
  }
  const Norb44VoiceSettings& v = r.voice;
  // Polyphony from 16 to 32 is neutral because the pool holds no more than 16 voices; a limit of
  // 15 or less has to be enforced, and the plain path does not look at it.
  if (v.voice_mode != 0 || v.polyphony < 16 || v.glide_time > 0.0f || v.concert_pitch != 440.0 ||
      v.a_amp_gate || v.b_amp_gate || v.a_amp_vel != 0.6 || v.b_amp_vel != 0.6 ||
      v.a_amp_curve != 0.0 || v.b_amp_curve != 0.0 || v.quick_tone != 0.0 || v.quick_length != 1.0 ||
      v.quick_motion != 0.0 || v.quick_space != 1.0) {
    return true;
  }
  if (r.xy_mode >= 0.5) return true;
  return std::ranges::any_of(r.curves, [](double curve) { return read_position(curve, 0, 7) != 0; });
}

// Keeps the low 32 bits of the product and sets bit 0, so the seed is odd and cannot be zero.
// Serial 2 gives 4084769354, which becomes 4084769355.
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
  // Maps the hash onto -1..1: a hash of 0 gives -1 and 4294967295 gives 1. The same serial gives
  // the same starting value each time.
  v.lfo_held = hash / 4294967295.0 * 2.0 - 1.0;
  v.key = note;
  v.noise_seed = noise_seed_of(serial);
  v.gate = true;
  return v;
}

// Gate off, envelopes to release, the layer voice's note-off and, with the
// modulation state, the one release of the voice's context.
void release_voice(Norb44State& state, PoolVoice& voice) {
  voice.gate = false;
  // An envelope that has already run out stays idle; moving it to release would make a finished
  // voice count as running again. The callers test the gate first, so a voice already let go does
  // not come through here a second time.
  if (voice.filter_env.stage != kStageIdle) voice.filter_env.stage = kStageRelease;
  if (voice.amp_env.stage != kStageIdle) voice.amp_env.stage = kStageRelease;
  if (voice.layer_voice != kNoLayerVoice && state.layer_pool) state.layer_pool->voice(voice.layer_voice).note_off();
  if (state.mod && voice.mod_record != kNoModRecord) {
    release_voice_context(*state.mod, state.mod->records[voice.mod_record]);
  }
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
  // Reads the controls once and hands the same values to both tests.
  const Norb44PathReads reads = map_path_reads(read);
  return modulation_in_use(has_model_component(design, kModulationStage), reads) ||
         norb44_racks_wanted(has_model_component(design, kEffectsStage), reads.racks);
}

Norb44PathSlots::Norb44PathSlots(const EngineDesign& design, const TrimmedSlots& slots)
    : modulation_stage_(has_model_component(design, kModulationStage)),
      effects_stage_(has_model_component(design, kEffectsStage)) {
  // Runs the whole read sequence once just to fill sources_ in order; the settings it returns mean
  // nothing here and are dropped.
  Norb44BindingRead read{design, slots, sources_};
  (void)map_path_reads(read);
}

// Needs an object built from a design, since a default-constructed one has no sources to read
// back.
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
  // A default-constructed object has both flags off and leaves here, before its empty source list
  // is touched. A design with neither stage also skips the reads.
  if (!modulation_stage_ && !effects_stage_) return false;
  Norb44SlotRead read{sources_, values};
  const Norb44PathReads reads = map_path_reads(read);
  return modulation_in_use(modulation_stage_, reads) || norb44_racks_wanted(effects_stage_, reads.racks);
}

// Mode 0 plays A, mode 1 plays A and B, and any higher mode splits the keyboard with B below the
// split. With a split at 60, key 59 goes to B and key 60 to A.
Norb44Parts parts_for_note(std::uint64_t mode, double note, double split) {
  if (mode == 0) return {{0, 0}, 1};
  if (mode == 1) return {{0, 1}, 2};
  return {{split > note ? std::uint64_t{1} : std::uint64_t{0}, 0}, 1};
}

// Asks which parts the key would play under the mode and split stored in the state, not those in
// force when the key was pressed. A change of mode therefore regroups keys that are already held.
bool voice_matches_note(const Norb44State& state, std::uint64_t part, double note) {
  const Norb44Parts parts = parts_for_note(state.mode, note, state.split);
  return std::ranges::find(parts.view(), part) != parts.view().end();
}

std::size_t held_notes_for_part(const Norb44State& state, std::uint64_t part,
                                std::span<double> out) {
  std::size_t count = 0;
  for (double note : state.held_notes) {
    if (!voice_matches_note(state, part, note)) continue;
    // Counting goes on after `out` is full, so the result can exceed its size and callers must
    // clamp it before making a span. With room for two and three matching keys, the first two
    // pressed are written and 3 is returned.
    if (count < out.size()) out[count] = note;
    ++count;
  }
  return count;
}

std::optional<std::size_t> next_released_voice(std::span<const PoolVoice> voices,
                                               std::size_t& cursor) {
  while (cursor < voices.size()) {
    const std::size_t index = cursor++;
    if (!voices[index].gate) return index;
  }
  return std::nullopt;
}

// A control at its neutral value is skipped altogether, so its settings pass through without even
// being clamped. A default-constructed `v` is not neutral: its length and space are 0, which would
// shorten times to a quarter and silence the sends. The quick motion is not used here.
void quick_controls_to_settings(Norb44GlobalSettings& g, const Norb44VoiceSettings& v) {
  if (v.quick_tone != 0.0) {
    // Full tone moves the cutoffs by two octaves: 1 gives a factor of 4 and -1 a factor of 0.25. A
    // cutoff of 1000 Hz becomes 4000 Hz, and one of 8000 Hz stops at 20000 Hz.
    const double c = std::exp2(2.0 * static_cast<double>(static_cast<float>(v.quick_tone)));
    for (double* cutoff : {&g.a.f_cutoff, &g.b.f_cutoff, &g.g_f_cutoff}) {
      *cutoff = clamp_to(*cutoff * c, 20.0, 20000.0);
    }
  }
  if (v.quick_length != 1.0) {
    const double b = clamp_to(static_cast<double>(static_cast<float>(v.quick_length)), 0.25, 4.0);
    for (Norb44PartSettings* part : {&g.a, &g.b}) {
      // Sustain is a level rather than a time, so it is left alone. A release of 8 s at length 4
      // would be 32 s and is held to 20 s.
      for (double* time : {&part->aenv_a, &part->aenv_d, &part->aenv_r}) {
        *time = std::fmin(*time * b, 20.0);
      }
    }
  }
  if (v.quick_space != 1.0) {
    // At most doubles a level, which then stops at 1: a send of 0.7 with space 2 ends at 1, not
    // 1.4. Space 0 turns the sends and mixes off.
    const double f = clamp_to(static_cast<double>(static_cast<float>(v.quick_space)), 0.0, 2.0);
    for (double* level : {&g.a.send_spring, &g.a.send_delay, &g.b.send_spring, &g.b.send_delay,
                          &g.fx_spring_mix, &g.fx_delay_mix}) {
      *level = std::fmin(*level * f, 1.0);
    }
  }
}

// ---- notes ----

namespace {

// Note-on steps every path shares: the rate, the held keys, the flag.
void pool_note_begins(Norb44State& state, double note, double sample_rate) {
  // A zero, negative, infinite or NaN rate is ignored and the state keeps the rate it had.
  if (sample_rate > 0.0 && std::isfinite(sample_rate)) state.sample_rate = sample_rate;
  // Removing the key before adding it moves a repeated key to the end instead of listing it twice.
  // The list thus stays in press order, which Last priority depends on.
  remove_value(state.held_notes, note);
  state.held_notes.push_back(note);
  state.note_started = true;
}

// Gated, or an amp envelope still audible (not idle, not a release below
// 1e-4): what polyphony counts and what Mono and Legato take over.
bool pool_voice_sounding(const PoolVoice& v) {
  if (v.gate) return true;
  if (v.amp_env.stage == kStageIdle) return false;
  return !(v.amp_env.stage == kStageRelease && v.amp_env.level < 1e-4);
}

// The pitch classes a glissando may step to, bit 0 = C: the quantiser's
// mask turned to absolute pitch classes, or all twelve when it is off.
std::uint16_t pool_scale_mask(const pellam::ScaleQuantiser& q) {
  if (q.on == 0) return 0x0FFF;
  const unsigned root = q.root % 12u;
  const unsigned m = q.mask & 0x0FFFu;
  // Rotates the 12-bit mask up by the root, wrapping the bits pushed past bit 11 back to the
  // bottom. A major scale, 0xAB5, on root 2 becomes 0xAD6: C sharp, D, E, F sharp, G, A and B.
  // With root 0 the right shift by 12 leaves nothing, so the mask is unchanged.
  return static_cast<std::uint16_t>(((m << root) | (m >> (12u - root))) & 0x0FFFu);
}

// The velocity a part's voice starts with: through the applied Sound's
// velocity curve of the part when it has one, held to 0..1.
double pool_note_velocity(const Norb44State& state, std::uint64_t part, double velocity) {
  if (!state.sound || !state.sound->patterns.curves) return velocity;
  const auto& curves = state.sound->patterns.curves->points;
  const auto found = curves.find(part == 0 ? std::string_view{"a.amp.vel"} : std::string_view{"b.amp.vel"});
  if (found == curves.end()) return velocity;
  const float y = pellam::curve_points_eval(found->second, static_cast<float>(velocity));
  // std::fmax returns the number when the other operand is NaN, so a curve that yields NaN gives
  // velocity 0. Without a curve the velocity is returned above as it came, without this clamp.
  return static_cast<double>(std::fmin(std::fmax(y, 0.0f), 1.0f));
}

// Gives null when there is no modulation state, when the voice has no record or when its index
// lies outside the records. Callers take null to mean a voice that jumps to its pitch without a
// glide.
VoiceModRecord* pool_record(Norb44State& state, const PoolVoice& v) {
  if (!state.mod || v.mod_record == kNoModRecord || v.mod_record >= state.mod->records.size()) return nullptr;
  return &state.mod->records[v.mod_record];
}

// What every glide of one note starts from: the voice controls, the rate
// and the pitch classes of the key.
struct PoolGlide {
  GlideSettings settings;
  float rate = 44100.0f;
  std::uint16_t mask = 0x0FFF;
};

PoolGlide pool_glide(const Norb44State& state, const Norb44VoiceSettings& voice) {
  return {{voice.glide_time, voice.glide_curve, voice.glide_only_legato},
          static_cast<float>(norb44_rate(state)),
          pool_scale_mask(voice.scale)};
}

// A sounding voice moved to `key` with a new serial; with a record its glide
// sets out from where it is now. The voice's record, or none.
VoiceModRecord* pool_retarget(Norb44State& state, PoolVoice& v, double key, std::uint64_t serial, bool legato,
                              const PoolGlide& glide) {
  // The key changes at once although the pitch may still be gliding, so a note-off during the
  // glide finds the voice by its new key. The new serial also makes it the youngest voice for the
  // Oldest steal rule.
  v.key = key;
  v.serial = serial;
  VoiceModRecord* record = pool_record(state, v);
  if (record) {
    record->glide.retarget(static_cast<float>(key), legato, glide.settings, glide.rate, glide.mask, 1.0f);
    v.pitch = record->glide.current;
  } else {
    v.pitch = key;
  }
  return record;
}

NoteEvent pool_note_event(double note, double velocity, std::uint64_t serial, std::uint8_t layer) {
  NoteEvent event;
  event.pitch = static_cast<float>(note);
  event.velocity = static_cast<float>(velocity);
  event.serial = static_cast<std::uint32_t>(serial);
  // Wraps by design; bit 0 keeps the seed odd.
  event.id = (static_cast<std::uint32_t>(serial) * 2654435761u) | 1u;
  event.group = 0;
  event.onset = 0;
  event.part = layer;
  return event;
}

std::array<bool, 2> pool_pattern_flags(const EngineDesign& design, const ControlValues& values) {
  const Norb44MapRead read{design.controls, values};
  return {read("a_pat_on") >= 0.5, read("b_pat_on") >= 0.5};
}

// The first voice in pool order of `part` on `note`, whatever its gate.
std::optional<std::size_t> pool_voice_on_key(std::span<const PoolVoice> pool, std::uint64_t part, double note) {
  for (std::size_t i = 0; i < pool.size(); ++i) {
    if (pool[i].part == part && pool[i].key == note) return i;
  }
  return std::nullopt;
}

// The plain path's allocation of one key on the parts it plays.
void plain_note_on(Norb44State& state, double note, const Norb44GlobalSettings& g) {
  // Stored so that voice_matches_note sorts the held keys by the mode this key was played in.
  state.mode = g.mode;
  const Norb44Parts parts = parts_for_note(g.mode, note, g.split);
  for (std::uint64_t part : parts.view()) {
    const std::uint64_t serial = ++state.serial;
    std::vector<PoolVoice>& pool = state.voices;
    // The part's voice already on the key restarts with its levels.
    std::optional<std::size_t> slot = pool_voice_on_key(pool, part, note);
    // Levels are taken before a slot is added or stolen, so only a voice restarting on its own key
    // carries them over. A voice stolen from another key starts its envelopes from 0.
    const double filter_level = slot ? pool[*slot].filter_env.level : 0.0;
    const double amp_level = slot ? pool[*slot].amp_env.level : 0.0;
    if (!slot && pool.size() < kNorb44PoolSize) {
      pool.emplace_back();
      slot = pool.size() - 1;
    }
    // The released voice that started first, else the oldest of all.
    if (!slot) slot = pick_voice_to_steal(0, pool, Norb44StealCandidates::kReleased);
    // The pool is full by this point, so this pick finds a voice and `slot` is set when it is used
    // below.
    if (!slot) slot = pick_voice_to_steal(0, pool, Norb44StealCandidates::kAll);
    const double detune = (part == 1 && g.mode == 1) ? g.part_detune : 0.0;
    pool[*slot] = started_voice(note, part, serial, detune, state.velocity, filter_level, amp_level);
  }
}

}  // namespace

void norb44_note_on(Norb44State& state, double note, double sample_rate,
                    const Norb44GlobalSettings& settings, bool full_path) {
  // A caller that has not read the full path's controls plays the key on
  // the plain path.
  (void)full_path;
  pool_note_begins(state, note, sample_rate);
  plain_note_on(state, note, settings);
}

void norb44_note_on_full(Norb44State& state, double note, double sample_rate,
                         const Norb44GlobalSettings& settings, const Norb44FullNote& full) {
  assert(state.mod && "built above");
  pool_note_begins(state, note, sample_rate);
  Norb44Parts parts;
  // Kept in a named variable because view() is deleted for temporaries.
  const Norb44Parts keyed = parts_for_note(settings.mode, note, settings.split);
  for (std::uint64_t part : keyed.view()) {
    // The part's pattern player plays the held key.
    if (!full.pattern_on[part]) parts.part[parts.count++] = part;
  }
  // Mode and split must be in the state before voices start: start_note_voices finds the held keys
  // of a part through them, and its own `mode` argument serves only the detune.
  state.mode = settings.mode;
  state.split = settings.split;
  start_note_voices(state, note, settings.mode, settings.part_detune, full.voice, parts, full.base,
                    state.velocity);
}

void start_note_voices(Norb44State& state, double note, std::uint64_t mode, double detune,
                       const Norb44VoiceSettings& voice, Norb44Parts parts, std::span<const float> base,
                       double velocity) {
  // Worked out once per key, so parts A and B glide with the same settings, rate and pitch
  // classes. The rate comes from the state, which must hold the current one by now.
  const PoolGlide glide = pool_glide(state, voice);
  std::vector<PoolVoice>& pool = state.voices;
  for (std::uint64_t part : parts.view()) {
    const double m = pool_note_velocity(state, part, velocity);
    const std::uint64_t serial = ++state.serial;
    std::array<double, kNorb44HeldNotes> held{};
    const std::size_t held_count = std::min(held_notes_for_part(state, part, held), held.size());
    // True when the part has another key down. The key being played is normally in the held list
    // itself, so it has to be left out; otherwise every note would count as legato.
    const bool legato =
        std::any_of(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(held_count),
                    [note](double h) { return h != note; });

    if (voice.voice_mode != 0) {
      std::optional<std::size_t> found;
      // Searches from the end of the pool, so with several voices of the part sounding, for
      // instance after a switch from Poly, the one in the highest slot is taken over. If none
      // sounds, the note goes on to the allocation below.
      for (std::size_t i = pool.size(); i-- > 0;) {
        if (pool[i].part == part && pool_voice_sounding(pool[i])) {
          found = i;
          break;
        }
      }
      if (found) {
        PoolVoice& v = pool[*found];
        // A voice that is only ringing out after its release is taken over too, but it does not
        // slide: even in Legato its envelopes restart. Restarting sets the stage alone, so each
        // envelope climbs from its present level.
        const bool slide = legato && v.gate;
        v.velocity = m;
        v.gate = true;
        VoiceModRecord* record = pool_retarget(state, v, note, serial, slide, glide);
        // Legato with a held key: envelopes, modulation and layer run on.
        if (voice.voice_mode != 2 || !slide) {
          v.filter_env.stage = kStageAttack;
          v.amp_env.stage = kStageAttack;
          if (record) {
            begin_voice_note(*state.mod, *record, base, static_cast<float>(m), static_cast<float>(note),
                             static_cast<std::uint8_t>(*found), static_cast<std::uint32_t>(serial));
          }
          if (v.layer_voice != kNoLayerVoice && state.layer_pool) {
            LayerVoice& layer = state.layer_pool->voice(v.layer_voice);
            layer.note_on(pool_note_event(note, m, serial, layer.layer()), 0);
          }
        }
        state.last_note[part] = note;
        continue;
      }
    }

    // Poly allocation: released voices count while they still sound.
    const auto sounding = static_cast<std::size_t>(std::ranges::count_if(pool, pool_voice_sounding));
    // The part's voice already on the key restarts with its levels.
    std::optional<std::size_t> slot = pool_voice_on_key(pool, part, note);
    const double filter_level = slot ? pool[*slot].filter_env.level : 0.0;
    const double amp_level = slot ? pool[*slot].amp_env.level : 0.0;
    // A polyphony of 32 is held to the pool's 16. At a limit of 4 with four voices sounding, a
    // fifth key steals even though the pool has room. An empty pool gets a slot whatever the
    // limit, which gives the steal below something to pick.
    const std::size_t limit = std::min<std::uint64_t>(voice.polyphony, kNorb44PoolSize);
    if (!slot && (pool.empty() || (sounding < limit && pool.size() < kNorb44PoolSize))) {
      pool.emplace_back();
      slot = pool.size() - 1;
    }
    if (!slot) slot = pick_voice_to_steal(voice.steal, pool, Norb44StealCandidates::kReleased);
    if (!slot) slot = pick_voice_to_steal(voice.steal, pool, Norb44StealCandidates::kAll);

    // The replaced voice's context goes before its record is reused.
    std::uint8_t handle = kNoModRecord;
    double pitch = note;
    if (state.mod) {
      Norb44ModState& mod = *state.mod;
      // Must come before started_voice overwrites the slot, because the old record's index is kept
      // only in the voice being replaced.
      if (pool[*slot].mod_record != kNoModRecord) release_voice_context(mod, mod.records[pool[*slot].mod_record]);
      std::array<std::uint8_t, kNorb44PoolSize> in_use{};
      std::size_t used = 0;
      for (std::size_t i = 0; i < pool.size() && used < in_use.size(); ++i) {
        // The voice's own record is left off the list, so it may be handed out again to the same
        // slot. Voices without a record put kNoModRecord in the list.
        if (i != *slot) in_use[used++] = pool[i].mod_record;
      }
      // If no record is free the voice still starts: `handle` stays kNoModRecord and the pitch
      // stays on the key, without a glide.
      if (const std::optional<std::uint8_t> got =
              acquire_mod_record(mod, std::span<const std::uint8_t>(in_use.data(), used), part == 1)) {
        handle = *got;
        VoiceModRecord& record = mod.records[handle];
        // Resets the glide to rest on the key before begin sets it going, so nothing of the
        // record's previous note remains. The part's first note has no last note to come from and
        // passes its own key as the start.
        record.glide = Glide::resting(static_cast<float>(note));
        const std::optional<double>& last = state.last_note[part];
        record.glide.begin(last.has_value(), static_cast<float>(last.value_or(note)), static_cast<float>(note),
                           legato, glide.settings, glide.rate, glide.mask, 1.0f);
        pitch = record.glide.current;
        begin_voice_note(mod, record, base, static_cast<float>(m), static_cast<float>(note),
                         static_cast<std::uint8_t>(*slot), static_cast<std::uint32_t>(serial));
      }
    }
    const double voice_detune = (part == 1 && mode == 1) ? detune : 0.0;
    pool[*slot] = started_voice(note, part, serial, voice_detune, m, filter_level, amp_level);
    // These two come after started_voice, which builds a fresh PoolVoice with its pitch on the key
    // and no record set; written earlier they would be lost.
    pool[*slot].pitch = pitch;
    pool[*slot].mod_record = handle;
    state.last_note[part] = note;
  }
}

std::optional<std::size_t> pick_voice_to_steal(std::uint64_t mode, std::span<const PoolVoice> voices,
                                               Norb44StealCandidates candidates) {
  std::optional<std::size_t> best;
  std::size_t cursor = 0;
  // Hides the difference between the two candidate sets, so the comparison below is the same for
  // both. Both walks share `cursor` and go up through the pool.
  const auto next = [&]() -> std::optional<std::size_t> {
    if (candidates == Norb44StealCandidates::kReleased) return next_released_voice(voices, cursor);
    if (cursor < voices.size()) return cursor++;
    return std::nullopt;
  };
  while (const std::optional<std::size_t> index = next()) {
    if (!best) {
      best = index;
      continue;
    }
    const PoolVoice& v = voices[*index];
    const PoolVoice& b = voices[*best];
    bool take = false;
    switch (mode) {
      case 1: take = v.peak < b.peak; break;
      case 2: take = v.key < b.key; break;
      // The >= makes a later voice win a tie: with keys 60, 64 and 64 it picks the third voice.
      // The strict comparisons in the other cases keep the earlier one.
      case 3: take = v.key >= b.key; break;
      default: take = v.serial < b.serial; break;
    }
    if (take) best = index;
  }
  return best;
}

void norb44_note_on(Norb44State& state, const EngineDesign& design, double note, double sample_rate,
                    const ControlValues& values) {
  const ControlValues c = norb44_control_values(design, values);
  const Norb44GlobalSettings g = norb44_global_settings(design, c);
  // An applied Sound forces the full path even when no control asks for it, since its velocity
  // curves are looked up there and not on the plain path.
  if (!norb44_full_path_wanted(design, c) && !state.sound) {
    norb44_note_on(state, note, sample_rate, g, false);
    return;
  }
  // The rate goes into the state before ensure_mod_state is given it; norb44_note_on_full stores
  // the same value again.
  if (sample_rate > 0.0 && std::isfinite(sample_rate)) state.sample_rate = sample_rate;
  const Norb44VoiceSettings voice = read_voice_settings(design, c);
  std::vector<float> base = norb44_full_base_values(design, c, nullptr);
  // A copy of the values before the quick controls, so the quick map below can read from one
  // vector while it writes to the other.
  const std::vector<float> plain = base;
  if (state.mod) {
    apply_quick_controls(*state.mod, base);
  } else {
    // The quick map depends on the table alone: the one a new state builds.
    pellam::build_quick_map(pellam::param_table_view()).apply(plain, base);
    ensure_mod_state(state, base);
  }
  norb44_note_on_full(state, note, sample_rate, g, {voice, pool_pattern_flags(design, c), base});
}

void norb44_note_off(Norb44State& state, const EngineDesign& design, double note,
                     const ControlValues& values) {
  const ControlValues c = norb44_control_values(design, values);
  const Norb44VoiceSettings voice = read_voice_settings(design, c);
  // The base values serve the Mono retarget, which needs the modulation state.
  std::vector<float> base;
  if (state.mod) base = norb44_full_base_values(design, c, state.mod.get());
  norb44_note_off_full(state, note, &voice, pool_pattern_flags(design, c), base);
}

void norb44_note_off_full(Norb44State& state, double note, const Norb44VoiceSettings* voice,
                          std::array<bool, 2> pattern_on, std::span<const float> base) {
  // The key leaves the list first, so the search for another key to move to cannot find the one
  // just released.
  remove_value(state.held_notes, note);
  if (state.mod && voice && voice->voice_mode != 0) {
    Norb44ModState& mod = *state.mod;
    const PoolGlide glide = pool_glide(state, *voice);
    // The retarget runs before the release loop. A voice moved here no longer has the key `note`,
    // so that loop passes it by. Releasing a held key that is not the one sounding finds no voice
    // here and leaves the sound as it is.
    for (std::uint64_t part = 0; part < 2; ++part) {
      const auto found = std::ranges::find_if(
          state.voices, [&](const PoolVoice& v) { return v.part == part && v.gate && v.key == note; });
      if (found == state.voices.end()) continue;
      std::array<double, kNorb44HeldNotes> held{};
      const std::size_t count = std::min(held_notes_for_part(state, part, held), held.size());
      // No other key of the part: the release below lets it go.
      if (count == 0) continue;
      const std::span<const double> h(held.data(), count);
      // With keys pressed in the order 60, 67, 64, 70, releasing 70 moves the voice to 64 under
      // Last, 60 under Lowest and 67 under Highest.
      const double to = voice->priority == 1   ? *std::ranges::min_element(h)
                        : voice->priority == 2 ? *std::ranges::max_element(h)
                                               : h.back();
      PoolVoice& v = *found;
      const std::uint64_t serial = ++state.serial;
      VoiceModRecord* record = pool_retarget(state, v, to, serial, true, glide);
      // Mono restarts the envelopes and the modulation on the key it returns to, using the
      // velocity the voice already had. Legato changes only the key, serial and pitch, so its
      // envelopes run on.
      if (voice->voice_mode == 1) {
        v.filter_env.stage = kStageAttack;
        v.amp_env.stage = kStageAttack;
        if (record) {
          begin_voice_note(mod, *record, base, static_cast<float>(v.velocity), static_cast<float>(to),
                           static_cast<std::uint8_t>(found - state.voices.begin()),
                           static_cast<std::uint32_t>(serial));
        }
      }
      state.last_note[part] = to;
    }
  }
  // Without a rig no part is kept, so its voices end with the key whatever `pattern_on` says.
  const std::array<bool, 2> kept = state.rig ? pattern_on : std::array<bool, 2>{};
  for (PoolVoice& v : state.voices) {
    if (v.gate && v.key == note && !kept[v.part == 0 ? 0 : 1]) release_voice(state, v);
  }
}

void norb44_note_off(Norb44State& state, double note) {
  // The null settings skip the retarget and the empty flags keep no part, so each gated voice on
  // the key is released.
  norb44_note_off_full(state, note, nullptr, {}, {});
}

void release_part_key(Norb44State& state, std::uint64_t part, double note) {
  for (PoolVoice& v : state.voices) {
    if (v.gate && v.part == part && v.key == note) release_voice(state, v);
  }
}

void norb44_all_notes_off(Norb44State& state) {
  // Cleared before the voices go, so no key is left for a later Mono note-off to return to. The
  // voices stay in the pool with their envelopes in release.
  state.held_notes.clear();
  for (PoolVoice& voice : state.voices) {
    if (voice.gate) release_voice(state, voice);
  }
}

std::span<const Norb44AmpEnvRow> norb44_amp_env_rows() {
  struct Rows {
    std::array<Norb44AmpEnvRow, 8> rows{};
    std::size_t count = 0;
  };
  static common::OnceCell<Rows> cell;
  const Rows& built = cell.get_or_init([] {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kNames{{
        {"a_aenv_a", "a.aenv.a"}, {"a_aenv_d", "a.aenv.d"}, {"a_aenv_s", "a.aenv.s"}, {"a_aenv_r", "a.aenv.r"},
        {"b_aenv_a", "b.aenv.a"}, {"b_aenv_d", "b.aenv.d"}, {"b_aenv_s", "b.aenv.s"}, {"b_aenv_r", "b.aenv.r"},
    }};
    Rows r;
    for (const auto& [control, key] : kNames) {
      if (const std::optional<std::uint16_t> row = pellam::param_table_view().find(key)) {
        // Found rows are packed at the front and `count` marks their end, so a missing row leaves
        // no gap. The span returned points into the static cell and stays valid after the call.
        r.rows[r.count++] = {control, *row};
      }
    }
    return r;
  });
  return {built.rows.data(), built.count};
}

std::vector<float> norb44_full_base_values(const EngineDesign& design, const ControlValues& values,
                                           Norb44ModState* mod) {
  std::vector<float> base = pellam_base_values(design, values);
  const Norb44MapRead read{design.controls, values};
  for (const Norb44AmpEnvRow& entry : norb44_amp_env_rows()) {
    // A row past the end of the base values is skipped rather than growing the vector.
    if (entry.row < base.size()) base[entry.row] = static_cast<float>(read(entry.control));
  }
  // Applied last, so the quick controls act on the amp-envelope values just copied in; the other
  // way round, the copy would overwrite their effect on those rows.
  if (mod) apply_quick_controls(*mod, base);
  return base;
}

}  // namespace engine
