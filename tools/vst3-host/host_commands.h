#pragma once
// The two commands of trelk-vst3-host. Each writes a short report and
// answers whether every step succeeded.

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tools/vst3-host/module_loader.h"

namespace vst3host {

inline constexpr const char* kAudioModuleClass = "Audio Module Class";

// The whole text as one number; none when any of it is left over.
template <class T>
std::optional<T> parse_number(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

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

struct ServeOptions {
  // How long to serve at most; it also ends when standard input closes.
  double seconds = 3600.0;
  double sample_rate = 48000.0;
  std::int32_t block_size = 256;
};

// One instance processing in real time while the module's control socket
// serves it: prints "port {port}" and "discovery {path}" (the socket's
// discovery file) once the socket runs, then processes until the time is up
// or standard input closes, and shuts the instance down.
bool serve_instance(const Module& module, const ServeOptions& options, std::ostream& out);

struct RenderNote {
  int note = 60;
  double start = 0.0;   // seconds
  double length = 0.5;  // seconds
  double velocity = 0.8;
};

// "note,start,length,velocity" entries separated by ';' (times in seconds,
// velocity 0 to 1); none when one does not parse.
std::optional<std::vector<RenderNote>> parse_render_notes(std::string_view text);

// One parameter set before the first block: its title or its id, as `info`
// lists them (a short title may be shared by both parts, so it names none),
// and a plain value.
struct ParamSetting {
  std::string name;
  double value = 0.0;
};

// "name=value", split at the last '='; none when either side is empty or
// the value is no number.
std::optional<ParamSetting> parse_param_setting(std::string_view text);

// A parameter change as the processor receives it.
struct ParamChange {
  vst::ParamID id = 0;
  double normalized = 0.0;
};

// Each setting's parameter and its normalized value through the
// controller's plainParamToNormalized; an error naming the first setting
// whose name is unknown or whose value lies outside the parameter's plain
// range.
std::expected<std::vector<ParamChange>, std::string> resolve_param_settings(const ControllerRef& controller,
                                                                            const std::vector<ParamSetting>& settings);

struct RenderOptions {
  std::vector<RenderNote> notes;
  std::vector<ParamSetting> params;
  double seconds = 2.0;
  double sample_rate = 48000.0;
  std::int32_t block_size = 256;
  std::string output;
  // A silent channel fails the render.
  bool require_sound = false;
  // A channel whose peak reaches kHeadroomPeak fails the render.
  bool require_headroom = false;
};

// A channel is silent below this peak.
inline constexpr float kSilentPeak = 1e-4f;
// -0.5 dBFS: a demonstration render at or above it sits in the output's
// soft clip or on a model's own clamp, so what it plays is not what the
// patch sounds like.
inline constexpr float kHeadroomPeak = 0.944060876f;

struct ChannelFigures {
  float peak = 0.0f;
  double rms = 0.0;
  bool finite = true;
};

struct Rendered {
  std::vector<float> interleaved;  // left, right, left, ...
  std::array<ChannelFigures, 2> channels;
};

std::array<ChannelFigures, 2> channel_figures(std::span<const float> interleaved);

// One instance plays the notes through process as a host would, the
// parameters set in the first block; none when a step failed (reported on
// `out`, and nothing is processed when a parameter setting is refused).
std::optional<Rendered> render_samples(const Module& module, const RenderOptions& options, std::ostream& out);

// render_samples, then each channel's peak and RMS, and the output written
// as a 32-bit float stereo WAV file.
bool render_instance(const Module& module, const RenderOptions& options, std::ostream& out);

}  // namespace vst3host
