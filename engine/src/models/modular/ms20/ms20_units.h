#pragma once
// The tick of each two-panel unit, dispatched by ms20_module_tick once the
// state's kind is known to match the module's. Each reads the other roles
// through Ms20Normals (copied as they stood) or Ms20LiveNormals (where
// they stand); both are made in the units' own files.

#include "engine/src/models/modular/ms20/ms20_modules.h"

namespace engine::ms20_units {

template <class Normals>
void keyboard_tick(Ms20State& s, const ModuleIo& io, const SampleContext& c, const Normals& n);
void mg_tick(Ms20State& s, const ModuleIo& io, const SampleContext& c);
template <class Normals>
void vco_tick(Ms20State& s, const ModuleIo& io, const SampleContext& c, const Normals& n);
template <class Normals>
void envelope_tick(bool eg1, Ms20State& s, const ModuleIo& io, const SampleContext& c, const Normals& n);
template <class Normals>
void filters_tick(Ms20State& s, const ModuleIo& io, const SampleContext& c, const Normals& n);
template <class Normals>
void esp_tick(Ms20State& s, const ModuleIo& io, const SampleContext& c, const Normals& n);

}  // namespace engine::ms20_units
