/*
 * Plays zones of a recording as pitched, optionally looped voices, and resolves the sample
 * source's parameters. note_on only stores the note and raises a trigger; the next render picks
 * the zone, fixes region, loop, gain and direction from that block's settings, and clears the
 * trigger. Each sounding render then works out a step size from pitch, tuning and scan and runs
 * the sample loop at one of three interpolation qualities. Position, direction and the finished
 * flag carry over between renders in the voice. Region and loop ends are exclusive.
 */
#include "engine/pellam/pellam-engines/sample_engine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "common/saturating.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-engines/checked_row.h"
#include "engine/pellam/pellam-engines/value_guards.h"

namespace pellam {
namespace {

// 20 log10(2): a zone's decibels as a power of two.
constexpr double kDecibelsPerDoubling = 6.020599913279624;

// Saturates because casting a double beyond the 32-bit range to an integer is undefined.
std::uint32_t play_frame_bound(double value) { return common::saturate_whole<std::uint32_t>(value); }

// x mod m into [0, m), for m > 0.
constexpr std::int64_t play_wrap_index(std::int64_t x, std::int64_t m) {
  // The remainder takes the sign of x in C++, so -1 mod 5 comes out as -1 and is lifted to 4.
  const std::int64_t r = x % m;
  return r < 0 ? r + m : r;
}

// The frame the interpolator reads for neighbour k of frame i: loops wrap
// their neighbours round, ping-pong mirrors them at the half-frame turns, and
// everything else is held inside the region.
struct PlayIndexMap {
  // Region start and end, then loop start and end, in frames. They are signed so that neighbours
  // before frame 0 can be computed before they are mapped back.
  std::int64_t s, e, ls, le;
  bool forward_loop;   // Forward, or Exit on release before release
  bool mirror;         // Ping-pong once inside the loop
  bool backwards;

  std::int64_t operator()(std::int64_t i, int k) const {
    // An empty region has no last frame to clamp to, so its start is returned.
    if (e <= s) return s;
    // Wrapping applies only once the frame itself is in the loop, so the approach to it still
    // reads plain neighbours. With a loop from 10 to 14, the neighbour after frame 13 is frame 10.
    // Backwards, the frame just before the loop start counts as inside too.
    if (forward_loop && le > ls && (backwards ? ls - 1 <= i : ls <= i) && i < le) {
      return ls + play_wrap_index(i + k - ls, le - ls);
    }
    if (mirror && le > ls) {
      // Works in half frames, where frame i has the odd coordinate 2 * (i - ls) + 1 and a trip
      // there and back spans four times the loop length. With a loop from 10 to 14, frame 13 and k
      // = 1 give 7 + 2 = 9, folded to 16 - 9 = 7, which is frame 13 again; k = 2 gives frame 12.
      // This matches the turns in play_span, half a frame outside the end frames.
      const std::int64_t period = 4 * (le - ls);
      std::int64_t h = play_wrap_index(2 * (i - ls) + 1, period) + 2 * k;
      if (backwards) h = -h;
      h = play_wrap_index(h, period);
      if (h > period / 2) h = period - h;
      return std::min(std::max((h + 2 * ls - 1) / 2, ls), le - 1);
    }
    return std::min(std::max(i + k, s), e - 1);
  }
};

// One render's samples for one voice. The voice's moving state is held in
// locals: the output is floats too, so writes through it would otherwise
// force every field back to memory each sample.
template <std::uint8_t Quality>
void play_span(PlayVoice& v, const FrameReader& reader, std::span<float> output) {
  const auto frames = static_cast<double>(reader.frames);
  const double s = v.start, e = v.end, ls = v.loop_start, le = v.loop_end;
  const double loop_length = le - ls;
  const auto mode = static_cast<SampleLoopMode>(v.loop_mode);
  const bool ping_pong = mode == SampleLoopMode::PingPong;
  // The release flag is sampled once per call, so a note released between blocks stops wrapping
  // from the next render on.
  const bool looping = mode == SampleLoopMode::Forward || (mode == SampleLoopMode::ExitOnRelease && !v.released);
  const double increment = v.increment;
  const float gain = v.gain;
  double position = v.position;
  float direction = v.direction;
  bool in_loop = v.in_loop;
  bool finished = v.finished;
  PlayIndexMap map{.s = v.start, .e = v.end, .ls = v.loop_start, .le = v.loop_end, .forward_loop = looping,
                   .mirror = false, .backwards = false};
  // Inside the loop, away from its ends and the recording's, every mode's
  // neighbours are the plain frames i + k: read those without the mapping.
  constexpr InterpolatorTaps taps = interpolator_taps(Quality);
  // These bounds leave room for the interpolator's outermost taps. Taps from -1 to 2 with a loop
  // from 100 to 200 would allow frames 101 to 197. When the loop is too short the range is empty
  // and each read goes through the map.
  const std::int64_t plain_first =
      std::max<std::int64_t>({map.ls, map.s, 0}) - taps.first;
  const std::int64_t plain_last = std::min<std::int64_t>({map.le, map.e, reader.frames}) - 1 - taps.last;
  std::size_t i = 0;
  for (; i < output.size() && !finished; ++i) {
    // The flag stays set until the next note start, so mirroring begins only after the loop has
    // been reached and frames on the way in are read plainly.
    if (ping_pong && ls <= position && position < le) in_loop = true;
    float value = 0.0f;
    // Outside the recording the sample is silent, but the position still moves on.
    if (position >= 0.0 && position < frames) {
      const double whole = std::floor(position);
      const auto frame = static_cast<std::int64_t>(whole);
      if (frame >= plain_first && frame <= plain_last) {
        float y[6] = {};
        // The offset of 2 places tap -2 at index 0, so the array covers taps -2 to 3.
        for (int k = taps.first; k <= taps.last; ++k) y[k + 2] = reader.frame(frame + k);
        value = interpolate_taps<Quality>(y, static_cast<float>(position - whole));
      } else {
        map.mirror = ping_pong && in_loop;
        map.backwards = direction <= 0.0f;
        value = read_interpolated_with<Quality>(reader, position, map);
      }
    }
    position += static_cast<double>(direction) * increment;
    output[i] = value * gain;

    const bool forward = direction > 0.0f;
    if (ping_pong) {
      if (loop_length > 0.0) {
        // Reflects the overshoot about the turning point, keeping the distance travelled: with a
        // loop end of 14, position 13.8 comes back to 13.2 and the direction flips.
        if (forward && position > le - 0.5) {
          position = 2.0 * (le - 0.5) - position;
          direction = -1.0f;
        } else if (!forward && position < ls - 0.5) {
          position = 2.0 * (ls - 0.5) - position;
          direction = 1.0f;
        }
      }
    } else if (looping) {
      if (loop_length > 0.0) {
        // The remainder handles steps longer than the loop: with a loop from 10 to 14, position
        // 23.5 becomes 11.5.
        if (forward && position >= le) {
          position = ls + std::fmod(position - ls, loop_length);
        } else if (!forward && position < ls) {
          // fmod keeps the sign of its first argument, so a backward overshoot needs one loop
          // length added: position 9 in a loop from 10 to 14 gives -1, then 3, and lands on 13.
          const double r = std::fmod(position - ls, loop_length);
          position = ls + (r < 0.0 ? r + loop_length : r);
        }
      }
    } else if ((forward && position >= e) || (!forward && position <= s)) {
      // Off, or Exit on release once released.
      finished = true;
    }
  }
  // A voice that finished inside the block leaves the rest of the output untouched by the loop, so
  // it is zeroed here.
  std::fill(output.begin() + static_cast<std::ptrdiff_t>(i), output.end(), 0.0f);
  v.position = position;
  v.direction = direction;
  v.in_loop = in_loop;
  v.finished = finished;
}

}  // namespace

// Returns a shift in the region's normalised start position, which start_note adds to pos. Two
// widths of 0.5 at a unison position of 1 shift the start by 0.25.
float sample_unison_offset(unsigned voice, unsigned count, float width1, float width2) {
  const float u = unison_position(voice, count);
  return (width1 * u + width2 * u) * 0.25f;
}

// The byte conversion saturates only at 255, hence the second limit: 0.25 gives 31.75, rounded to
// 32, while 1.5 is cut to 127.
std::uint8_t velocity_byte(float velocity) {
  return std::min<std::uint8_t>(common::saturating_nearest<std::uint8_t>(static_cast<double>(velocity) * 127.0), 127);
}

// A fractional pitch goes to the nearest key for zone picking only; render uses the exact pitch
// for the speed.
std::uint8_t note_key(float note) { return std::min<std::uint8_t>(common::saturating_nearest<std::uint8_t>(note), 127); }

// A request for 40 grains gives 16 at quality 0 and 40 at any other; 0 counts as one grain.
unsigned grain_limit(std::uint16_t glimit, std::uint8_t quality) {
  const unsigned cap = quality == 0 ? 16u : 64u;
  return glimit == 0 ? 1u : std::min<unsigned>(glimit, cap);
}

// Mode 1 scales with the grain limit, so 8 grains cost 96; the other modes have flat figures. A
// record of another source kind costs nothing.
float sample_source_cost(const SourceParams& params, std::uint8_t quality) {
  const SampleExtras* extras = std::get_if<SampleExtras>(&params);
  if (extras == nullptr) return 0.0f;
  if (extras->mode == 0) return 40.0f;
  if (extras->mode == 1) return 12.0f * static_cast<float>(grain_limit(extras->glimit, quality));
  return 450.0f;
}

// The rate is floored at 1 because render divides by it.
SamplePlayEngine::SamplePlayEngine(float sample_rate, std::uint32_t build_arg, MaterialRef material,
                                   std::uint8_t layer, std::uint8_t slot)
    : sample_(PreparedSample::from_material(material)),
      rate_(std::max(static_cast<double>(sample_rate), 1.0)),
      build_arg_(build_arg),
      part_b_(layer != 0),
      slot_(slot) {}

void SamplePlayEngine::reset() { std::ranges::fill(voices_, PlayVoice{}); }

// The zone and start position cannot be settled here, since the region, loop mode and scan
// direction arrive with the render parameters.
void SamplePlayEngine::note_on(unsigned voice, const SourceNote& note) {
  PlayVoice& v = voices_[engine_voice(voice)];
  v.note = note.pitch;
  v.velocity = velocity_byte(note.velocity);
  v.trigger = true;
  v.released = false;
  v.finished = false;
}

// Only the exit-on-release mode acts on this flag: the voice leaves its loop and plays on to the
// end of the region. The other modes play as before.
void SamplePlayEngine::note_off(unsigned voice) { voices_[engine_voice(voice)].released = true; }

// Turns the stored note into a playing state. Whatever it sets apart from position, direction,
// increment and flags stays fixed until the next note, so later changes to start, end, pos or loop
// mode do not reach a sounding voice.
void SamplePlayEngine::start_note(PlayVoice& v, unsigned index, const SampleExtras& params) const {
  const ZonePick z = sample_.pick_zone(note_key(v.note), v.velocity);
  v.recording = z.recording;
  v.root = z.root;
  v.tune = z.tune;
  v.loop_mode = params.loop;
  v.in_loop = false;
  v.increment = 0.0;
  if (z.end > z.start) {
    const Recording* recording = sample_.recording(z.recording);
    const double frames = recording != nullptr ? static_cast<double>(recording_frames(*recording)) : 0.0;
    // Rounding inwards keeps the region within the chosen fractions: with 1001 frames, 0.25 to
    // 0.75 gives frames 251 to 750.
    const std::uint32_t a = play_frame_bound(std::ceil(static_cast<double>(params.start) * frames));
    const std::uint32_t b = play_frame_bound(std::floor(static_cast<double>(params.end) * frames));
    std::uint32_t s = std::max(a, z.start);
    std::uint32_t e = std::min(b, z.end);
    // Fractions that miss the zone fall back to the whole zone instead of silence. For a zone of 0
    // to 1000 in a 4000-frame recording, a start of 0.5 asks for frame 2000, beyond the zone's
    // end.
    if (e <= s) {
      s = z.start;
      e = z.end;
    }
    std::uint32_t ls = std::min(std::max(z.loop_start, s), e);
    std::uint32_t le = std::min(std::max(z.loop_end, s), e);
    // A loop outside the region collapses when clipped and is replaced by the whole region, so the
    // loop length is above 0 for any zone that plays. Region 100 to 500 with loop 600 to 900 clips
    // to 500 and 500, then becomes 100 to 500.
    if (le <= ls) {
      ls = s;
      le = e;
    }
    v.start = s;
    v.end = e;
    v.loop_start = ls;
    v.loop_end = le;
    v.gain = static_cast<float>(exp2_series(static_cast<double>(z.gain) / kDecibelsPerDoubling));
    // The sign of scan counts only here; render uses its magnitude, so a later change of sign does
    // not turn a sounding note round.
    v.direction = params.scan < 0.0f ? -1.0f : 1.0f;

    const float offset = sample_unison_offset(index, params.unison, params.spread1, params.spread2);
    double p = static_cast<double>(params.pos) + static_cast<double>(offset);
    // NaN needs its own test because std::max and std::min would pass it through in this argument
    // order.
    p = std::isnan(p) ? 0.0 : std::min(std::max(p, 0.0), 1.0);
    const double length = static_cast<double>(e - s);
    const double last = static_cast<double>(std::max(e - 1, s));
    // Backwards, the position is measured from the last frame: in a region of 0 to 100, a pos of
    // 0.25 starts at 25 forwards and at 74 backwards.
    double x = v.direction > 0.0f ? p * length + s : last - p * length;
    x = std::min(std::max(x, static_cast<double>(s)), last);
    // A forward note starts no later than the loop end and a backward one no earlier than the loop
    // start, so neither begins beyond its loop.
    x = v.direction > 0.0f ? std::min(x, static_cast<double>(le)) : std::max(x, static_cast<double>(ls));
    v.position = x;
    v.finished = false;
  } else {
    // An empty zone marks the voice finished, and render then outputs silence until another note.
    v.start = v.end = v.loop_start = v.loop_end = 0;
    v.gain = 0.0f;
    v.direction = 1.0f;
    v.position = 0.0;
    v.finished = true;
  }
  v.released = false;
  v.trigger = false;
}

void SamplePlayEngine::render(unsigned voice, const SourceParams& params, const PitchLane& pitch,
                              std::optional<std::span<const float>>, std::span<float> output) {
  const SampleExtras* extras = std::get_if<SampleExtras>(&params);
  if (extras == nullptr) {
    std::fill(output.begin(), output.end(), 0.0f);
    return;
  }
  const unsigned index = engine_voice(voice);
  PlayVoice& v = voices_[index];
  // This has to run before the recording is looked up, because it chooses which recording the
  // voice plays.
  if (v.trigger) start_note(v, index, *extras);
  const Recording* recording = sample_.recording(v.recording);
  if (recording == nullptr || v.finished) {
    std::fill(output.begin(), output.end(), 0.0f);
    return;
  }

  // pitch.start counts semitones from key 69, and tune is in hundredths of a semitone. A start of
  // 3 with root 60 and no tuning is 12 semitones up, a ratio of 2. One value serves the whole
  // block.
  const float semitones = (pitch.start + 69.0f - v.root) + v.tune * 0.01f;
  // Skips the exponential while the pitch holds still. Written as a negated equality so that NaN
  // also recomputes.
  if (!(semitones == v.ratio_semitones)) {
    v.ratio_semitones = semitones;
    v.ratio = exp2_series(static_cast<double>(semitones) / 12.0);
  }
  const double ratio = v.ratio;
  // A recording without a usable rate, NaN included, is taken to be at the engine's own rate.
  const double own_rate = recording->rate > 1.0f ? static_cast<double>(recording->rate) : rate_;
  // With a4 at 440, scan 1, ratio 2 and a 44100 Hz recording at 48 kHz, the step is 1.8375 frames.
  // It is kept positive because the voice's direction carries the sign.
  v.increment = std::fabs((static_cast<double>(extras->a4) / 440.0) * (static_cast<double>(extras->scan) * ratio)) *
                (own_rate / rate_);

  const FrameReader reader(*recording);
  switch (extras->quality) {
    case 0: play_span<0>(v, reader, output); break;
    case 1: play_span<1>(v, reader, output); break;
    default: play_span<2>(v, reader, output); break;
  }
}

std::optional<SampleRows> bind_sample_rows(const ParamTableView& table, std::uint8_t part, unsigned source) {
  if (source < 1 || source > 3) return std::nullopt;
  const std::string prefix = source_row_prefix(part, "smp", source);
  RowBinder binder(table);
  SampleRows rows{.mode = binder.row(prefix + "mode"),
                  .loop = binder.row(prefix + "loop"),
                  .gwin = binder.row(prefix + "gwin"),
                  .start = binder.row(prefix + "start"),
                  .end = binder.row(prefix + "end"),
                  .pos = binder.row(prefix + "pos"),
                  .scan = binder.row(prefix + "scan"),
                  .gsize = binder.row(prefix + "gsize"),
                  .gdens = binder.row(prefix + "gdens"),
                  .glimit = binder.row(prefix + "glimit"),
                  .gspray = binder.row(prefix + "gspray"),
                  .freeze = binder.row(prefix + "freeze"),
                  .mask = binder.row(prefix + "mask"),
                  .smorph = binder.row(prefix + "smorph"),
                  .a4 = binder.row("tun.a4"),
                  .quality = binder.row("out.quality")};
  // The choice counts below are looked up by slot, so they wait until the binder reports that all
  // rows were found.
  if (!binder.complete()) return std::nullopt;
  rows.mode_choices = table.choice_count(rows.mode);
  rows.loop_choices = table.choice_count(rows.loop);
  rows.gwin_choices = table.choice_count(rows.gwin);
  return rows;
}

SampleExtras resolve_sample_extras(const SampleRows& rows, const BankView& view, std::uint8_t unison, float width,
                                   float width_offset) {
  // A default record supplies the fallbacks, so a row without a usable value behaves like the
  // field's default.
  const SampleExtras neutral;
  const auto read = [&view](std::uint16_t slot) { return bank_read(view, slot); };
  const auto whole = [&view](std::uint16_t slot, std::uint32_t most) {
    return std::min(bank_read_whole(view, slot), most);
  };
  // The second cap keeps the value within the choices this code handles, whatever the table's
  // count says.
  const auto choice = [&view](std::uint16_t slot, std::uint32_t count, std::uint32_t most) {
    return std::min(limited_choice(bank_read_whole(view, slot), count), most);
  };
  const float freeze = read(rows.freeze);
  // The grain limit is raised to at least 1 after its cap of 64, and freeze is on from 0.5
  // upwards, so a NaN reads as off.
  return SampleExtras{
      .start = clamp_or(read(rows.start), 0.0f, 1.0f, neutral.start),
      .end = clamp_or(read(rows.end), 0.0f, 1.0f, neutral.end),
      .pos = clamp_or(read(rows.pos), 0.0f, 1.0f, neutral.pos),
      .scan = clamp_or(read(rows.scan), -4.0f, 4.0f, neutral.scan),
      .gsize = clamp_or(read(rows.gsize), 0.005f, 1.0f, neutral.gsize),
      .gdens = clamp_or(read(rows.gdens), 1.0f, 200.0f, neutral.gdens),
      .gspray = clamp_or(read(rows.gspray), 0.0f, 1.0f, neutral.gspray),
      .mask = clamp_or(read(rows.mask), 0.0f, 1.0f, neutral.mask),
      .smorph = clamp_or(read(rows.smorph), 0.0f, 1.0f, neutral.smorph),
      .a4 = clamp_or(read(rows.a4), 300.0f, 600.0f, neutral.a4),
      .spread1 = clamp_or(width, 0.0f, 1.0f, neutral.spread1),
      .spread2 = clamp_or(width_offset, 0.0f, 1.0f, neutral.spread2),
      .glimit = static_cast<std::uint16_t>(std::max(whole(rows.glimit, 64), 1u)),
      .unison = static_cast<std::uint8_t>(unison_members(unison)),
      .gwin = static_cast<std::uint8_t>(choice(rows.gwin, rows.gwin_choices, 5)),
      .loop = static_cast<std::uint8_t>(choice(rows.loop, rows.loop_choices, 3)),
      .mode = static_cast<std::uint8_t>(choice(rows.mode, rows.mode_choices, 2)),
      .quality = static_cast<std::uint8_t>(whole(rows.quality, 2)),
      .freeze = freeze >= 0.5f,
  };
}

}  // namespace pellam
