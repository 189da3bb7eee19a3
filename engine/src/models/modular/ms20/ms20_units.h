#pragma once
// The tick of each two-panel unit, dispatched by ms20_module_tick once the
// state's kind is known to match the module's. Each reads the other roles
// through Ms20Normals with its ModuleIo, or, in the panel's runs, with its
// Ms20BlockIo; both are made in the units' own files.

#include "engine/src/models/modular/ms20/ms20_modules.h"

namespace engine::ms20_units {

template <class Io, class Normals>
void keyboard_tick(Ms20State& s, const Io& io, const SampleContext& c, const Normals& n);
template <class Io>
void mg_tick(Ms20State& s, const Io& io, const SampleContext& c);
template <class Io, class Normals>
void vco_tick(Ms20State& s, const Io& io, const SampleContext& c, const Normals& n);
template <class Io, class Normals>
void envelope_tick(bool eg1, Ms20State& s, const Io& io, const SampleContext& c, const Normals& n);
template <class Io, class Normals>
void filters_tick(Ms20State& s, const Io& io, const SampleContext& c, const Normals& n);
template <class Io, class Normals>
void esp_tick(Ms20State& s, const Io& io, const SampleContext& c, const Normals& n);

// The filters' and the esp's Ms20UnitRun.
void filters_run(Ms20State& state, const Ms20BlockIo& io, const Ms20Run& run);
void esp_run(Ms20State& state, const Ms20BlockIo& io, const Ms20Run& run);

}  // namespace engine::ms20_units
