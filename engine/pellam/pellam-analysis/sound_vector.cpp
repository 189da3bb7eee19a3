/*
 * Turns one clip into frames, partials, pitch and normalised terms, and reads the table those
 * terms are normalised with. A single pass over the hops feeds each spectrum both to the stored
 * frames and to the partial tracker; afterwards one mid signal serves partial refinement and
 * pitch, while the terms come from the separate channels. The table travels as a std::expected, so
 * an unreadable one surfaces only where a vector has to be made. The tracker must see its frames
 * before it is finished, and be finished before the partials are refined.
 */
#include "engine/pellam/pellam-analysis/sound_vector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "common/saturating.h"
#include "engine/pellam/pellam-analysis/partial_tracker.h"
#include "engine/pellam/pellam-analysis/pitch.h"
#include "engine/pellam/pellam-analysis/spectral_analyser.h"

namespace pellam {

// Row i belongs to raw[i], mean[i] and sd[i], so moving a row without moving the others pairs a
// term with the wrong statistics. The bounds are in the stated unit, after any logarithm: -5 to
// 4.5 in log2(Hz/1000) spans 31.25 Hz to about 22.6 kHz.
const std::array<TermInfo, kSoundVectorTerms> TERMS{{
    {"centroid.mean", "log2(Hz/1000)", -5.0, 4.5},
    {"centroid.spread", "octaves", 0.0, 3.0},
    {"spread.mean", "log2(Hz/1000)", -5.0, 4.5},
    {"spread.spread", "octaves", 0.0, 3.0},
    {"flux.mean", "log10(flux+0.001)", -3.0, 0.2},
    {"flux.spread", "bels", 0.0, 2.0},
    {"flatness.mean", "log10(flatness)", -8.0, 0.0},
    {"flatness.spread", "bels", 0.0, 4.0},
    {"rolloff.mean", "log2(Hz/1000)", -5.0, 4.5},
    {"rolloff.spread", "octaves", 0.0, 3.0},
    {"band.1", "dB re total", -90.0, 0.0},
    {"band.2", "dB re total", -90.0, 0.0},
    {"band.3", "dB re total", -90.0, 0.0},
    {"band.4", "dB re total", -90.0, 0.0},
    {"band.5", "dB re total", -90.0, 0.0},
    {"band.6", "dB re total", -90.0, 0.0},
    {"band.7", "dB re total", -90.0, 0.0},
    {"band.8", "dB re total", -90.0, 0.0},
    {"band.9", "dB re total", -90.0, 0.0},
    {"band.10", "dB re total", -90.0, 0.0},
    {"band.11", "dB re total", -90.0, 0.0},
    {"band.12", "dB re total", -90.0, 0.0},
    {"attack", "log2(s)", -10.0, 5.0},
    {"decay", "log2(s)", -10.0, 5.0},
    {"sustain", "dB re peak", -60.0, 0.0},
    {"release", "log2(s)", -10.0, 5.0},
    {"pitchedness", "0..1", 0.0, 1.0},
    {"inharmonicity", "0..0.5", 0.0, 0.5},
    {"width", "0..1", 0.0, 1.0},
    {"loudness", "LUFS", -70.0, 0.0},
    {"movement.rate", "log2(Hz)", -3.4, 5.0},
    {"movement.depth", "dB", 0.0, 30.0},
}};

namespace {

// The index counts from 0: the fourth bad element of `mean` reads "`mean`[3] is not a number".
std::string element_message(std::string_view key, std::size_t index, std::string_view fault) {
  return "`" + std::string(key) + "`[" + std::to_string(index) + "] " + std::string(fault);
}

}  // namespace

std::expected<std::array<float, kSoundVectorTerms>, std::string> read_term_array(const common::Node& document,
                                                                                 std::string_view key) {
  const common::Node* node = document.find(key);
  // An absent key and a value of another type both end as a null pointer here, and so share one
  // message.
  const common::Node::Array* elements = node == nullptr ? nullptr : node->array();
  if (elements == nullptr) return std::unexpected("missing array `" + std::string(key) + "`");
  // The exact count is settled first because the loop below indexes the elements without a check
  // of its own.
  if (elements->size() != kSoundVectorTerms) {
    return std::unexpected("`" + std::string(key) + "` holds " + std::to_string(elements->size()) +
                           " numbers, not 32");
  }
  std::array<float, kSoundVectorTerms> values{};
  for (std::size_t i = 0; i < kSoundVectorTerms; ++i) {
    const common::Node::Value& element = (*elements)[i].value;
    double value = 0.0;
    // A parsed number sits in one of three alternatives, so a whole number held as an integer must
    // be accepted as readily as a double.
    if (const auto* u = std::get_if<std::uint64_t>(&element)) {
      value = static_cast<double>(*u);
    } else if (const auto* s = std::get_if<std::int64_t>(&element)) {
      value = static_cast<double>(*s);
    } else if (const auto* d = std::get_if<double>(&element)) {
      value = *d;
    } else {
      return std::unexpected(element_message(key, i, "is not a number"));
    }
    if (!std::isfinite(value)) return std::unexpected(element_message(key, i, "is not finite"));
    values[i] = static_cast<float>(value);
  }
  return values;
}

std::expected<VectorTable, std::string> read_vector_table(std::string_view text) {
  auto document = common::parse_json(text);
  if (!document) return std::unexpected(std::move(document.error().message));
  auto mean = read_term_array(*document, "mean");
  if (!mean) return std::unexpected(std::move(mean.error()));
  auto sd = read_term_array(*document, "sd");
  if (!sd) return std::unexpected(std::move(sd.error()));
  // A deviation of 1e-60 passes read_term_array as finite, narrows to 0 and is stopped here. Means
  // may be zero or negative, so they get no such test.
  for (std::size_t i = 0; i < kSoundVectorTerms; ++i) {
    // Checked after narrowing: a deviation too small for f32 is a zero.
    if (!((*sd)[i] > 0.0f)) return std::unexpected("sd[" + std::to_string(i) + "] must be positive");
  }
  return VectorTable{*mean, *sd};
}

// The first caller parses and concurrent callers wait for it. An error is kept just like a table,
// so later calls do not try again, and the reference stays valid between calls.
const std::expected<VectorTable, std::string>& builtin_vector_table() {
  static const std::expected<VectorTable, std::string> table = read_vector_table(builtin_vector_table_text());
  return table;
}

// With a mean of 0.5 and a deviation of 2, a raw centroid.mean of 7 is first cut to 4.5 and then
// becomes (4.5 - 0.5) / 2 = 2.
std::array<float, kSoundVectorTerms> normalise_terms(const RawVector& raw, const VectorTable& table) {
  std::array<float, kSoundVectorTerms> vector{};
  for (std::size_t i = 0; i < kSoundVectorTerms; ++i) {
    double x = raw[i];
    // NaN fails every comparison, so it is sent to the bottom explicitly.
    if (std::isnan(x) || x < TERMS[i].lowest) {
      x = TERMS[i].lowest;
    } else {
      x = std::min(x, TERMS[i].highest);
    }
    // The floor on the deviation matters for a VectorTable filled in directly, which never met the
    // positivity check of read_vector_table: a deviation of 0 then divides by 1e-6 instead.
    const double v = (x - static_cast<double>(table.mean[i])) / std::max(static_cast<double>(table.sd[i]), 1e-6);
    vector[i] = static_cast<float>(v);
  }
  return vector;
}

namespace {

// The table's failure as the analysis reports it.
std::string invalid_table_message(const std::string& reader_message) {
  return std::string(kVectorTableInvalid) + ": " + reader_message;
}

}  // namespace

std::expected<SoundAnalysis, std::string> sound_vector(const AudioClip& audio) {
  return sound_vector(audio, builtin_vector_table());
}

std::expected<SoundAnalysis, std::string> sound_vector(const AudioClip& audio,
                                                       const std::expected<VectorTable, std::string>& table) {
  const InterleavedAudio interleaved{audio.samples, audio.channels == 0 ? std::size_t{1} : audio.channels};
  const std::size_t channels = interleaved.channels;
  const std::size_t frame_count = interleaved.frames();

  SoundAnalysis analysis;
  // An infinite rate is as unusable as NaN: every bin would lie at infinity
  // and the partials with it.
  if (!(audio.sample_rate > 1000.0f) || std::isinf(audio.sample_rate) || frame_count == 0) {
    // The negated comparison also brings a NaN rate here, as well as exactly 1000 Hz. So does a
    // single sample of a stereo clip, which makes no whole frame.
    if (!table) return std::unexpected(invalid_table_message(table.error()));
    analysis.vector = normalise_terms(vector_terms({}, {}, audio.sample_rate), *table);
    return analysis;
  }
  const double rate = audio.sample_rate;

  // Rounds up, so the centre of the last frame still lies inside the signal: 256 samples give one
  // frame, 257 give two, the second centred on sample 256.
  const std::size_t analysis_frames = (frame_count + kAnalysisHop - 1) / kAnalysisHop;
  SpectralAnalyser analyser;
  SpectralFrame frame;
  PartialTracker tracker(rate, frame_count);
  analysis.frames.resize(analysis_frames);
  // The one SpectralFrame is reused because each call overwrites all its bins. The tracker works
  // on the f64 values; only the stored copy is narrowed.
  for (std::size_t i = 0; i < analysis_frames; ++i) {
    analyser.frame_interleaved(interleaved, static_cast<std::int64_t>(i), frame);
    SpectrumFrame& magnitudes = analysis.frames[i];
    for (std::size_t bin = 0; bin < kSpectrumBins; ++bin) magnitudes[bin] = static_cast<float>(frame.mag[bin]);
    tracker.step(i, frame);
  }

  const std::vector<double> mid = mid_signal(interleaved, 0, frame_count);
  analysis.partials = tracker.finish(kMaxPartials);
  // The loudest frame is used only when its energy is not negative. Its index is turned into its
  // centre sample, so frame 10 becomes 2560.
  if (tracker.loudest_energy() >= 0.0) {
    refine_partials(analysis.partials, mid, rate,
                    static_cast<std::int64_t>(kAnalysisHop * tracker.loudest_frame()));
  }

  const std::vector<PitchWindow> windows = pitch_track(mid, rate, 5, 16384);
  // When no window reaches a clarity of 0.8, the pitch stays empty rather than becoming 0.
  if (const auto summary = pitch_summary(windows, 0.8)) analysis.pitch = static_cast<float>(summary->f0);

  // Only the terms are limited to 30 seconds, 1,440,000 frames at 48 kHz. The product is saturated
  // because a huge finite rate would exceed what std::size_t can hold.
  const std::size_t first_30s = std::min(frame_count, common::saturating_floor<std::size_t>(30.0 * rate));
  // Unlike the mid signal, these copies keep non-finite samples as they are.
  const std::vector<float> left = channel_samples(interleaved, 0, 0, first_30s);
  const std::vector<float> right =
      channels >= 2 ? channel_samples(interleaved, 1, 0, first_30s) : std::vector<float>{};

  if (!table) return std::unexpected(invalid_table_message(table.error()));
  analysis.vector = normalise_terms(vector_terms(left, right, audio.sample_rate), *table);
  return analysis;
}

}  // namespace pellam
