#pragma once
// The tick of each two-panel unit, dispatched by ms20_module_tick once the
// state's kind is known to match the module's.

#include "engine/src/models/modular/ms20/ms20_modules.h"

namespace engine::ms20_units {

void keyboard_tick(Ms20State& s, const ModuleIo& io, const SampleContext& c, const Ms20Normals& n);
void mg_tick(Ms20State& s, const ModuleIo& io, const SampleContext& c);
void vco_tick(Ms20State& s, const ModuleIo& io, const SampleContext& c, const Ms20Normals& n);
void envelope_tick(bool eg1, Ms20State& s, const ModuleIo& io, const SampleContext& c, const Ms20Normals& n);
void filters_tick(Ms20State& s, const ModuleIo& io, const SampleContext& c, const Ms20Normals& n);
void esp_tick(Ms20State& s, const ModuleIo& io, const SampleContext& c, const Ms20Normals& n);

}  // namespace engine::ms20_units
