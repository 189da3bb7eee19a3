#include "engine/src/voices/pocket_tape.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/saturating.h"
#include "engine/src/dsp/numeric_conversions.h"

namespace engine {
namespace {

constexpr double kTapeSeconds = 8.0;
// Below this rate the tape keeps 64,000 samples, enough for its eight
// seconds at any rate a host runs at.
constexpr double kLowestTapeRate = 8000.0;
// A tempo this slow or slower gives the longest loop; four beats at 30
// already fill the tape.
constexpr double kSlowestTempo = 20.0;
constexpr double kBeatsInLoop = 4.0;

float clamp_unit(float v) { return std::clamp(v, -1.0F, 1.0F); }

void restart_loop(PocketTape& tape, double sample_rate, double tempo) {
  tape.loop_length = pocket_loop_length(tape.tape.size(), sample_rate, tempo);
  tape.position = 0;
}

}  // namespace

std::uint64_t pocket_tape_length(double sample_rate) {
  return saturating_u64(common::round_half_away(std::fmax(sample_rate, kLowestTapeRate) * kTapeSeconds));
}

std::uint64_t pocket_loop_length(std::uint64_t tape_length, double sample_rate, double tempo) {
  const double seconds = std::fmin(kBeatsInLoop * 60.0 / std::fmax(tempo, kSlowestTempo), kTapeSeconds);
  const std::uint64_t samples = std::max<std::uint64_t>(1, saturating_u64(common::round_half_away(seconds * sample_rate)));
  return std::min(tape_length, samples);
}

void pocket_tape_prepare(PocketTape& tape, double sample_rate) {
  const std::uint64_t length = pocket_tape_length(sample_rate);
  if (tape.tape.size() == length) return;
  tape.tape.assign(length, 0.0F);
  tape.undo_tape.assign(length, 0.0F);
  tape.loop_length = 0;
  tape.position = 0;
}

void pocket_tape(PocketTape& tape, std::span<float> samples, double sample_rate, double tempo,
                 const PocketKeys& keys) {
  pocket_tape_prepare(tape, sample_rate);
  if (tape.loop_length == 0) restart_loop(tape, sample_rate, tempo);

  if (!tape.started) {
    // The first block acts on no change of a key.
    tape.last_rec = keys.rec;
    tape.last_clear = keys.clear;
    tape.last_undo = keys.undo;
    tape.started = true;
  } else if (keys.clear != tape.last_clear) {
    std::ranges::fill(tape.tape, 0.0F);
    restart_loop(tape, sample_rate, tempo);
  }
  // Undo and redo alike: each change of the key swaps the tapes back.
  if (keys.undo != tape.last_undo) std::swap(tape.tape, tape.undo_tape);

  const std::uint64_t length = tape.loop_length;
  const std::uint64_t last = length - 1;
  std::uint64_t position = tape.position;
  float* const on_tape = tape.tape.data();
  // Running backwards plays and records from the mirrored position.
  const auto index = [&] { return keys.shift ? last - position : position; };
  const auto advance = [&] {
    if (++position == length) position = 0;
  };

  if (keys.rec) {
    if (!tape.last_rec) std::ranges::copy(tape.tape, tape.undo_tape.begin());
    for (float& sample : samples) {
      float& cell = on_tape[index()];
      const float v = clamp_unit(sample + cell);
      cell = v;
      if (keys.loop) sample = v;
      advance();
    }
  } else if (keys.loop) {
    for (float& sample : samples) {
      sample = clamp_unit(sample + on_tape[index()]);
      advance();
    }
  } else {
    // The tape keeps running silently.
    position = (position + samples.size() % length) % length;
  }
  tape.position = position;

  tape.last_rec = keys.rec;
  tape.last_clear = keys.clear;
  tape.last_undo = keys.undo;
}

}  // namespace engine
