#pragma once
// The per-block parameter record of one sound source, one alternative per
// engine family. Which alternative the record holds is its tag: an engine
// given another family's record renders silence and costs nothing. The
// records are data only; the voice's binding fills them from the rows.

#include <array>
#include <cstdint>
#include <variant>

namespace pellam {

// One shape lane as the voice hands it over: the amounts of a block and the
// shape kind that bends the oscillator's phase with them.
struct ShapeLane {
  // 0: ramp from the previous block's amount to values[16];
  // 1: values[0..15] are per-sample amounts (sample i uses min(i, 15)).
  std::uint32_t mode = 0;
  std::array<float, 17> values{};
  // 1 when the lane is off; carried through, read by no engine.
  std::uint8_t off = 1;
  // 0 Off, 1 Sync, 2 Bend, 3 Pulse width, 4 Mirror, 5 Phase distortion, 6 FM.
  std::uint8_t kind = 0;
};

// Analogue engine (tags 0 and 1: the first lane's mode word doubled as the
// tag, so it stays a field of its own here).
struct AnalogueParams {
  ShapeLane shape1;
  ShapeLane shape2;
  float wave = 0.0f;      // 0..1
  float pw = 0.5f;        // 0.05..0.5
  float sublvl = 0.0f;    // 0..1
  float mdetune = 0.0f;   // 0..50 cents
  float spread1 = 0.0f;
  float spread2 = 0.0f;
  float a4 = 440.0f;      // 300..600 Hz
  float ana_amt = 0.0f;   // 0..1
  std::uint16_t elapsed = 0;
  std::uint16_t length = 0;
  std::uint8_t model = 0;     // 0 Single, 1 DCO, 2 Multisaw
  std::uint8_t quality = 0;   // 0 Draft, 1 Standard, 2 Render
  std::uint8_t subshape = 0;  // 0..5
  std::uint8_t unison = 1;    // 0 reads as 1, at most 8
};

// Wavetable engine (tag 2).
struct WavetableParams {
  ShapeLane shape1;
  ShapeLane shape2;
  float pos = 1.0f;  // frame position counted from 1
  float spread1 = 0.0f;
  float spread2 = 0.0f;
  float a4 = 440.0f;
  std::uint16_t elapsed = 0;
  std::int16_t smooth_len = 0;  // 0: no block smoothing
  std::uint8_t interp = 0;      // 0 Smooth, 1 Stepped
  std::uint8_t quality = 0;
  std::uint8_t unison = 1;
};

// Sample play, granular and spectral engines (tag 3), told apart by mode.
struct SampleExtras {
  float start = 0.0f;
  float end = 1.0f;
  float pos = 0.0f;
  float scan = 1.0f;     // -4..4, 1 is normal speed
  float gsize = 0.1f;    // seconds, 0.005..1
  float gdens = 10.0f;   // 1..200
  float gspray = 0.0f;
  float mask = 0.0f;
  float smorph = 0.0f;   // read by no engine
  float a4 = 440.0f;
  float spread1 = 0.0f;  // 0..1
  float spread2 = 0.0f;  // 0..1
  std::uint16_t glimit = 16;  // 1..64
  std::uint8_t unison = 1;    // 1..8
  std::uint8_t gwin = 0;      // 0..5
  std::uint8_t loop = 0;      // 0..3
  std::uint8_t mode = 0;      // 0 Play, 1 Granular, 2 Spectral
  std::uint8_t quality = 0;
  bool freeze = false;
};

// Harmonic engine (tag 4).
struct HarmonicExtras {
  float tilt = 0.0f;     // dB per octave, -12..12
  float morph = 0.0f;    // 0..1
  float parity = 0.0f;   // -1..1
  float a4 = 440.0f;
  float spread1 = 0.0f;  // 0..1
  float spread2 = 0.0f;  // -1..1
  std::uint16_t limit = 512;
  std::uint8_t unison = 1;
  std::uint8_t quality = 0;
};

// Modal engine (tag 5).
struct ModalExtras {
  float decay = 1.0f;    // seconds, 0.01..20
  float bright = 0.5f;   // 0.5 is neutral
  float damp = 0.0f;
  float a4 = 440.0f;
  float spread1 = 0.0f;  // 0..1
  float spread2 = 0.0f;  // -1..1
  std::uint16_t modes = 32;  // 8..128
  std::uint8_t unison = 1;
  std::uint8_t exciter = 0;  // 0 Strike, 1 Bow, 2 S1, 3 S2, 4 S3, 5 Sub, 6 Noise
  std::uint8_t body = 0;     // 0 String, 1 Beam, 2 Plate, 3 Tube
  std::uint8_t quality = 0;  // carried through, read by no engine
};

using SourceParams = std::variant<AnalogueParams, WavetableParams, SampleExtras, HarmonicExtras, ModalExtras>;

}  // namespace pellam
