#pragma once
// trelk-engine-render: the engine built from the built-in documents with a
// build-feature word of the caller's choosing, controls set through the
// engine's typed "panel.set", notes played as trelk-vst3-host render plays
// them, the output written as a 32-bit float stereo WAV file.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/vst3-host/host_commands.h"

namespace engine_render {

// A word as a number (decimal, or hex after "0x"), or switch names joined
// by ',' ("shipped" stands for the module's own word, any other name is
// one of the build-feature switches); none for an unknown name, an empty
// entry or a number past 32 bits.
std::optional<std::uint32_t> parse_features(std::string_view text);

struct Options {
  std::uint32_t features = 0x140;
  // Set through "panel.set" before the first block, in this order.
  std::vector<vst3host::ParamSetting> controls;
  std::vector<vst3host::RenderNote> notes;
  double seconds = 2.0;
  double sample_rate = 48000.0;
  std::size_t block_size = 256;
  std::string output;
  bool require_sound = false;
};

// The arguments after the program name; none when one does not parse, an
// option lacks its value or no output is named.
std::optional<Options> parse_options(int argc, const char* const* argv);

// The interleaved render (left, right, ...), or why the engine could not
// be built or a control was refused.
struct RenderResult {
  std::vector<float> interleaved;
  std::string error;
};
RenderResult render(const Options& options);

// render, then each channel's peak and RMS on `out` and the WAV file
// written; false when a step failed, a channel is not finite, or one is
// silent under `require_sound`.
bool run(const Options& options, std::ostream& out);

}  // namespace engine_render
