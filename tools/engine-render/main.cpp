// trelk-engine-render: plays notes through the engine built from the
// built-in documents or a design file and writes a WAV file (see
// engine_render.h).

#include <iostream>
#include <string_view>

#include "tools/engine-render/engine_render.h"

namespace {

// Turns a command line into one render and an exit status: the arguments become an Options value,
// which a single call renders, reports on standard output and writes as a WAV file. The text below
// is printed only when the arguments give no Options. Its adjacent literals join into one string,
// so each line needs its own "\n".
constexpr std::string_view kUsage =
    "usage: trelk-engine-render --out <file.wav> [--design <file.json>] [--features <word>] [--sound <file.json>]\n"
    "                           [--sound-command \"<name> <params JSON>\"]... [--control <name>=<value>]...\n"
    "                           [--sequencer start] [--host-clock <bpm>]\n"
    "                           [--notes \"note,start,length,velocity;...\"] [--seconds S]\n"
    "                           [--rate R] [--block-size B] [--require-sound] [--require-headroom]\n"
    "  --design builds the engine from one file instead of the built-in documents: a JSON object\n"
    "    with the members \"netlist\" and \"manual\" (the netlist and the manual model) and an\n"
    "    optional \"modules\" (the design modules), as engine/src/tests/data/designs/ holds them;\n"
    "  --features takes a number (decimal or 0x hex) or switch names joined by ','\n"
    "    (\"shipped\" is the module's own word: shipped,sources,core);\n"
    "  --sound opens a Sound file as the editor's \"preset.load\" does, then each --sound-command\n"
    "    runs as the editor's document command would; both need \"sound\" in --features\n"
    "    and come before the controls;\n"
    "  --control sets a control through the engine's \"panel.set\" before the first block;\n"
    "  --sequencer start starts the design's sequencer after the controls;\n"
    "  --host-clock runs a host clock at that tempo, playing from beat 0 at the first frame;\n"
    "  --require-sound fails the render when a channel stays silent;\n"
    "  --require-headroom fails it when a channel's peak reaches -0.5 dBFS.\n";

}  // namespace

int main(int argc, char** argv) {
  const auto options = engine_render::parse_options(argc, argv);
  // An empty result carries no reason, so a missing --out and a bad value such as "--host-clock 0"
  // both end here, before anything is rendered.
  if (!options) {
    std::cerr << kUsage;
    // Status 2 means the command line was not accepted; 1 is kept for a render that was tried and
    // failed.
    return 2;
  }
  // Dereferencing is valid only after the check above. A false result, such as a silent channel
  // under --require-sound, becomes status 1, which a script can test with "||".
  return engine_render::run(*options, std::cout) ? 0 : 1;
}
