#pragma once
// The two commands of trelk-vst3-host. Each writes a short report and
// answers whether every step succeeded.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/vst3-host/module_loader.h"

namespace vst3host {

inline constexpr const char* kAudioModuleClass = "Audio Module Class";

// The text of a 16-bit field up to its first zero unit.
std::string text_of(const char16_t* field, std::size_t units);

// The id of the factory's first audio module class.
std::optional<vst::Tuid> audio_class_id(const FactoryRef& factory);

// Factory and class info, and the parameter list of the first audio module
// class.
bool print_info(const Module& module, std::ostream& out);

struct RunOptions {
  int blocks = 16;
  double sample_rate = 48000.0;
  std::int32_t block_size = 256;
};

// One instance through its whole life: set up, process, save and restore
// its state, shut down.
bool run_instance(const Module& module, const RunOptions& options, std::ostream& out);

struct RenderNote {
  int note = 60;
  double start = 0.0;   // seconds
  double length = 0.5;  // seconds
  double velocity = 0.8;
};

// "note,start,length,velocity" entries separated by ';' (times in seconds,
// velocity 0 to 1); none when one does not parse.
std::optional<std::vector<RenderNote>> parse_render_notes(std::string_view text);

struct RenderOptions {
  std::vector<RenderNote> notes;
  double seconds = 2.0;
  double sample_rate = 48000.0;
  std::int32_t block_size = 256;
  std::string output;
};

// One instance plays the notes through process as a host would; the output
// is written as a 32-bit float stereo WAV file.
bool render_instance(const Module& module, const RenderOptions& options, std::ostream& out);

}  // namespace vst3host
