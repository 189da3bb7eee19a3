/*
 * Turns a material into the tables the sample engines play from, and answers the queries made on
 * them. from_material reduces a recording or a zone set to a PreparedSample, and pick_zone then
 * maps a key and velocity to a region, a loop and an index that recording() resolves. Spectral
 * playback has its own path: prepare_partial_sets takes the loudest partials from each analysis
 * and weights them by the drawn curve that mask_curve finds. Its sets keep the order of the
 * recordings passed in, so one index serves both lists. The functions share no mutable state;
 * results depend on the arguments and the prepared sample.
 */
#include "engine/pellam/pellam-engines/sample_prep.h"

#include <bit>
#include <limits>
#include <string>

#include "common/saturating.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-filters/drawn_curves.h"

namespace pellam {
namespace {

constexpr float kDefaultSampleRoot = 60.0f;

// Saturates instead of wrapping: a count of 2^32 + 5 would otherwise become a 5-frame region.
std::uint32_t zone_frames_u32(std::uint64_t value) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

// A prepared zone has no loop flag, so a zone without a loop gets its whole region as loop bounds.
// The recording index saturates because a plain cast would turn 65536 into 0 and play the first
// recording.
PreparedZone prepare_zone(const Zone& zone) {
  return PreparedZone{
      .root = zone.root,
      .start = zone.start,
      .end = zone.end,
      .loop_start = zone.loop_on ? zone.loop_start : zone.start,
      .loop_end = zone.loop_on ? zone.loop_end : zone.end,
      .tune = zone.tune,
      .gain = zone.volume,
      .recording = static_cast<std::uint16_t>(std::min<std::uint32_t>(zone.recording, 0xFFFF)),
      .low_key = zone.lokey,
      .high_key = zone.hikey,
      .low_velocity = zone.lovel,
      .high_velocity = zone.hivel,
  };
}

// The sources are tried in order: name, stored root, analysed pitch, default. A number in the name
// is enough to win, so "Kick 36" gives 36 even when the recording stores 60. A root or pitch that
// is not finite falls through to the next source.
float recording_root(const Material& material, const Recording& recording) {
  if (const std::optional<float> named = root_from_name(material.name)) return *named;
  if (recording.root && std::isfinite(*recording.root)) return *recording.root;
  if (material.analysis && material.analysis->pitch) {
    const float hz = *material.analysis->pitch;
    if (hz > 0.0f && std::isfinite(hz)) return static_cast<float>(hz_to_note(hz));
  }
  return kDefaultSampleRoot;
}

// IEEE total order of f32 values as unsigned keys.
std::uint32_t zone_root_order_key(float value) {
  // Negative floats grow in magnitude as their bits grow, so they are inverted; the others get the
  // top bit set to land above them. -1.0 (0xBF800000) becomes 0x407FFFFF and 1.0 (0x3F800000)
  // becomes 0xBF800000. A NaN root gets a fixed place too, which keeps the comparison a strict
  // order.
  const auto bits = std::bit_cast<std::uint32_t>(value);
  return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

// Lower velocity floor first, then lower key floor, then lower root. Zones equal in all three
// precede neither way, which lets pick_zone keep the earlier one.
bool zone_precedes(const PreparedZone& a, const PreparedZone& b) {
  if (a.low_velocity != b.low_velocity) return a.low_velocity < b.low_velocity;
  if (a.low_key != b.low_key) return a.low_key < b.low_key;
  return zone_root_order_key(a.root) < zone_root_order_key(b.root);
}

// Name tokens. Every separator and every character a note name can hold is
// ASCII, and no byte of a multi-byte UTF-8 character is, so splitting the
// bytes gives the tokens that splitting the decoded characters would; a byte
// that is not valid UTF-8 counts, like any non-ASCII character, only as
// making its token non-ASCII.
constexpr bool name_separator(char c) {
  switch (c) {
    case '\t': case ' ': case '(': case ')': case ',': case '.': case '[': case ']': case '_': case '-':
      return true;
    default:
      return false;
  }
}

constexpr bool name_digit(char c) { return c >= '0' && c <= '9'; }

// Semitone of a note letter above C, or -1.
constexpr int name_letter_semitone(char c) {
  switch (c) {
    case 'C': case 'c': return 0;
    case 'D': case 'd': return 2;
    case 'E': case 'e': return 4;
    case 'F': case 'f': return 5;
    case 'G': case 'g': return 7;
    case 'A': case 'a': return 9;
    case 'B': case 'b': return 11;
    default: return -1;
  }
}

// "C", "C#", "Cb": a hyphen and a digit after these is a minus octave.
bool name_note_head(std::string_view token) {
  if (token.size() == 1) return name_letter_semitone(token[0]) >= 0;
  return token.size() == 2 && name_letter_semitone(token[0]) >= 0 && (token[1] == '#' || token[1] == 'b');
}

bool name_token_ascii(std::string_view token) {
  // Where char is signed, bytes from 0x80 up are negative and would pass the test without the
  // cast.
  return std::all_of(token.begin(), token.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::optional<int> note_of_token(std::string_view token) {
  if (token.size() < 2 || token.size() > 5 || !name_token_ascii(token)) return std::nullopt;
  const int semitone = name_letter_semitone(token[0]);
  if (semitone < 0) return std::nullopt;
  int accidental = 0;
  std::size_t octave_at = 1;
  if (token[1] == '#') {
    accidental = 1;
    octave_at = 2;
  } else if ((token[1] == 'b' || token[1] == 'B') && token.size() >= 3) {
    accidental = -1;
    octave_at = 2;
  }
  std::string_view octave = token.substr(octave_at);
  int sign = 1;
  if (!octave.empty() && octave[0] == '-') {
    sign = -1;
    octave.remove_prefix(1);
  }
  // Exactly one octave digit is accepted, so "A440" and "C10" are not notes.
  if (octave.size() != 1 || !name_digit(octave[0])) return std::nullopt;
  // Octave 3 holds middle C: "C3" is 3 * 12 + 24 = 60, and "C#-1" is -12 + 24 + 1 = 13. The ends
  // need the range check: "G8" is 127, but "G#8" would be 128 and "Cb-2" would be -1.
  const int note = sign * (octave[0] - '0') * 12 + 24 + semitone + accidental;
  if (note < 0 || note > 127) return std::nullopt;
  return note;
}

std::optional<int> number_of_token(std::string_view token) {
  // all_of accepts an empty token, hence the separate test. Three digits at most also keep the sum
  // below 1000, so it cannot overflow.
  if (token.empty() || token.size() > 3 || !std::all_of(token.begin(), token.end(), name_digit)) return std::nullopt;
  int value = 0;
  for (char c : token) value = value * 10 + (c - '0');
  if (value >= 128) return std::nullopt;
  return value;
}

// Indexes 0..n-1 ordered by key, largest first, stable. A NaN compares
// equal to everything; that is no strict weak order, so the standard sorts
// may not be given it, and a merge sort of our own stays defined.
template <class Key>
std::vector<std::uint32_t> loudest_first(std::size_t n, const Key& key) {
  // Bottom-up merge sort over indexes; key is called with an index, not a value. Keys 0.2, 0.9,
  // 0.9 give the order 1, 2, 0.
  std::vector<std::uint32_t> order(n), scratch(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      // Both bounds are clamped to n, so a last run without a partner has an empty right side and
      // is simply copied. That copy matters, since the whole scratch array becomes the order after
      // the pass.
      const std::size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      std::size_t a = lo, b = mid, out = lo;
      // Take from the right run only when strictly louder, which keeps equals
      // in index order.
      while (a < mid && b < hi) scratch[out++] = key(order[b]) > key(order[a]) ? order[b++] : order[a++];
      while (a < mid) scratch[out++] = order[a++];
      while (b < hi) scratch[out++] = order[b++];
    }
    order.swap(scratch);
  }
  return order;
}

std::uint32_t partial_bin(double frequency, double rate) {
  // Bin 1024 is half the rate. 440 Hz at 48000 gives 18.77, so bin 19.
  const double bin = common::round_half_away(frequency * 2048.0 / rate);
  // The clamp below would let a NaN through, and converting NaN to an integer is undefined.
  if (std::isnan(bin)) return 0;
  return static_cast<std::uint32_t>(std::min(std::max(bin, 0.0), 1024.0));
}

float partial_set_rate(const Material* material, float engine_rate) {
  const Recording* recording = material != nullptr ? material->recording() : nullptr;
  // A NaN rate fails the comparison as well and gives way to the engine's rate.
  return recording != nullptr && recording->rate > 1.0f ? recording->rate : engine_rate;
}

}  // namespace

std::uint64_t recording_frames(const Recording& recording) {
  // The division drops an incomplete last frame: 7 samples in 2 channels are 3 frames. FrameReader
  // counts the same way.
  return recording.samples.size() / (recording.channels == 0 ? 1u : recording.channels);
}

PreparedSample PreparedSample::from_material(const MaterialRef& material) {
  PreparedSample sample;
  if (!material) return sample;
  if (const Recording* recording = material->recording()) {
    sample.recordings.push_back(material);
    sample.root = recording_root(*material, *recording);
  } else if (const ZoneSet* zones = material->zone_set()) {
    // The list is taken whole and in order, null entries included, because the zones refer to it
    // by position.
    sample.recordings = zones->recordings;
    sample.zones.reserve(zones->zones.size());
    for (const Zone& zone : zones->zones) sample.zones.push_back(prepare_zone(zone));
    // This root is what pick_zone reports when no zone covers the note.
    if (!sample.zones.empty()) sample.root = sample.zones.front().root;
  }
  return sample;
}

const Recording* PreparedSample::recording(std::size_t index) const {
  if (index >= recordings.size() || !recordings[index]) return nullptr;
  return recordings[index]->recording();
}

ZonePick PreparedSample::pick_zone(std::uint8_t note, std::uint8_t velocity) const {
  if (!zones.empty()) {
    const PreparedZone* best = nullptr;
    // The zones are not sorted, so the scan cannot stop at the first match. With zones for
    // velocities 0..127 and 64..127 on the same keys, velocity 100 picks the first, whose floor is
    // lower.
    for (const PreparedZone& zone : zones) {
      const bool matches = zone.low_key <= note && note <= zone.high_key && zone.low_velocity <= velocity &&
                           velocity <= zone.high_velocity;
      if (matches && (best == nullptr || zone_precedes(zone, *best))) best = &zone;
    }
    // A note outside all zones gets an empty region and stays silent; no nearest zone is
    // substituted.
    if (best == nullptr) return ZonePick{.root = root};
    return ZonePick{.start = best->start,
                    .end = best->end,
                    .loop_start = best->loop_start,
                    .loop_end = best->loop_end,
                    .root = best->root,
                    .tune = best->tune,
                    .gain = best->gain,
                    .recording = best->recording};
  }
  // Reached for a plain recording and also for a zone set without zones, which plays its first
  // recording in full. Without a usable recording, end is 0 and the region is empty.
  const Recording* first = recording(0);
  const std::uint32_t end = first != nullptr ? zone_frames_u32(recording_frames(*first)) : 0;
  const bool stored_loop = first != nullptr && first->loop_on;
  return ZonePick{.start = 0,
                  .end = end,
                  .loop_start = stored_loop ? first->loop_start : 0,
                  .loop_end = stored_loop ? first->loop_end : end,
                  .root = root};
}

std::optional<float> root_from_name(std::string_view name) {
  std::optional<int> last_number;
  std::size_t token_start = 0;
  std::size_t i = 0;
  // Returns a note at once but only remembers a number, so "36 C3" gives 60 and a later number
  // replaces an earlier one. Adjacent separators produce empty tokens, which are ignored.
  const auto finish_token = [&](std::size_t end) -> std::optional<int> {
    const std::string_view token = name.substr(token_start, end - token_start);
    if (token.empty()) return std::nullopt;
    if (const std::optional<int> note = note_of_token(token)) return note;
    if (const std::optional<int> number = number_of_token(token)) last_number = number;
    return std::nullopt;
  };
  for (; i < name.size(); ++i) {
    const char c = name[i];
    if (!name_separator(c)) continue;
    const bool minus_octave = c == '-' && i + 1 < name.size() && name_digit(name[i + 1]) &&
                              name_note_head(name.substr(token_start, i - token_start));
    // token_start stays put, so the hyphen becomes part of the token. In "Pad-C#-1" the first
    // hyphen splits, as no digit follows it, while the second is kept and yields "C#-1". In
    // "Kick-36" it splits, because "Kick" is no note head.
    if (minus_octave) continue;
    // A note in the first pass wins over every number, so the first token
    // that spells one ends the search.
    if (const std::optional<int> note = finish_token(i)) return static_cast<float>(*note);
    token_start = i + 1;
  }
  // The last token has no separator after it, so it is finished here, before any remembered number
  // is used.
  if (const std::optional<int> note = finish_token(name.size())) return static_cast<float>(*note);
  if (last_number) return static_cast<float>(*last_number);
  return std::nullopt;
}

double hz_to_note(double hz) {
  // Written as a negation so that NaN also gives 60.
  if (!(hz > 0.0)) return 60.0;
  return 69.0 + 12.0 * log2_series(hz / 440.0);
}

std::span<const CurvePoint> mask_curve(const CurveMap& curves, bool part_b, std::uint8_t slot) {
  // The slot counts from 0 and the key from 1: part B, slot 1 looks up "b.smp2.mask", then
  // "b.smp2". An entry under the first key is used even if it holds no points.
  std::string key = std::string(part_b ? "b" : "a") + ".smp" + std::to_string(static_cast<unsigned>(slot) + 1);
  if (const auto found = curves.find(key + ".mask"); found != curves.end()) return found->second;
  if (const auto found = curves.find(key); found != curves.end()) return found->second;
  return {};
}

std::vector<SamplePartial> partials_from_analysis(const SoundAnalysis* analysis, float rate, std::size_t limit) {
  std::vector<SamplePartial> partials;
  if (analysis == nullptr || limit == 0) return partials;
  const double r = rate;
  // The mere presence of peaks decides the branch. If the filter below rejects them all, the
  // result is empty and the frame's bins are not tried.
  if (!analysis->partials.empty()) {
    const std::vector<Partial>& peaks = analysis->partials;
    const std::vector<std::uint32_t> order = loudest_first(peaks.size(), [&](std::uint32_t i) { return peaks[i].amp; });
    for (std::uint32_t index : order) {
      const Partial& peak = peaks[index];
      const double f = peak.freq;
      if (!(f > 0.0) || !std::isfinite(f)) continue;
      partials.push_back(SamplePartial{.frequency = f,
                                       .phase = static_cast<double>(peak.phase) / kTwoPiTurns,
                                       .bin = partial_bin(f, r),
                                       .amplitude = peak.amp,
                                       .mask_weight = 1.0f});
      // The limit counts partials kept, so rejected peaks take up no place.
      if (partials.size() == limit) break;
    }
    return partials;
  }
  if (analysis->frames.empty()) return partials;
  const SpectrumFrame& frame = analysis->frames.front();
  const std::size_t n = std::min(frame.size(), kSpectrumBins);
  // Also keeps n - 1 below from wrapping around when the frame is empty.
  if (n < 2) return partials;
  // Candidates are bins 1 .. n-1; bin 0 (the mean) is never a partial.
  const std::vector<std::uint32_t> order = loudest_first(n - 1, [&](std::uint32_t i) { return frame[i + 1]; });
  for (std::uint32_t index : order) {
    const std::uint32_t bin = index + 1;
    // The factor is 1/2048, the inverse of the scaling in partial_bin: bin 19 at 48000 is 445.3125
    // Hz.
    const double f = static_cast<double>(bin) * r * 0.00048828125;
    if (!(f > 0.0)) continue;
    partials.push_back(
        SamplePartial{.frequency = f, .phase = 0.0, .bin = bin, .amplitude = frame[bin], .mask_weight = 1.0f});
    if (partials.size() == limit) break;
  }
  return partials;
}

std::vector<PartialSet> prepare_partial_sets(std::span<const MaterialRef> recordings, const CurveMap& curves,
                                             bool part_b, std::uint8_t slot, float rate) {
  const std::span<const CurvePoint> curve = mask_curve(curves, part_b, slot);
  std::vector<PartialSet> sets;
  sets.reserve(recordings.size());
  for (const MaterialRef& material : recordings) {
    // A null material still adds a set, an empty one, so that later sets keep their index.
    PartialSet set;
    const float own_rate = partial_set_rate(material.get(), rate);
    if (material) set.analysis = material->analysis;
    set.partials = partials_from_analysis(set.analysis.get(), own_rate, kSamplePartialLimit);
    const double nyquist = static_cast<double>(own_rate) * 0.5;
    for (SamplePartial& partial : set.partials) {
      // The curve's axis runs from 0 Hz to half the recording's own rate; a partial beyond that
      // reads the curve's end.
      const double v = std::min(std::max(partial.frequency / nyquist, 0.0), 1.0);
      const double w = drawn_curve_value(curve, v);
      // Maps a level of -1..1 to a weight of 0..1. Without a curve the weight equals v: 6000 Hz at
      // 48000 has v = 0.25, level -0.5 and weight 0.25.
      const double weight = (w + 1.0) * 0.5;
      // A NaN level (a curve point drawn as NaN) mutes the partial rather
      // than passing NaN into the oscillator bank.
      partial.mask_weight = std::isnan(weight) ? 0.0f : static_cast<float>(std::min(std::max(weight, 0.0), 1.0));
    }
    sets.push_back(std::move(set));
  }
  return sets;
}

float read_frame(const Recording& recording, std::int64_t frame) {
  const FrameReader reader(recording);
  // FrameReader::frame does no bounds check, so it has to happen here first. A recording without
  // frames fails it for every index, and its samples are never touched.
  if (frame < 0 || frame >= reader.frames) return 0.0f;
  return reader.frame(frame);
}

}  // namespace pellam
