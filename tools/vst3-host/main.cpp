// trelk-vst3-host: loads a VST3 module as a host does and describes it
// (info), runs one instance through its whole life (run), renders notes
// (render) or serves the module's control socket in real time (serve).

#include <cstring>
#include <iostream>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/platform.h"
#include "tools/vst3-host/host_commands.h"

namespace {

// Printed to standard error whenever the arguments do not parse, always together with exit status
// 2. The limits the parsers keep are not all spelled out here: serve takes at most 86400 seconds
// and render at most 3600.
constexpr std::string_view kUsage =
    "usage: trelk-vst3-host info <module-or-bundle>\n"
    "       trelk-vst3-host run <module-or-bundle> [--blocks N] [--rate R] [--block-size B]\n"
    "       trelk-vst3-host render <module-or-bundle> <out.wav> [--notes \"note,start,length,velocity;...\"]\n"
    "                              [--seconds S] [--rate R] [--block-size B]\n"
    "                              [--param \"<name>=<plain value>\"]... [--require-sound] [--require-headroom]\n"
    "       trelk-vst3-host serve <module-or-bundle> [--seconds S] [--rate R] [--block-size B]\n"
    "  --param sets a parameter (named as info lists it) before the first block;\n"
    "  --require-sound fails the render when a channel stays silent;\n"
    "  --require-headroom fails it when a channel's peak reaches -0.5 dBFS.\n"
    "  serve processes in real time for the module's control socket and prints its\n"
    "  port and discovery file; it ends after S seconds or when standard input closes.\n"
    "  A line \"cc <controller> <value>\" on its standard input plays that MIDI\n"
    "  controller (0-127) into the next block.\n";

using vst3host::parse_number;

// --rate and --block-size, shared by run and render; false for another
// name or a value out of range.
bool rate_or_block_size(std::string_view name, std::string_view value, double& rate, std::int32_t& block_size) {
  if (name == "--rate") {
    const auto r = parse_number<double>(value);
    // Written as a negated comparison so that a NaN is refused too; it compares false with
    // everything and would slip past `*r <= 0.0`.
    if (!r || !(*r > 0.0)) return false;
    rate = *r;
    return true;
  }
  if (name == "--block-size") {
    const auto b = parse_number<std::int32_t>(value);
    if (!b || *b <= 0) return false;
    block_size = *b;
    return true;
  }
  return false;
}

// The options after the module; none when one does not parse or is out of
// range.
std::optional<vst3host::RunOptions> run_options(int argc, char** argv) {
  vst3host::RunOptions options;
  // Options come in name and value pairs after the program, the command and the module, hence the
  // start at 3 and the step of two. With `--blocks 4 --rate`, argc is 6, and at i = 5 the value is
  // missing, so nothing is returned.
  for (int i = 3; i < argc; i += 2) {
    if (i + 1 >= argc) return std::nullopt;
    const std::string_view name = argv[i];
    const std::string_view value = argv[i + 1];
    if (name == "--blocks") {
      const auto n = parse_number<int>(value);
      // Zero blocks is a valid request; only a negative count is refused.
      if (!n || *n < 0) return std::nullopt;
      options.blocks = *n;
    } else if (!rate_or_block_size(name, value, options.sample_rate, options.block_size)) {
      // Reached for an unknown name as well as for a bad rate or block size, so a misspelt option
      // stops the command instead of being ignored.
      return std::nullopt;
    }
  }
  return options;
}

std::optional<vst3host::ServeOptions> serve_options(int argc, char** argv) {
  vst3host::ServeOptions options;
  for (int i = 3; i < argc; i += 2) {
    if (i + 1 >= argc) return std::nullopt;
    const std::string_view name = argv[i];
    const std::string_view value = argv[i + 1];
    if (name == "--seconds") {
      const auto s = parse_number<double>(value);
      // Zero passes, and the upper bound is one day. The negated test catches NaN, the second
      // comparison infinity.
      if (!s || !(*s >= 0.0) || *s > 86400.0) return std::nullopt;
      options.seconds = *s;
    } else if (!rate_or_block_size(name, value, options.sample_rate, options.block_size)) {
      return std::nullopt;
    }
  }
  return options;
}

std::optional<vst3host::RenderOptions> render_options(int argc, char** argv) {
  // The output path is mandatory and sits in argv[3], before any option.
  if (argc < 4) return std::nullopt;
  vst3host::RenderOptions options;
  options.output = argv[3];
  // Played when no --notes is given: three notes of half a second, one after the other, the last
  // ending at 1.5 s. A --notes option replaces this list and does not add to it.
  options.notes = {{60, 0.0, 0.5, 0.8}, {64, 0.5, 0.5, 0.8}, {67, 1.0, 0.5, 0.8}};
  // Unlike the other two parsers this one steps by one, because the --require flags stand alone.
  // An option with a value moves i on by itself below.
  for (int i = 4; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (name == "--require-sound") {
      options.require_sound = true;
      continue;
    }
    if (name == "--require-headroom") {
      options.require_headroom = true;
      continue;
    }
    if (++i >= argc) return std::nullopt;
    const std::string_view value = argv[i];
    if (name == "--param") {
      auto setting = vst3host::parse_param_setting(value);
      if (!setting) return std::nullopt;
      // Repeated --param options pile up in command-line order, whereas a repeated --notes or
      // --seconds keeps its last value.
      options.params.push_back(std::move(*setting));
    } else if (name == "--notes") {
      auto notes = vst3host::parse_render_notes(value);
      if (!notes) return std::nullopt;
      options.notes = std::move(*notes);
    } else if (name == "--seconds") {
      const auto s = parse_number<double>(value);
      if (!s || !(*s >= 0.0) || *s > 3600.0) return std::nullopt;
      options.seconds = *s;
    } else if (!rate_or_block_size(name, value, options.sample_rate, options.block_size)) {
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace

// Arguments are parsed in full before the module is opened, so a bad command line runs none of its
// code. The exit status is 0 for success, 1 when the module does not load or the command fails, 2
// for bad usage and 3 for a crash.
int main(int argc, char** argv) {
  // A crash inside the module must fail whoever runs us, wine included.
  platform::exit_with_code_on_crash(3);
  if (argc < 3) {
    std::cerr << kUsage;
    return 2;
  }
  const std::string_view command = argv[1];
  // At most one of these three gets a value; if all stay empty the command is info. The choice at
  // the end of main relies on that.
  std::optional<vst3host::RunOptions> options;
  std::optional<vst3host::RenderOptions> render;
  std::optional<vst3host::ServeOptions> serve;
  if (command == "serve") {
    serve = serve_options(argc, argv);
    if (!serve) {
      std::cerr << kUsage;
      return 2;
    }
  } else if (command == "render") {
    render = render_options(argc, argv);
    if (!render) {
      std::cerr << kUsage;
      return 2;
    }
  } else if (command == "run") {
    options = run_options(argc, argv);
    if (!options) {
      std::cerr << kUsage;
      return 2;
    }
  } else if (command != "info" || argc != 3) {
    // info takes no options, so `info a.vst3 x`, with argc 4, is refused just as an unknown
    // command is.
    std::cerr << kUsage;
    return 2;
  }
  auto module = vst3host::Module::open(platform::path_from_utf8(argv[2]));
  if (!module) {
    std::cerr << module.error() << '\n';
    return 1;
  }
  const bool ok =
      serve     ? vst3host::serve_instance(*module, *serve, std::cout)
      : render  ? vst3host::render_instance(*module, *render, std::cout)
      : options ? vst3host::run_instance(*module, *options, std::cout) : vst3host::print_info(*module, std::cout);
  return ok ? 0 : 1;
}
