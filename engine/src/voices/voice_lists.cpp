/*
 * Filters the engine's generic voice lists in place and builds two small index lists. The three
 * voice functions differ only in the predicate they give keep_voices, which compacts the vector
 * and hands dropped voices to `retired` when it is set. The two builders only read their inputs.
 */
#include "engine/src/voices/voice_lists.h"

#include <algorithm>
#include <array>

namespace engine {

void generic_voices_prune(std::vector<GenericVoice>& voices, RetiredVoices<GenericVoice>* retired) {
  keep_voices(voices, generic_voice_sounding, retired);
}

void generic_voices_keep_gated(std::vector<GenericVoice>& voices,
                               RetiredVoices<GenericVoice>* retired) {
  keep_voices(voices, generic_voice_gated, retired);
}

void generic_voices_drop_note(std::vector<GenericVoice>& voices, double note,
                              RetiredVoices<GenericVoice>* retired) {
  keep_voices(voices, GenericVoiceOtherNote{note}, retired);
}

std::vector<std::size_t> modular_free_slots(std::span<const std::uint64_t> counts,
                                            std::size_t first, std::size_t last) {
  std::vector<std::size_t> free;
  const std::size_t end = std::min(last, counts.size());
  // A `first` at or past `end` never enters the loop and gives an empty list. With counts {0, 2,
  // 0, 0}, first 1 and last 9, end is 4 and the result is {2, 3}.
  for (std::size_t i = first; i < end; ++i) {
    if (counts[i] != 0) continue;
    if (free.capacity() == 0) free.reserve(4);
    free.push_back(i);
  }
  return free;
}

namespace {

constexpr std::array<std::string_view, 8> kSwitchNames{"sw1", "sw2", "sw3", "sw4",
                                                       "sw5", "sw6", "sw7", "sw8"};

}  // namespace

SwitchOffSteps ms20_switch_off_steps(std::uint64_t step_count, std::span<const std::string> names,
                                     std::span<const double> values) {
  SwitchOffSteps off;
  // Clamped while still 64 bits wide, so a huge count cannot wrap in the cast; the 8 also bounds
  // the indexing of kSwitchNames and off.steps.
  const std::size_t steps = static_cast<std::size_t>(std::min<std::uint64_t>(step_count, 8));
  const std::size_t known = std::min(names.size(), values.size());
  for (std::size_t i = 0; i < steps; ++i) {
    bool on = false;
    for (std::size_t k = 0; k < known; ++k) {
      if (names[k] != kSwitchNames[i]) continue;
      on = !(values[k] < 0.5);
      break;
    }
    if (!on) off.steps[off.count++] = static_cast<std::uint8_t>(i);
  }
  return off;
}

}  // namespace engine
