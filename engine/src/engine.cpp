/*
 * Turns documents into a design and a design into a playable engine, reporting failures as
 * strings. Text is parsed first, the design is instantiated from the results, and construction
 * then binds its kinds, makes the model and connects the model's worker to the shared core. The
 * remaining methods pass control changes and the offline setting on to the model, its worker and
 * the wave library, or read state back from the core.
 */
#include "engine/src/engine.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "engine/src/design/design_queries.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/documents/design_modules.h"
#include "engine/src/documents/ir.h"
#include "engine/src/documents/manual_model.h"
#include "engine/src/dsp/numeric_conversions.h"
#include "engine/src/voices/wave.h"

namespace engine {

namespace {

// The design from documents already read, once the design modules read.
std::expected<EngineDesign, std::string> design_from_read(
    Ir netlist, ManualModel model, std::optional<std::string_view> modules,
    std::uint32_t build_features) {
  // Both document routes meet here, so the modules are parsed only after the IR and the model have
  // been read, and an error in those is reported first.
  auto design_modules = read_optional_design_modules(modules);
  if (!design_modules) {
    return std::unexpected("the design modules file does not parse: " +
                           design_modules.error().message);
  }
  return instantiate_design(std::move(netlist), std::move(model), std::move(*design_modules),
                            build_features);
}

}  // namespace

std::expected<EngineDesign, std::string> Engine::design_from_documents(
    std::string_view ir, std::string_view manual, std::optional<std::string_view> modules,
    std::uint32_t build_features) {
  auto netlist = read_ir(ir);
  if (!netlist) return std::unexpected("the IR is not valid JSON: " + netlist.error().message);
  auto model = read_manual_model(manual);
  if (!model) {
    return std::unexpected("the manual model is not valid JSON: " + model.error().message);
  }
  return design_from_read(std::move(*netlist), std::move(*model), modules, build_features);
}

// Takes a manual model that is already read, so only the IR and the modules can fail to parse.
std::expected<EngineDesign, std::string> Engine::design_from_model(
    std::string_view ir, ManualModel manual, std::optional<std::string_view> modules,
    std::uint32_t build_features) {
  auto netlist = read_ir(ir);
  if (!netlist) return std::unexpected("the IR is not valid JSON: " + netlist.error().message);
  return design_from_read(std::move(*netlist), std::move(manual), modules, build_features);
}

std::expected<Engine, std::string> Engine::from_design(EngineDesign design) {
  // A model whose built-in tables lack a row it binds cannot be built; the
  // engine is not made, with the model's own message.
  try {
    // A constructor cannot return an error, so a std::runtime_error thrown while building becomes
    // the error string here. Exceptions of other types still reach the caller.
    return Engine(std::move(design));
  } catch (const std::runtime_error& error) {
    return std::unexpected(std::string(error.what()));
  }
}

std::expected<Engine, std::string> Engine::from_design(EngineDesign design, double sample_rate) {
  try {
    return Engine(std::move(design), sample_rate);
  } catch (const std::runtime_error& error) {
    return std::unexpected(std::string(error.what()));
  }
}

std::expected<Engine, std::string> Engine::from_documents(
    std::string_view ir, std::string_view manual, std::optional<std::string_view> modules,
    std::uint32_t build_features) {
  auto design = design_from_documents(ir, manual, modules, build_features);
  if (!design) return std::unexpected(std::move(design.error()));
  return from_design(std::move(*design));
}

namespace {

// The design with the kinds it is played by, found here when no one
// bound it before.
EngineDesign bound_design(EngineDesign design) {
  // Works on the by-value parameter, so the kinds are bound before the design is stored and before
  // the model is made from it.
  bind_kinds(design);
  return design;
}

}  // namespace

// An empty rate makes the model without one and skips the prepare call at the end of the shared
// constructor.
Engine::Engine(EngineDesign design) : Engine(std::move(design), std::optional<double>{}) {}

Engine::Engine(EngineDesign design, double sample_rate) : Engine(std::move(design), std::optional(sample_rate)) {}

// Members initialise in the order the class declares them, not the order written here, so design_
// must be declared ahead of model_, whose initialiser uses it.
Engine::Engine(EngineDesign design, std::optional<double> host_rate)
    : design_(bound_design(std::move(design))),
      model_(make_model(model_kind_, design_, core_,
                        host_rate ? std::optional(usable_sample_rate(*host_rate)) : std::nullopt)) {
  ensure_state_param_table();
  const ModelFacts facts = design_facts(design_);
  // A design with its own sequencer rules this out, whatever else it has; otherwise a patch
  // sequencer, a station sequencer or the feature is enough.
  has_sequencer_ =
      !facts.own_sequencer &&
      (facts.patch_sequencer || facts.station_sequencer || has_feature(design_, "sequencer"));
  // The first notes may come before the first block.
  core_.set_character(&character_board_->take());
  // Must come before set_offline, which passes the flag to the worker through this pointer.
  core_.model_worker = model_->worker();
  set_offline(core_.offline);
  // Runs last, once the model and its worker are in place. It gets the rate as the host gave it,
  // while make_model got the one from usable_sample_rate.
  if (host_rate) prepare(*host_rate);
}

void Engine::set_offline(bool offline) {
  core_.offline = offline;
  // The worker and the wave library are both optional, so each is tested before the flag is passed
  // on.
  if (core_.model_worker) core_.model_worker->set_offline(offline);
  if (core_.wave_library) core_.wave_library->set_offline(offline);
}

void Engine::on_document_applied(std::string_view control_key) {
  // The effective values are refreshed before the model hears of the change, so that it does not
  // react to old ones.
  refresh_effective_values(design_, core_.kit_slots, core_.values, control_key);
  ModelContext model_context = context();
  model_->controls_changed(model_context);
}

double Engine::reference_note() const { return core_.reference_note; }

PatternReading Engine::read_pattern() const {
  // Settling comes before the read, so the pattern is taken from the state it leaves behind.
  settle_document();
  PatternReading reading;
  core_.read_pattern(design_, reading);
  return reading;
}

// With no wave library the test stops at the null pointer and the answer is false.
bool Engine::waves_wanted() const noexcept { return core_.wave_library && core_.wave_library->has_pending(); }

}  // namespace engine
