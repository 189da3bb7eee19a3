#pragma once
// Applying a Sound to the Norb44 voice. The record was read and resolved
// off the audio thread (norb44_sound.h); applying it only hands its shared
// parts (curves, patterns, materials) to what plays from them, so it runs
// on the audio thread between blocks and allocates nothing. Records the
// state lets go are handed back for the caller to free elsewhere.

#include <array>
#include <cstdint>
#include <optional>

#include "engine/pellam/pellam-core/curve_set.h"
#include "engine/src/models/norb44/layer/norb44_layer_params.h"
#include "engine/src/models/norb44/layer/norb44_layer_pool.h"
#include "engine/src/models/norb44/layer/norb44_layer_voice.h"
#include "engine/src/models/norb44/norb44_state.h"
#include "engine/src/models/norb44/sound/norb44_sound.h"

namespace engine {

// Whether a record is a Sound the voice keeps: its document copy is a JSON
// object with at least one member. A null record, or one read from any
// other value, is no Sound.
bool sound_record_applies(const PreparedSound* record);

// A layer voice given `tables`: the tables it already holds change
// nothing; others leave its sources empty until its next render builds
// them for the new tables, from the stock when it was prepared for them
// (stock_layers_for_sound). Allocates nothing.
void set_layer_voice_curves(LayerVoice& layer, const pellam::CurveSetRef& tables);

// Applies `record` (null or a record of no Sound removes the applied
// Sound): stores it, gives its curves (an empty set without a Sound) to
// the modulation state, the layer pool and every layer voice, loads its
// patterns into the rig's players (their defaults when the Sound goes) and
// refreshes the material side. Returns the record the state let go of, to
// be freed off the audio thread. Allocates nothing.
PreparedSoundRef norb44_apply_sound(Norb44State& state, PreparedSoundRef record);

// The material side again from the applied Sound's materials (the state's
// prebuilt empty side without one), handed to the layer pool, every layer
// voice by its voice's part, and the rig's convolution unit
// (norb44_take_conv_unit). Allocates nothing.
void refresh_materials(Norb44State& state);

// The rig's convolution unit for the applied Sound's material (none: the
// unit without an impulse), at a block's start before the rig prepares:
// through the workshop when there is one (real time: built by its worker
// and handed over when ready), else built here. Allocates nothing in real
// time.
void norb44_take_conv_unit(Norb44State& state);

// A record arriving for the voice: one that holds the same patterns as the
// last (its materials read again after a material arrived) only refreshes
// the material side; any other is applied. Returns the record let go, as
// norb44_apply_sound does. Allocates nothing.
PreparedSoundRef norb44_take_sound(Norb44State& state, PreparedSoundRef record);

// The layer pool's part inputs (tables, materials) as the state's applied
// Sound gives them: for a pool built after the Sound arrived.
void norb44_pool_sound_inputs(Norb44State& state);

// Off the audio thread, before `record` is handed over: every layer voice
// of each part that `wanted` names stocked for the record's tables and
// materials, so that applying it builds nothing at the next render.
void stock_layers_for_sound(LayerVoicePool& pool, const PreparedSound* record,
                            const std::array<std::optional<LayerParams>, 2>& wanted);

}  // namespace engine
