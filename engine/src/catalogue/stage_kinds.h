#pragma once
// What sort of stage a name stands for. No document states a kind as a
// code: the kinds are derived from the words of names (a component's
// stereotypes, a block's label) through two word tables, and each kind
// carries the modelling notes the engine gives a block of that kind.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class StageKind : std::uint8_t {
  Oscillator = 0,
  Filter = 1,
  Envelope = 2,
  Lfo = 3,
  Accent = 4,
  Amplifier = 5,
  Vca = 6,
  Mixer = 7,
  Output = 8,
  SignalPath = 9,
  Sequencer = 10,
  Clock = 11,
  Tempo = 12,
  Tuning = 13,
  Gate = 14,
  LogicGate = 15,
  SchmittTrigger = 16,
  FlipFlop = 17,
  Decoder = 18,
  Buffer = 19,
  AnalogSwitch = 20,
  SwitchSelect = 21,
  SwitchScan = 22,
  Switch = 23,
  PulseTiming = 24,
  Waveform = 25,
  Interrupt = 26,
  Analogue = 27,
  ControlVoltage = 28,
  Control = 29,
  Power = 30,
  Passive = 31,
  Inert = 32,
  None = 255,
};

inline constexpr std::size_t kStageKindCount = 33;

// "oscillator", "signal path", ...; "none" for 255 and any unknown code.
std::string_view stage_kind_name(StageKind kind);
// "pitch oscillator", "documentary block", ...; "none" for unknown codes.
std::string_view stage_kind_description(StageKind kind);

// Precedence: oscillator, filter, amplifier, vca, envelope, lfo, accent,
// then every other kind in code order; a code beyond the kinds (None)
// comes after all of them. The first kind of a sorted set stands for a
// part that names several.
bool stage_kind_before(StageKind a, StageKind b);

// Upper-cased words: runs of ASCII letters and digits, a new word also
// starting at a capital that follows a lower-case letter or a digit
// ("VCO_1" gives VCO, 1; "outputMixer" gives OUTPUT, MIXER; "VCFilter" one
// word). Every other character, non-ASCII included, separates words.
std::vector<std::string> split_words(std::string_view text);

// The kind of the first row of the stage-word table (a priority order, not
// the order of the name) that is a word of the text; none otherwise.
std::optional<StageKind> stage_word_kind(std::string_view text);

// The name's stage-word kind when `allowed` holds it or when every stage
// word of the name names that one kind; none for a name whose stage words
// name several kinds and whose first is not allowed.
std::optional<StageKind> stage_kind_of(std::string_view name, std::span<const StageKind> allowed);

// The distinct kinds the names (a component's stereotypes) name, each name
// compared whole in slug form, in precedence order.
std::vector<StageKind> stage_kinds(std::span<const std::string> names);

// The slug is, whole and byte for byte, one of the helper-part words
// ("clock", "timer", "dac", "part", ...).
bool classify_helper_block(std::string_view slug);

// The notes the engine keeps with a block of this kind: how far it follows
// the manual and where it stops. Every code, none included, has a list.
std::span<const std::string_view> block_modelling_notes(StageKind kind);

}  // namespace engine
