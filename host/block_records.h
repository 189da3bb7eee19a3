#pragma once
// The records of one audio block that the shell, the audio object and the
// host command engine share. Field order is part of the record: the audio
// object reads them in this layout.

#include <cstdint>
#include <limits>
#include <span>

namespace host {

// The kinds of BlockEvent, by their codes.
enum class BlockEventKind : std::uint8_t {
  NoteOn = 0,
  NoteOff = 1,
  AllNotesOff = 2,
  Controller = 3,
  PitchBend = 4,
  ChannelPressure = 5,
};

// One event of the block. A data byte that the kind gives no meaning may hold
// a value of an earlier event; readers ignore it.
struct BlockEvent {
  // A BlockEventKind code.
  std::uint8_t kind = 0;
  // Note: the key. Controller: its number. Channel pressure: the pressure.
  std::uint8_t data1 = 0;
  // Note on: the velocity. Controller: the value. Pitch bend: with data3,
  // the 14-bit bend as one 16-bit little-endian number.
  std::uint8_t data2 = 0;
  std::uint8_t data3 = 0;
  // Sample offset in the block.
  std::uint32_t offset = 0;
};

// The host transport of one block.
struct TransportSnapshot {
  // Beats per minute; 0 when the host gives no valid tempo.
  double tempo = 0.0;
  // Musical position in quarter notes; NaN when the host gives none.
  double position = std::numeric_limits<double>::quiet_NaN();
  // 0 without a process context.
  std::int64_t sample_position = 0;
  // 0 without a process context.
  double sample_rate = 0.0;
  // 1 when the host passed a process context.
  std::uint8_t has_context = 0;
  // 1 when the transport runs.
  std::uint8_t playing = 0;
  // Always zero.
  std::uint32_t reserved0 = 0;
  std::uint16_t reserved1 = 0;
};

// The block handed to the audio object. The event list is the shell's
// fixed array of 256 slots, alive only for the call.
struct AudioBlock {
  // Always empty: the plug-in is an instrument.
  std::span<const float> input_left;
  std::span<const float> input_right;
  // The host's first two output channels, `frames` samples each.
  std::span<float> output_left;
  std::span<float> output_right;
  // Sorted by offset; at most 256.
  std::span<const BlockEvent> events;
  std::uint64_t frames = 0;
  // The instance's wire membership; the instance never joins a wire
  // session, so always none.
  const void* wire_port = nullptr;
  TransportSnapshot transport;
};

}  // namespace host
