/*
 * Chains note id, stream and a per-voice salt into one seed; voices above 7 share voice 7's salt.
 */
#include "engine/pellam/pellam-engines/sound_engine.h"

#include "engine/pellam/pellam-core/splitmix64.h"

namespace pellam {

std::uint64_t voice_seed(const SourceNote& note, std::uint64_t stream, std::uint8_t source, unsigned voice) {
  return seed_chain(note.id, stream, voice_salt(source, note.part, note.group, engine_voice(voice)));
}

}  // namespace pellam
