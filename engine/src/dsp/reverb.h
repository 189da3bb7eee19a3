#pragma once
// The reverb the synthesizer models share: per channel four damped feedback
// combs into two all-passes, the comb feedback following a decay time. The
// right channel's lines are 23 samples (at 44.1 kHz) longer than the left's
// so the two sides do not ring in step. Lines are built zeroed off the audio
// thread; the tick runs per sample on it and allocates nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace engine {

struct ReverbComb {
  std::vector<float> buffer;
  std::size_t position = 0;
  double damp = 0.0;  // one-pole state
};

struct ReverbAllpass {
  std::vector<float> buffer;
  std::size_t position = 0;
};

struct ReverbChannel {
  std::array<ReverbComb, 4> combs;
  std::array<ReverbAllpass, 2> allpasses;
  // The comb feedbacks worked out for the decay and rate beside them: while
  // the owner's decay stays put, a sample costs no powers of ten.
  std::array<double, 4> feedback{};
  double feedback_decay = -1.0;
  double feedback_rate = -1.0;
};

struct Reverb {
  ReverbChannel left;
  ReverbChannel right;
  double sample_rate = 44100.0;
};

inline constexpr std::int64_t kReverbRightSpread = 23;

// Lines of max(2, round((base + spread) * max(rate, 1) / 44100)) samples for
// the comb bases 1116, 1188, 1277, 1356 and the all-pass bases 556, 441.
ReverbChannel reverb_channel_new(double sample_rate, std::int64_t spread);
// The channel as reverb_channel_new makes it, in the storage it has: no
// allocation while each line fits the room it already holds.
void reverb_channel_rebuild(ReverbChannel& channel, double sample_rate, std::int64_t spread);
// The channel as reverb_channel_new left it, its lines kept and silenced:
// allocates nothing, for a pooled voice's note-on.
void reverb_channel_reset(ReverbChannel& channel);
// Both channels (spreads 0 and 23) and the rate.
Reverb reverb_new(double sample_rate);

// One mono sample in, (left, right) out, fully wet: the owner scales and
// mixes. The decay time (60 dB, seconds) is held at 0.05 or more (NaN 0.05);
// every comb's feedback is capped at 0.998.
std::pair<double, double> reverb_tick(Reverb& reverb, double x, double decay);

// 64-bit lines for the reverbs that keep their lines at full precision.
struct DelayLine {
  std::vector<double> samples;
  std::size_t position = 0;
};

struct CombLine {
  DelayLine line;
  double filter = 0.0;  // damping state
};

// The shared reverb's comb and all-pass lengths as 64-bit lines: max(2,
// round((base + spread) * ratio)), ratio = rate / 44100 as the caller gives
// it (not held at a minimum).
std::array<CombLine, 4> reverb_comb_bank_new(double ratio, double spread);
std::array<DelayLine, 2> reverb_allpass_pair_new(double ratio, double spread);

}  // namespace engine
