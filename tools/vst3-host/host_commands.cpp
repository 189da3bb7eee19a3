/*
 * Drives a VST3 module the way a host would, to print its classes and parameters, check one
 * instance step by step, serve it in real time or render notes to a WAV file. Each command takes
 * the factory from the module, creates one audio instance and walks it through initialize, set-up,
 * activation and processing, then back down in reverse order. Steps writes a line per call and
 * remembers failures, and a failed step mostly does not stop the command, so the later calls are
 * still tried. StereoBlocks owns the buffers and the transport, and the parameter changes and
 * events given to it are refilled between blocks. Interface calls go through ops() with the object
 * pointer as first argument.
 */
#include "tools/vst3-host/host_commands.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <charconv>
#include <fstream>
#include <iostream>
#include <cmath>
#include <expected>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <span>
#include <string_view>
#include <type_traits>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "common/text.h"
#include "host/user_dirs.h"
#include "host/vrel_discovery.h"
#include "platform/platform.h"
#include "tools/vst3-host/host_objects.h"
#include "tools/vst3-host/wav_file.h"

namespace vst3host {

// Reads a fixed-size UTF-16 field up to its first NUL, or all `units` when the field is full and
// has no terminator, so it never reads past the end.
std::string text_of(const char16_t* field, std::size_t units) {
  const char16_t* end = std::find(field, field + units, u'\0');
  return common::utf16_to_utf8(std::u16string_view(field, static_cast<std::size_t>(end - field)));
}

namespace {

// N is deduced from the array, so the bound on the search is the field's real size; a plain
// pointer does not match this template. A field with no NUL gives all N characters.
template <std::size_t N>
std::string text8(const char (&field)[N]) {
  return std::string(field, std::find(field, field + N, '\0'));
}

// The UTF-16 twin of text8: takes the bound from the array type and leaves the search and the
// conversion to text_of.
template <std::size_t N>
std::string text16(const char16_t (&field)[N]) {
  return text_of(field, N);
}

// The id's four words, as hosts and the SDK's tools show a class id: read
// in the platform's layout, so one class shows the same text everywhere.
std::string hex_id(const std::uint8_t (&id)[16]) {
  const auto w = vst::tuid_words(id);
  return fmt::format("{:08X}-{:08X}-{:08X}-{:08X}", w[0], w[1], w[2], w[3]);
}

// -inf for 0.
double decibels(double amplitude) { return 20.0 * std::log10(amplitude); }

// The cast to unsigned makes a negative result print as its 32-bit pattern: -1 shows as
// 0xffffffff, not -0x1.
std::string code(vst::tresult r) { return fmt::format("{:#x}", static_cast<std::uint32_t>(r)); }

// The steps of a command, each reported as it happens.
class Steps {
 public:
  // Keeps a reference to the stream, so the stream must outlive this object.
  explicit Steps(std::ostream& out) : out_(out) {}

  // Writes "ok" or "FAIL" with the detail in brackets, if there is one, and hands `ok` back so
  // that the caller can decide whether to go on. Nothing stops here by itself.
  bool check(std::string_view what, bool ok, std::string_view detail = {}) {
    out_ << (ok ? "ok    " : "FAIL  ") << what;
    if (!detail.empty()) out_ << " (" << detail << ")";
    out_ << '\n';
    // One failure sticks: later successes do not clear it, so ok() speaks for the whole command.
    failed_ = failed_ || !ok;
    return ok;
  }
  // Only kResultOk passes. Any other result fails the step and shows its code, as in "FAIL
  // initialize (answered 0x1)" for a result of 1.
  bool answer(std::string_view what, vst::tresult got) {
    return check(what, got == vst::kResultOk, got == vst::kResultOk ? "" : "answered " + code(got));
  }
  bool ok() const { return !failed_; }

 private:
  std::ostream& out_;
  bool failed_ = false;
};

// One instance of a class that serves its edit controller itself.
struct Instance {
  ComponentRef component;
  ProcessorRef processor;
  ControllerRef controller;
};

// Creates the first audio module class through its IComponent and then queries that same object
// for the processor and the controller. The error string names the first step that failed. A
// plug-in whose controller is a separate class ends at the last query, since no second object is
// created here.
std::expected<Instance, std::string> create_audio_instance(const FactoryRef& factory) {
  const auto class_id = audio_class_id(factory);
  if (!class_id) return std::unexpected("the factory has no audio module class");
  Instance instance;
  // Filled by create_instance, so that the message below can give the factory's own answer when no
  // component comes back.
  vst::tresult r = vst::kResultOk;
  instance.component = create_instance<vst::IComponentVtbl>(factory, *class_id, vst::kIComponentIid, &r);
  if (!instance.component) return std::unexpected("createInstance(IComponent) answered " + code(r));
  instance.processor = query<vst::IAudioProcessorVtbl>(instance.component.get(), vst::kIAudioProcessorIid);
  if (!instance.processor) return std::unexpected("the component serves no IAudioProcessor");
  instance.controller = query<vst::IEditControllerVtbl>(instance.component.get(), vst::kIEditControllerIid);
  if (!instance.controller) return std::unexpected("the component serves no IEditController");
  return instance;
}

// The module's factory and one audio instance of it, each step checked.
std::optional<Instance> checked_instance(const Module& module, Steps& steps) {
  // Both failures have already been reported through `steps` when nullopt is returned, so callers
  // can return without a message of their own.
  const FactoryRef factory = module.factory();
  if (!steps.check("GetPluginFactory", static_cast<bool>(factory))) return std::nullopt;
  auto created = create_audio_instance(factory);
  // The detail is a view into `created`, which outlives the call, so no copy of the error text is
  // needed.
  if (!steps.check("createInstance and the component's interfaces", created.has_value(),
                   created ? std::string_view() : std::string_view(created.error()))) {
    return std::nullopt;
  }
  // Moves the three references out to the caller instead of duplicating them.
  return std::move(*created);
}

// Prints one class, with vendor, version, subcategories and SDK version when the factory serves
// IPluginFactory2, and otherwise with the id, name and category that the first interface offers. A
// class whose info call fails is left out without a line.
void print_class(const FactoryRef& factory, std::int32_t index, std::ostream& out) {
  const Factory2Ref factory2 = query<vst::IPluginFactory2Vtbl>(factory.get(), vst::kIPluginFactory2Iid);
  if (!factory2) {
    vst::PClassInfo info{};
    if (factory.ops().get_class_info(factory.get(), index, &info) != vst::kResultOk) return;
    out << fmt::format("class {}: id {}, name \"{}\", category \"{}\"\n", index, hex_id(info.cid),
                       text8(info.name), text8(info.category));
    return;
  }
  vst::PClassInfo2 info{};
  if (factory2.ops().get_class_info2(factory2.get(), index, &info) != vst::kResultOk) return;
  out << fmt::format(
      "class {}: id {}\n  name \"{}\", vendor \"{}\", version \"{}\"\n  category \"{}\", subcategories \"{}\", "
      "cardinality {:#x}, flags {}\n  SDK \"{}\"\n",
      index, hex_id(info.cid), text8(info.name), text8(info.vendor), text8(info.version), text8(info.category),
      text8(info.sub_categories), info.cardinality, info.class_flags, text8(info.sdk_version));
}

// The first continuous parameter that is no bypass switch.
std::optional<vst::ParamID> plain_parameter(const ControllerRef& controller) {
  // Asks the controller row by row and takes the first match in its order. Rows that cannot be
  // read are skipped, and nullopt means that the caller has no parameter to move.
  const std::int32_t count = controller.ops().get_parameter_count(controller.get());
  for (std::int32_t i = 0; i < count; ++i) {
    vst::ParameterInfo info{};
    if (controller.ops().get_parameter_info(controller.get(), i, &info) != vst::kResultOk) continue;
    // A step count of 0 marks a continuous parameter in VST3; a switch has 1 and a list has more.
    // The bypass flag is tested too, because moving a bypass could take the processing out of the
    // test.
    if (info.step_count == 0 && (info.flags & vst::kIsBypass) == 0) return info.id;
  }
  return std::nullopt;
}

// One stereo 32-bit output bus on a transport playing at 120 bpm in 4/4
// from the start, and the process data that hands both, with the given
// parameter changes and events, to the processor block after block.
class StereoBlocks {
 public:
  // Both channels are sized to the block size once, so process() allocates nothing here and may
  // not be asked for more frames than that.
  StereoBlocks(double sample_rate, std::int32_t block_size, vst::IParameterChanges* changes,
               vst::IEventList* events)
      : left_(static_cast<std::size_t>(block_size)), right_(static_cast<std::size_t>(block_size)) {
    // These flags tell the processor that the transport runs and that the tempo and the musical
    // position can be read from the context.
    context_.state = vst::kPlaying | vst::kTempoValid | vst::kProjectTimeMusicValid;
    context_.sample_rate = sample_rate;
    context_.tempo = 120.0;
    context_.time_sig_numerator = 4;
    context_.time_sig_denominator = 4;
    data_.symbolic_sample_size = vst::kSample32;
    data_.num_outputs = 1;
    data_.outputs = &output_;
    // The two lists are borrowed, not owned: they must outlive this object, and callers change
    // their contents between calls to process().
    data_.input_parameter_changes = changes;
    data_.input_events = events;
    data_.process_context = &context_;
  }
  // data_ and output_ hold pointers into this object, so a copy would go on pointing at the
  // buffers of the original.
  StereoBlocks(const StereoBlocks&) = delete;
  StereoBlocks& operator=(const StereoBlocks&) = delete;

  // Processes the next `length` frames (at most the block size) and moves
  // the transport on; true when the processor answered kResultOk.
  bool process(const ProcessorRef& processor, std::int32_t length) {
    // The length may be shorter than the block, as for the last block of a render; only the first
    // `length` frames of left() and right() are then new.
    data_.num_samples = length;
    const bool ok = processor.ops().process(processor.get(), &data_) == vst::kResultOk;
    // The transport moves on after the call, so the processor sees the position of the block's
    // first frame. It also moves on when the processor answered an error, which keeps the time
    // line steady.
    context_.project_time_samples += length;
    // Musical time counts quarter notes: 480 frames at 48000 Hz are 0.01 s, and at 120 bpm that
    // adds 0.01 * 120 / 60 = 0.02.
    context_.project_time_music += static_cast<double>(length) / context_.sample_rate * context_.tempo / 60.0;
    return ok;
  }
  const std::vector<float>& left() const { return left_; }
  const std::vector<float>& right() const { return right_; }

 private:
  // The declaration order matters from here on: members are initialized in this order, so the
  // vectors must exist before channels_ takes their data pointers, and channels_ before output_
  // points at it.
  std::vector<float> left_;
  std::vector<float> right_;
  void* channels_[2] = {left_.data(), right_.data()};
  vst::AudioBusBuffers output_{2, 0, channels_};
  vst::ProcessContext context_{};
  vst::ProcessData data_{};
};

// Starts at the neutral values, so each block can only turn a flag to false or raise the peak.
struct BlockReport {
  bool all_ok = true;
  bool finite = true;
  float peak = 0.0f;
};

// Stereo 32-bit blocks at 120 bpm; the first carries a parameter change
// and a note.
BlockReport process_blocks(const ProcessorRef& processor, const RunOptions& options,
                           std::optional<std::pair<vst::ParamID, double>> change) {
  ParameterChanges changes;
  EventList events;
  StereoBlocks blocks(options.sample_rate, options.block_size, changes.get(), events.get());

  BlockReport report;
  for (int b = 0; b < options.blocks; ++b) {
    // Both lists are emptied before every block; otherwise the note and the parameter point of the
    // first block would be sent again with each later one.
    changes.clear();
    events.events().clear();
    if (b == 0) {
      // One point at sample offset 0, so the new value holds from the first frame of the first
      // block.
      if (change) changes.queue(change->first).points().push_back({0, change->second});
      vst::Event note{};
      note.type = vst::kNoteOnEvent;
      // Middle C on channel 0 with velocity 0.8; the -1 says that the note carries no id of its
      // own. No note-off follows, so the note is held through all the blocks.
      note.note_on = {0, 60, 0.0f, 0.8f, 0, -1};
      events.events().push_back(note);
    }
    // The call stands on the left of && so that it still runs after an earlier block has failed;
    // the other way round, the first failure would stop the processing.
    report.all_ok = blocks.process(processor, options.block_size) && report.all_ok;
    for (const auto* channel : {&blocks.left(), &blocks.right()}) {
      for (float v : *channel) {
        report.finite = report.finite && std::isfinite(v);
        // A NaN does not reach the peak, because std::max keeps its first argument when the
        // comparison is false. The `finite` flag is what reports it.
        report.peak = std::max(report.peak, std::abs(v));
      }
    }
  }
  return report;
}

// Checks the shape of an instrument: a stereo output, no audio input and at least one event input.
// It also sets the arrangement and activates the buses, so it has to run before setupProcessing
// and setActive, as its callers do.
void check_buses(const Instance& instance, Steps& steps) {
  const ComponentRef& c = instance.component;
  vst::BusInfo bus{};
  // The && chain asks for the bus info only when there is an output bus, and looks at the channel
  // count only when that info was delivered.
  const bool output = c.ops().get_bus_count(c.get(), vst::kAudio, vst::kOutput) >= 1 &&
                      c.ops().get_bus_info(c.get(), vst::kAudio, vst::kOutput, 0, &bus) == vst::kResultOk &&
                      bus.channel_count == 2;
  steps.check("a stereo audio output bus", output,
              output ? fmt::format("\"{}\"", text16(bus.name)) : std::string_view("none"));
  const std::int32_t inputs = c.ops().get_bus_count(c.get(), vst::kAudio, vst::kInput);
  const std::int32_t event_inputs = c.ops().get_bus_count(c.get(), vst::kEvent, vst::kInput);
  steps.check("bus counts", inputs == 0 && event_inputs >= 1,
              fmt::format("{} audio in, {} event in", inputs, event_inputs));
  vst::SpeakerArrangement stereo = vst::kStereo;
  steps.answer("setBusArrangements(no inputs, one stereo output)",
               instance.processor.ops().set_bus_arrangements(instance.processor.get(), nullptr, 0, &stereo, 1));
  // Starts at 0, so a plug-in that answers kResultOk without writing an arrangement does not pass
  // as stereo.
  vst::SpeakerArrangement arrangement = 0;
  const vst::tresult r =
      instance.processor.ops().get_bus_arrangement(instance.processor.get(), vst::kOutput, 0, &arrangement);
  steps.check("getBusArrangement(output 0) is stereo", r == vst::kResultOk && arrangement == vst::kStereo);
  steps.answer("activateBus(audio output 0)", c.ops().activate_bus(c.get(), vst::kAudio, vst::kOutput, 0, 1));
  steps.answer("activateBus(event input 0)", c.ops().activate_bus(c.get(), vst::kEvent, vst::kInput, 0, 1));
}

// Saves the state, loads it back and saves it again; the two saves must match byte for byte. If
// the first getState fails there is nothing to compare, so the rest is skipped.
void check_state_round_trip(const ComponentRef& component, Steps& steps) {
  MemoryStream saved;
  if (!steps.answer("getState", component.ops().get_state(component.get(), saved.get()))) return;
  // The plug-in reads from a second stream, while `saved` stays as the reference for the
  // comparison below.
  MemoryStream restore(saved.bytes());
  steps.answer(fmt::format("setState with the {} saved bytes", saved.bytes().size()),
               component.ops().set_state(component.get(), restore.get()));
  MemoryStream again;
  const vst::tresult r = component.ops().get_state(component.get(), again.get());
  steps.check("getState after setState gives the same bytes", r == vst::kResultOk && again.bytes() == saved.bytes(),
              fmt::format("{} bytes", again.bytes().size()));
}

}  // namespace

// Returns the id of the first class whose category is the audio module one, so in a module with
// several such classes the others are never instantiated. Classes whose info cannot be read are
// passed over.
std::optional<vst::Tuid> audio_class_id(const FactoryRef& factory) {
  const std::int32_t count = factory.ops().count_classes(factory.get());
  for (std::int32_t i = 0; i < count; ++i) {
    vst::PClassInfo info{};
    if (factory.ops().get_class_info(factory.get(), i, &info) != vst::kResultOk) continue;
    if (text8(info.category) != kAudioModuleClass) continue;
    vst::Tuid id{};
    std::copy(std::begin(info.cid), std::end(info.cid), id.begin());
    return id;
  }
  return std::nullopt;
}

// Prints the factory and its classes, then creates an instance to list the parameters. It returns
// false when there is no factory, factory info or instance, or when a parameter's info cannot be
// read; what was printed before that stays in the output.
bool print_info(const Module& module, std::ostream& out) {
  const FactoryRef factory = module.factory();
  if (!factory) {
    out << "GetPluginFactory gave no factory\n";
    return false;
  }
  out << "module " << platform::path_to_utf8(module.file()) << '\n';
  vst::PFactoryInfo info{};
  const vst::tresult r = factory.ops().get_factory_info(factory.get(), &info);
  if (r != vst::kResultOk) {
    out << "getFactoryInfo answered " << code(r) << '\n';
    return false;
  }
  out << fmt::format("factory vendor \"{}\", url \"{}\", e-mail \"{}\", flags {}\n", text8(info.vendor),
                     text8(info.url), text8(info.email), info.flags);
  const std::int32_t classes = factory.ops().count_classes(factory.get());
  out << "classes " << classes << '\n';
  for (std::int32_t i = 0; i < classes; ++i) print_class(factory, i, out);

  auto instance = create_audio_instance(factory);
  if (!instance) {
    out << instance.error() << '\n';
    return false;
  }
  const ControllerRef& controller = instance->controller;
  HostApplication app;
  instance->component.ops().initialize(instance->component.get(), app.get());
  // The parameters are read between initialize and terminate, the span in which a VST3 component
  // may be used.
  const std::int32_t count = controller.ops().get_parameter_count(controller.get());
  out << "parameters " << count << '\n'
      << fmt::format("  {:>5}  {:<40}  {:<9}  {}\n", "id", "title", "units", "default");
  bool ok = true;
  for (std::int32_t i = 0; i < count; ++i) {
    vst::ParameterInfo p{};
    if (controller.ops().get_parameter_info(controller.get(), i, &p) != vst::kResultOk) {
      out << "  getParameterInfo(" << i << ") failed\n";
      // One unreadable parameter makes the result false, but the loop goes on and the remaining
      // rows are still listed.
      ok = false;
      continue;
    }
    // Zeroed for each parameter, so a plug-in that writes no text gives an empty default column
    // and not the text of the row before.
    char16_t text[128] = {};
    controller.ops().get_param_string_by_value(controller.get(), p.id, p.default_normalized_value, text);
    out << fmt::format("  {:>5}  {:<40}  {:<9}  {}\n", p.id, text16(p.title), text16(p.units), text16(text));
  }
  instance->component.ops().terminate(instance->component.get());
  return ok;
}

// Puts one instance through its whole life and reports each call. Only a missing factory or
// instance ends it early; after any other failure the later steps still run, and the result is
// false at the end.
bool run_instance(const Module& module, const RunOptions& options, std::ostream& out) {
  Steps steps(out);
  // The host objects live outside the inner block, so they outlast the instance that is given
  // pointers to them, and their reference counts can be read once it is gone.
  HostApplication app;
  ComponentHandler handler;
  {
    auto created = checked_instance(module, steps);
    if (!created) return false;
    Instance& instance = *created;
    const ComponentRef& component = instance.component;
    const ProcessorRef& processor = instance.processor;
    const ControllerRef& controller = instance.controller;

    steps.answer("initialize", component.ops().initialize(component.get(), app.get()));
    steps.answer("setComponentHandler", controller.ops().set_component_handler(controller.get(), handler.get()));
    check_buses(instance, steps);
    steps.answer("canProcessSampleSize(32-bit)",
                 processor.ops().can_process_sample_size(processor.get(), vst::kSample32));
    // options.block_size is announced here as the largest block, and process_blocks then sends
    // blocks of exactly that size.
    vst::ProcessSetup setup{0, vst::kSample32, options.block_size, options.sample_rate};
    steps.answer(fmt::format("setupProcessing({} Hz, {} frames)", options.sample_rate, options.block_size),
                 processor.ops().setup_processing(processor.get(), &setup));
    steps.answer("setActive(true)", component.ops().set_active(component.get(), 1));
    steps.answer("setProcessing(true)", processor.ops().set_processing(processor.get(), 1));

    std::optional<std::pair<vst::ParamID, double>> change;
    if (const auto id = plain_parameter(controller)) {
      const double before = controller.ops().get_param_normalized(controller.get(), *id);
      // Sends a value clearly away from the current one, so that a change can be seen: 0.2 gives
      // 0.75 and 0.9 gives 0.25. For values from 0 to 1 the distance is at least 0.25.
      change = {{*id, before < 0.5 ? 0.75 : 0.25}};
    }
    const BlockReport blocks = process_blocks(processor, options, change);
    steps.check(fmt::format("process {} blocks", options.blocks), blocks.all_ok && blocks.finite,
                fmt::format("peak {:.4f}{}", blocks.peak, blocks.finite ? "" : ", samples not finite"));
    if (change) {
      // Shown for information only: the value after the blocks is not compared with the one sent,
      // so it cannot fail the run.
      out << fmt::format("      parameter {} after the blocks: {:.6f} (sent {:.6f})\n", change->first,
                         controller.ops().get_param_normalized(controller.get(), change->first), change->second);
    }
    steps.answer("setProcessing(false)", processor.ops().set_processing(processor.get(), 0));

    check_state_round_trip(component, steps);
    steps.answer("setActive(false)", component.ops().set_active(component.get(), 0));
    steps.answer("terminate", component.ops().terminate(component.get()));
  }
  // `created` went out of scope with the block above, so any count left here is a reference that
  // was taken and not given back.
  steps.check("the plug-in gave back every host reference", app.refs_held() == 0 && handler.refs_held() == 0,
              fmt::format("{} on the host application, {} on the handler", app.refs_held(), handler.refs_held()));
  out << (steps.ok() ? "run ok\n" : "run FAILED\n");
  return steps.ok();
}

// Keeps an instance processing in real time, so that clients can reach it through its control
// socket, until the time is up or standard input ends. The export is looked up before anything is
// created, so a module without it fails at once.
bool serve_instance(const Module& module, const ServeOptions& options, std::ostream& out) {
  Steps steps(out);
  HostApplication app;
  ComponentHandler handler;
  using Port = std::uint32_t (*)();
  const auto port_export = reinterpret_cast<Port>(module.symbol("trelk_plugin_vrel_port"));
  if (!steps.check("the module exports trelk_plugin_vrel_port", port_export != nullptr)) return false;
  {
    auto created = checked_instance(module, steps);
    if (!created) return false;
    Instance& instance = *created;
    const ComponentRef& component = instance.component;
    const ProcessorRef& processor = instance.processor;
    steps.answer("initialize", component.ops().initialize(component.get(), app.get()));
    steps.answer("setComponentHandler",
                 instance.controller.ops().set_component_handler(instance.controller.get(), handler.get()));
    vst::ProcessSetup setup{0, vst::kSample32, options.block_size, options.sample_rate};
    steps.answer("setupProcessing", processor.ops().setup_processing(processor.get(), &setup));
    steps.answer("setActive(true)", component.ops().set_active(component.get(), 1));
    steps.answer("setProcessing(true)", processor.ops().set_processing(processor.get(), 1));

    // Asked for only after the instance is initialized and processing. A port of 0 counts as no
    // socket: the real-time loop is then skipped, but the instance is still shut down in order.
    const std::uint32_t port = port_export();
    if (steps.check("the control socket runs", port != 0)) {
      out << "port " << port << '\n';
      // The module runs in this process, so the file carries our id.
      if (const auto folder = host::log_dir()) {
        const auto path = *folder / host::discovery_file_name(platform::current_process_id(),
                                                               static_cast<std::uint16_t>(port));
        out << "discovery " << platform::path_to_utf8(path) << '\n';
      }
      // Without the flush, a program reading this output through a pipe might not see the port
      // until the loop has ended.
      out.flush();

      // Standard input: "cc <controller> <value>" lines play a MIDI
      // controller into the next block, as a controller surface would (MIDI
      // learn needs one); anything else is read and ignored.
      struct Input {
        std::atomic<bool> closed{false};
        std::mutex lock;
        std::vector<vst::Event> controllers;
      };
      // Shared ownership, because the reader thread is detached and may still wait for a line
      // after this function has returned; its own copy of the pointer keeps the lock and the list
      // alive.
      const auto input = std::make_shared<Input>();
      std::thread reader([input] {
        std::string line;
        while (std::getline(std::cin, line)) {
          std::istringstream words(line);
          std::string word;
          int controller = -1;
          int value = -1;
          // Takes "cc 74 100" as controller 74 with value 100. "cc 74" and "cc 128 5" are ignored,
          // the first for its missing value and the second because MIDI data ends at 127.
          if (!(words >> word >> controller >> value) || word != "cc" || controller < 0 || controller > 127 ||
              value < 0 || value > 127) {
            continue;
          }
          vst::Event event{};
          event.type = vst::kLegacyMIDICCOutEvent;
          event.midi_cc_out = {static_cast<std::uint8_t>(controller), 0, static_cast<std::int8_t>(value), 0};
          // Held only for the push, as parsing happens before it, so the processing loop waits
          // very little for this thread.
          const std::lock_guard held(input->lock);
          input->controllers.push_back(event);
        }
        // The end of standard input also ends the session: the loop below tests this flag before
        // each block, whatever time is left.
        input->closed = true;
      });
      // A blocked getline cannot be interrupted, so joining the thread would hold up the return
      // until the next line or the end of input.
      reader.detach();

      ParameterChanges changes;
      EventList events;
      StereoBlocks blocks(options.sample_rate, options.block_size, changes.get(), events.get());
      // The time one block lasts: 480 frames at 48000 Hz give 10 ms.
      const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(static_cast<double>(options.block_size) / options.sample_rate));
      const auto start = std::chrono::steady_clock::now();
      const auto end = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(options.seconds));
      auto next = start;
      bool all_ok = true;
      while (!input->closed && std::chrono::steady_clock::now() < end) {
        {
          const std::lock_guard held(input->lock);
          // Takes over everything that arrived since the last block. The swap hands the events of
          // the previous block to the input list, which is why that list is cleared next, still
          // under the lock. The lock is released before process(), so the reader is not held up by
          // the plug-in.
          events.events().swap(input->controllers);
          input->controllers.clear();
        }
        all_ok = blocks.process(processor, options.block_size) && all_ok;
        // The deadline is counted from the start and not from now, so sleep errors do not add up.
        // After a late block the sleep returns at once, and the loop catches up.
        next += period;
        std::this_thread::sleep_until(next);
      }
      steps.check("process in real time", all_ok);
    }
    steps.answer("setProcessing(false)", processor.ops().set_processing(processor.get(), 0));
    steps.answer("setActive(false)", component.ops().set_active(component.get(), 0));
    steps.answer("terminate", component.ops().terminate(component.get()));
  }
  out << (steps.ok() ? "serve ok\n" : "serve FAILED\n");
  return steps.ok();
}

// Reads notes written as "note,start,length,velocity" and separated by semicolons:
// "60,0,0.5,0.8;64,0.5,0.5,1" gives two notes, the second starting at 0.5 s. One bad entry refuses
// the whole text. Empty entries are skipped, so a final semicolon is fine and an empty text gives
// an empty list, not nullopt.
std::optional<std::vector<RenderNote>> parse_render_notes(std::string_view text) {
  std::vector<RenderNote> notes;
  // Parses to the type of the field it is given, so one lambda serves both the note number and the
  // times. The field keeps its value when parsing fails.
  const auto number = [](std::string_view field, auto& value) {
    const auto parsed = parse_number<std::remove_reference_t<decltype(value)>>(field);
    if (parsed) value = *parsed;
    return parsed.has_value();
  };
  while (!text.empty()) {
    // find gives npos for the last entry; min turns that into the text's size, and the min two
    // lines down keeps remove_prefix within the text.
    const std::size_t end = std::min(text.find(';'), text.size());
    std::string_view entry = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (entry.empty()) continue;
    std::array<std::string_view, 4> fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const std::size_t comma = std::min(entry.find(','), entry.size());
      fields[i] = entry.substr(0, comma);
      // The first three fields must each end in a comma, so "60,0,1" is refused at its third
      // field. Only the fourth may run to the end of the entry.
      if (i + 1 < fields.size() && comma == entry.size()) return std::nullopt;
      entry.remove_prefix(std::min(comma + 1, entry.size()));
    }
    RenderNote note;
    // Text left after a fourth comma makes `entry` non-empty and refuses the note. The comparisons
    // are written as !(x >= 0.0) because a NaN fails every comparison and is refused that way,
    // where x < 0.0 would let it through.
    if (!entry.empty() || !number(fields[0], note.note) || !number(fields[1], note.start) ||
        !number(fields[2], note.length) || !number(fields[3], note.velocity) || note.note < 0 || note.note > 127 ||
        !(note.start >= 0.0) || !(note.length >= 0.0) || !(note.velocity >= 0.0 && note.velocity <= 1.0)) {
      return std::nullopt;
    }
    notes.push_back(note);
  }
  return notes;
}

// Splits at the last '=', so a parameter title may contain one itself: "a=b=0.5" sets "a=b" to
// 0.5. An empty name, or a value that is not a finite number, gives nullopt.
std::optional<ParamSetting> parse_param_setting(std::string_view text) {
  const std::size_t equals = text.rfind('=');
  if (equals == std::string_view::npos || equals == 0) return std::nullopt;
  const auto value = parse_number<double>(text.substr(equals + 1));
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return ParamSetting{std::string(text.substr(0, equals)), *value};
}

// Turns settings in plain units into normalized values, finding each parameter by its exact title
// or its decimal id; the first match in the controller's order wins. The changes come back in the
// order of the settings, which render_samples relies on when it prints them side by side. The
// first unknown name or value out of range ends it with an error.
std::expected<std::vector<ParamChange>, std::string> resolve_param_settings(const ControllerRef& controller,
                                                                            const std::vector<ParamSetting>& settings) {
  std::vector<vst::ParameterInfo> rows;
  const std::int32_t count = controller.ops().get_parameter_count(controller.get());
  for (std::int32_t i = 0; i < count; ++i) {
    vst::ParameterInfo info{};
    if (controller.ops().get_parameter_info(controller.get(), i, &info) == vst::kResultOk) rows.push_back(info);
  }
  std::vector<ParamChange> changes;
  for (const ParamSetting& setting : settings) {
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const vst::ParameterInfo& info) {
      return text16(info.title) == setting.name || std::to_string(info.id) == setting.name;
    });
    if (row == rows.end()) {
      return std::unexpected(fmt::format("no parameter \"{}\" (trelk-vst3-host info lists them)", setting.name));
    }
    const auto to_plain = [&](double normalized) {
      return controller.ops().normalized_param_to_plain(controller.get(), row->id, normalized);
    };
    // The ends are sorted because a plug-in may map 0 to the larger plain value.
    const double low = std::min(to_plain(0.0), to_plain(1.0));
    const double high = std::max(to_plain(0.0), to_plain(1.0));
    const double normalized = controller.ops().plain_param_to_normalized(controller.get(), row->id, setting.value);
    // The plain value is tested as well as the normalized one: with a range of 20 to 20000, a
    // request for 25000 is refused even if the plug-in's conversion clamps it to 1.0. The negated
    // form also refuses a NaN from the plug-in.
    if (!(setting.value >= low && setting.value <= high) || !(normalized >= 0.0 && normalized <= 1.0)) {
      return std::unexpected(fmt::format("\"{}\" = {} lies outside its range {} to {}", setting.name, setting.value,
                                         low, high));
    }
    changes.push_back({row->id, normalized});
  }
  return changes;
}

// Measures peak and RMS of each channel, even indices being left and odd ones right. For {0.5, 0,
// -0.5, 0} the left squares add up to 0.5 over 2 frames, so peak and RMS are both 0.5, and the
// right channel stays at 0.
std::array<ChannelFigures, 2> channel_figures(std::span<const float> interleaved) {
  std::array<ChannelFigures, 2> figures;
  std::array<double, 2> squares{};
  for (std::size_t i = 0; i < interleaved.size(); ++i) {
    const float v = interleaved[i];
    ChannelFigures& channel = figures[i % 2];
    if (!std::isfinite(v)) {
      // A sample that is not finite only sets the flag: adding it in would turn the whole RMS into
      // NaN or infinity. It still counts as a frame below.
      channel.finite = false;
      continue;
    }
    channel.peak = std::max(channel.peak, std::abs(v));
    squares[i % 2] += static_cast<double>(v) * static_cast<double>(v);
  }
  const std::size_t frames = interleaved.size() / 2;
  for (std::size_t c = 0; c < 2; ++c) {
    figures[c].rms = frames == 0 ? 0.0 : std::sqrt(squares[c] / static_cast<double>(frames));
  }
  return figures;
}

// Renders the notes offline and returns the samples with their figures. It returns nullopt if any
// step failed, even when all frames were processed, so a caller that gets samples knows that each
// check passed.
std::optional<Rendered> render_samples(const Module& module, const RenderOptions& options, std::ostream& out) {
  Steps steps(out);
  HostApplication app;
  Rendered rendered;
  {
    const FactoryRef factory = module.factory();
    if (!steps.check("GetPluginFactory", static_cast<bool>(factory))) return std::nullopt;
    auto created = create_audio_instance(factory);
    if (!steps.check("createInstance", created.has_value(), created ? std::string_view() : created.error())) {
      return std::nullopt;
    }
    Instance& instance = *created;
    const ComponentRef& component = instance.component;
    const ProcessorRef& processor = instance.processor;
    steps.answer("initialize", component.ops().initialize(component.get(), app.get()));
    // A refused setting stops the render before anything is processed.
    const auto params = resolve_param_settings(instance.controller, options.params);
    // With no settings given, no line is reported. A failed resolve always enters the check and
    // returns, so `params` can be dereferenced from here on.
    if ((!options.params.empty() || !params) &&
        !steps.check(fmt::format("{} parameter settings", options.params.size()), params.has_value(),
                     params ? std::string_view() : std::string_view(params.error()))) {
      // initialize has already run, so the component is terminated before leaving; it was never
      // activated, so there is nothing else to undo.
      component.ops().terminate(component.get());
      return std::nullopt;
    }
    for (std::size_t i = 0; i < params->size(); ++i) {
      out << fmt::format("      \"{}\" = {}: parameter {}, normalized {:.6f}\n", options.params[i].name,
                         options.params[i].value, (*params)[i].id, (*params)[i].normalized);
    }
    check_buses(instance, steps);
    vst::ProcessSetup setup{0, vst::kSample32, options.block_size, options.sample_rate};
    steps.answer("setupProcessing", processor.ops().setup_processing(processor.get(), &setup));
    steps.answer("setActive(true)", component.ops().set_active(component.get(), 1));
    steps.answer("setProcessing(true)", processor.ops().set_processing(processor.get(), 1));

    // Each note's on and off as sample times, in time order.
    struct Timed {
      std::int64_t at;
      bool on;
      const RenderNote* note;
    };
    std::vector<Timed> timeline;
    for (const RenderNote& n : options.notes) {
      // Both ends are rounded to whole frames: a note at 0.5 s lasting 0.25 s at 48000 Hz goes on
      // at 24000 and off at 36000. The pointer into options.notes stays good, as the options are
      // not changed during the render.
      timeline.push_back({std::llround(n.start * options.sample_rate), true, &n});
      timeline.push_back({std::llround((n.start + n.length) * options.sample_rate), false, &n});
    }
    // Stable, so that a note of length zero keeps its on before its off, in the order they were
    // added.
    std::stable_sort(timeline.begin(), timeline.end(), [](const Timed& a, const Timed& b) { return a.at < b.at; });

    const auto total = static_cast<std::int64_t>(std::llround(options.seconds * options.sample_rate));
    EventList events;
    ParameterChanges changes;
    StereoBlocks blocks(options.sample_rate, options.block_size, changes.get(), events.get());
    bool all_ok = true;
    std::size_t next = 0;
    std::vector<float>& interleaved = rendered.interleaved;
    // The max keeps a negative total from becoming a huge unsigned size.
    interleaved.reserve(static_cast<std::size_t>(std::max<std::int64_t>(total, 0)) * 2);
    for (std::int64_t start = 0; start < total; start += options.block_size) {
      // The last block is cut to what is left: 1000 frames in blocks of 512 are processed as 512
      // and 488.
      const std::int64_t length = std::min<std::int64_t>(options.block_size, total - start);
      // As a host applies its settings: one point at the first block's start.
      changes.clear();
      if (start == 0) {
        for (const ParamChange& change : *params) changes.queue(change.id).points().push_back({0, change.normalized});
      }
      events.events().clear();
      // `next` runs on across the blocks, so each event is sent once. An event exactly at the end
      // of a block belongs to the next one, at offset 0, and events at or after the total are not
      // sent.
      for (; next < timeline.size() && timeline[next].at < start + length; ++next) {
        const Timed& t = timeline[next];
        vst::Event e{};
        // Offsets count from the block's start: an event at frame 600 in the block that starts at
        // 512 gets 88.
        e.sample_offset = static_cast<std::int32_t>(std::max<std::int64_t>(t.at - start, 0));
        const auto pitch = static_cast<std::int16_t>(t.note->note);
        if (t.on) {
          e.type = vst::kNoteOnEvent;
          e.note_on = {0, pitch, 0.0f, static_cast<float>(t.note->velocity), 0, -1};
        } else {
          e.type = vst::kNoteOffEvent;
          e.note_off = {0, pitch, 0.0f, -1, 0.0f};
        }
        events.events().push_back(e);
      }
      all_ok = blocks.process(processor, static_cast<std::int32_t>(length)) && all_ok;
      // Copies only `length` frames, since after a short last block the rest of the buffers still
      // belongs to earlier audio.
      for (std::size_t i = 0; i < static_cast<std::size_t>(length); ++i) {
        interleaved.push_back(blocks.left()[i]);
        interleaved.push_back(blocks.right()[i]);
      }
    }
    steps.check(fmt::format("process {} frames with {} notes", total, options.notes.size()), all_ok);
    const ControllerRef& controller = instance.controller;
    for (const ParamChange& change : *params) {
      // Compared only after processing, because the changes travel with the first block; before
      // that the controller would still show the old values. The small tolerance allows for
      // rounding inside the plug-in.
      const double held = controller.ops().get_param_normalized(controller.get(), change.id);
      steps.check(fmt::format("the plug-in took parameter {}", change.id), std::abs(held - change.normalized) < 1e-9,
                  fmt::format("holds {:.6f}", held));
    }
    steps.answer("setProcessing(false)", processor.ops().set_processing(processor.get(), 0));
    steps.answer("setActive(false)", component.ops().set_active(component.get(), 0));
    steps.answer("terminate", component.ops().terminate(component.get()));
  }
  rendered.channels = channel_figures(rendered.interleaved);
  if (!steps.ok()) return std::nullopt;
  return rendered;
}

// Renders, judges each channel and writes the WAV file. Silence and lack of headroom are always
// shown in the detail, but they fail the command only when the options require sound or headroom;
// samples that are not finite always fail it.
bool render_instance(const Module& module, const RenderOptions& options, std::ostream& out) {
  const std::optional<Rendered> rendered = render_samples(module, options, out);
  if (!rendered) {
    out << "render FAILED\n";
    return false;
  }
  Steps steps(out);
  constexpr std::array<const char*, 2> kNames = {"left", "right"};
  for (std::size_t c = 0; c < 2; ++c) {
    const ChannelFigures& figures = rendered->channels[c];
    const bool silent = figures.peak < kSilentPeak;
    const bool clipped = figures.peak >= kHeadroomPeak;
    const std::string detail = fmt::format(
        "peak {:.6f} ({:.1f} dBFS), RMS {:.6f} ({:.1f} dBFS){}{}{}", figures.peak, decibels(figures.peak), figures.rms,
        decibels(figures.rms), silent ? ", silent" : "", clipped ? ", at or above -0.5 dBFS" : "",
        figures.finite ? "" : ", samples not finite");
    steps.check(fmt::format("{} channel", kNames[c]),
                figures.finite && !(options.require_sound && silent) && !(options.require_headroom && clipped), detail);
  }
  // The WAV file is written even when a channel check has failed, so a rejected render can still
  // be listened to. The sample rate is rounded, as the header takes a whole number.
  const std::string bytes =
      float_stereo_wav(rendered->interleaved, static_cast<std::uint32_t>(std::llround(options.sample_rate)));
  std::ofstream file(platform::path_from_utf8(options.output), std::ios::binary);
  // If the file could not be opened, the stream is already in a failed state and write does
  // nothing, so the one test of the stream below covers opening as well.
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  steps.check(fmt::format("write {}", options.output), static_cast<bool>(file), fmt::format("{} bytes", bytes.size()));
  out << (steps.ok() ? "render ok\n" : "render FAILED\n");
  return steps.ok();
}

}  // namespace vst3host
