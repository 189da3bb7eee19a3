#pragma once
// The two-panel patch with nothing patched into it plays as a panel
// (ms20_panel.h): its units straight through, without the per-unit work a
// patch with cords needs.

#include "engine/src/models/modular/ms20/ms20_panel.h"
#include "engine/src/models/modular/patch/patch.h"
#include "engine/src/models/modular/voice/modular_render.h"

namespace engine {

// Lays `panel` out over the voice and the block's io (modular_block_io)
// when every module of its patch is one of the two-panel roles, each of
// its own kind, and no cord reaches any of them; false otherwise. Clears
// the inputs' sums the units read. `context` is the block's first
// sample's, `tune` the out module's tune.
bool modular_panel_for(ModularVoice& voice, ModularScratch& scratch, const SampleContext& context, double tune,
                       Ms20Panel& panel);

}  // namespace engine
