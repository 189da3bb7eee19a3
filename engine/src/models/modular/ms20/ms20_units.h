#pragma once
// The tick of each two-panel unit, dispatched by ms20_module_tick once the
// state's kind is known to match the module's. Each reads the other roles
// through Ms20Normals (copied as they stood) with its ModuleIo, or, in the
// panel, Ms20LiveNormals (where they stand) with its Ms20BlockIo; both
// pairs are made in the units' own files.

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

}  // namespace engine::ms20_units
