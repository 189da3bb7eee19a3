#include "engine/src/models/a440/a440.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/trig.h"

namespace engine {
namespace {

// Looked up in the document's map, which takes its own key type.
const std::string kA440Key = "a440_on";
const std::string kMainKey = "main_on";

// The trimmed value of `key` as the trimmed map holds it: a control's slot,
// else the stored value of a name no control has.
std::optional<double> held_value(const TrimmedSlots& values, std::optional<std::size_t> slot,
                                 const InstrumentDocument& document, const std::string& key) {
  if (slot) return values.held(*slot);
  const auto found = document.controls.find(key);
  if (found == document.controls.end()) return std::nullopt;
  return found->second;
}

}  // namespace

A440Layer::A440Layer(std::unique_ptr<Model> below, const TrimmedSlots& values)
    : ModelLayer(std::move(below)),
      a440_slot_(values.slot("a440_on")),
      main_slot_(values.slot("main_on")) {}

void A440Layer::render(ModelContext& context, const RenderPass& pass) {
  ModelLayer::render(context, pass);
  const EngineCore& core = context.core;
  const InstrumentDocument& document = context.design.document;
  const std::optional<double> a440 = held_value(core.values, a440_slot_, document, kA440Key);
  const std::optional<double> main = held_value(core.values, main_slot_, document, kMainKey);
  const bool on = a440 && *a440 >= 0.5 && (!main || *main >= 0.5);
  if (!on) {
    phase_ = 0.0;
    return;
  }
  const double step = core.clock.sample_rate > 0.0
                          ? 440.0 / std::max(core.clock.sample_rate, 1.0)
                          : 440.0 / 44100.0;
  using common::kTwoPi;
  for (float& sample : pass.left) {
    const float tone = static_cast<float>(common::sin(kTwoPi * phase_));
    sample = std::clamp(sample + 0.25F * tone, -1.0F, 1.0F);
    phase_ += step;
    phase_ -= std::floor(phase_);
  }
}

}  // namespace engine
