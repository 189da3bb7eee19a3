#pragma once
// The Pocket's tape loop: four beats of tape under the instrument that
// records over itself, plays round under the instrument, runs backwards on
// request, wipes, and puts back the tape as it was before the last record
// pass. It works in place on each rendered block.
//
// The two tapes are eight seconds each; making them is the only allocation,
// so the owner makes them with `pocket_tape_prepare` when it learns its
// sample rate, off the audio thread. A block at a rate the tape was not
// made for remakes it there and then, with the same result.

#include <cstdint>
#include <span>
#include <vector>

namespace engine {

struct PocketTape {
  std::vector<float> tape;       // its size is the tape length
  std::vector<float> undo_tape;  // the tape before the last record pass began
  // Samples in the loop, 1 to the tape length once a block has run; 0
  // while a freshly made tape waits for the first block's tempo.
  std::uint64_t loop_length = 0;
  std::uint64_t position = 0;  // 0 to loop_length - 1
  bool last_rec = false;
  bool last_clear = false;
  bool last_undo = false;
  bool started = false;  // the last-key fields hold real values
};

// The Pocket's switches for one block, each on at 0.5 or more.
struct PocketKeys {
  bool rec = false;
  bool loop = false;
  bool shift = false;
  bool clear = false;
  bool undo = false;
};

// Eight seconds of tape at the rate, never less than 64,000 samples.
std::uint64_t pocket_tape_length(double sample_rate);
// Four beats at `tempo` (beats a minute; at most eight seconds), at least
// one sample and at most the tape.
std::uint64_t pocket_loop_length(std::uint64_t tape_length, double sample_rate, double tempo);

// Makes both tapes silent at the rate's length unless they already have
// it; the loop is then set by the next block's tempo. Allocates: call it
// where the sample rate is set, not on the audio thread.
void pocket_tape_prepare(PocketTape& tape, double sample_rate);

// One block, in place. `sample_rate` is above 0 (the caller passes 44,100
// when it has none); `tempo` is the design's, in beats a minute. Allocates
// nothing once the tape is made for the rate.
void pocket_tape(PocketTape& tape, std::span<float> samples, double sample_rate, double tempo,
                 const PocketKeys& keys);

}  // namespace engine
