#pragma once
// Fixed vocabularies consulted by control name: the manual's printed ranges
// of an MS-20 patch's controls, the start state of each MS-20 module, the
// controls the Touch kit uses, and when a struck kit voice has finished.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace engine {

struct RangeNote {
  std::vector<std::uint32_t> pages;
  std::string_view note;

  bool operator==(const RangeNote&) const = default;
};

// The key's first dotted segment is dropped ("patch.hpf.cut" looks up
// "hpf.cut"); a key without a full stop is looked up whole. Exact match.
std::optional<RangeNote> range_note_for(std::string_view key);

// MS-20 module kinds; 255 for a type that is none of them.
enum class Ms20Kind : std::uint8_t {
  Keyboard = 0,
  Mg = 1,
  Vco = 2,
  Noise = 3,
  Mixer = 4,
  Filters = 5,
  Eg = 6,
  Sh = 7,
  Vca = 8,
  Esp = 9,
  Output = 10,
  Unknown = 255,
};

struct Ms20ModuleState {
  Ms20Kind kind = Ms20Kind::Unknown;
  std::uint8_t flag = 0;
  std::uint32_t word = 0;  // the keyboard's 2, the seed of mg, vco, noise and filters
  double value = 0.0;      // the keyboard's pitch in octaves above middle C
  double state[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
};

// The seed from the id: h = h * 31 + byte (wrapping), then XOR 0x9e3779b9.
std::uint32_t ms20_seed(std::string_view id);
Ms20ModuleState ms20_module_kind(std::string_view type, std::string_view id, double note);

bool touch_owns_control(std::string_view name);

// `decay` is the voice's time to fall 60 dB, `t` the time since it was
// struck, both in seconds.
bool kit_voice_done(double decay, double t);
bool kit_voice_done_short(double decay, double t);
bool kit_voice_done_min_014(double decay, double t);
bool kit_voice_done_min_077(double decay, double t);

}  // namespace engine
