#pragma once
// The Mini's A-440 reference tone over the model that plays the design: a
// steady tone for tuning against, added to each rendered block while its
// switch and the main output are on.

#include <cstddef>
#include <optional>

#include "engine/src/models/core/model_layer.h"

namespace engine {

class A440Layer final : public ModelLayer {
 public:
  A440Layer(std::unique_ptr<Model> below, const TrimmedSlots& values);

  void render(ModelContext& context, const RenderPass& pass) override;

 private:
  std::optional<std::size_t> a440_slot_;
  std::optional<std::size_t> main_slot_;
  double phase_ = 0.0;  // in turns; 0 while the tone is off
};

}  // namespace engine
