#pragma once
// trelk-engine-render: the engine built from the built-in documents, or from
// a design file of any model, with a build-feature word of the caller's
// choosing, controls set through the
// engine's typed "panel.set", notes played as trelk-vst3-host render plays
// them, the output written as a 32-bit float stereo WAV file. With the
// "sound" feature a Sound file and Sound commands run first, through the
// same entry as the editor's document commands.

#include <cstdint>
#include <expected>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/vst3-host/host_commands.h"

namespace engine_render {

// A word as a number (decimal, or hex after "0x"), or switch names joined
// by ',' ("shipped" stands for the module's own word, any other name is
// one of the build-feature switches); none for an unknown name, an empty
// entry or a number past 32 bits.
std::optional<std::uint32_t> parse_features(std::string_view text);

// One Sound command as the editor would send it: a name and its params.
struct SoundCommand {
  std::string name;
  nlohmann::json params = nlohmann::json::object();
};

// "<name> <params JSON>": the name up to the first blank, then the params
// (an empty object when nothing follows); none for an empty name or params
// that are not JSON.
std::optional<SoundCommand> parse_sound_command(std::string_view text);

// The documents a design file bundles, each as its own text: the netlist,
// the manual model and the optional design modules.
struct DesignTexts {
  std::string netlist;
  std::string manual;
  std::optional<std::string> modules;
};

// A design file is one JSON object whose "netlist" and "manual" members hold
// those documents and whose optional "modules" member holds the design
// modules; each member's text is taken as the file writes it, for the
// engine's own readers. The failure's sentence when the file cannot be
// read, is not JSON or lacks a document.
std::expected<DesignTexts, std::string> read_design_file(const std::string& path);

struct Options {
  std::uint32_t features = 0x140;
  // A design file (read_design_file) built instead of the built-in documents.
  std::optional<std::string> design;
  // A Sound file, opened as "preset.load" opens the editor's files, then
  // these commands in order; both before the controls, and both only in a
  // build with "sound".
  std::optional<std::string> sound;
  std::vector<SoundCommand> sound_commands;
  // Set through "panel.set" before the first block, in this order.
  std::vector<vst3host::ParamSetting> controls;
  std::vector<vst3host::RenderNote> notes;
  // Starts the design's sequencer after the controls, before the first block.
  bool start_sequencer = false;
  // A host clock at this tempo, playing from beat 0 at the first frame, as
  // the module hands its host's transport over; none without it.
  std::optional<double> host_tempo;
  double seconds = 2.0;
  double sample_rate = 48000.0;
  std::size_t block_size = 256;
  std::string output;
  bool require_sound = false;
  // A channel whose peak reaches -0.5 dBFS fails the render.
  bool require_headroom = false;
};

// The arguments after the program name; none when one does not parse, an
// option lacks its value or no output is named.
std::optional<Options> parse_options(int argc, const char* const* argv);

// The interleaved render (left, right, ...), or why the design file could
// not be read, the engine could not be built, the Sound or a Sound command
// failed, a control was refused or the sequencer did not start.
struct RenderResult {
  std::vector<float> interleaved;
  std::string error;
  // What the Sound file and each Sound command said, one line each (its
  // label), each followed by the lines of its notes; kept up to a failure.
  std::vector<std::string> sound_report;
  // Whether the engine took the sequencer's start: a report says "started"
  // only after the engine has.
  bool sequencer_started = false;
};
RenderResult render(const Options& options);

// render, then on `out` the Sound's report, each channel's peak and RMS
// and the WAV file written; false when a step failed, a channel is not
// finite, one is silent under `require_sound`, or one's peak reaches -0.5
// dBFS under `require_headroom`.
bool run(const Options& options, std::ostream& out);

}  // namespace engine_render
