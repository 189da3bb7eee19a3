#include "engine/src/tables/dust.h"

namespace engine {
namespace {

constexpr std::string_view kDustLeadIn =
    "the engine's own: the service notes describe the sound memory and the channel it plays through in a "
    "sentence and state no span for any one source's own numbers, so their ranges and starting values are "
    "modelled";

}  // namespace

std::vector<Control> dust_source_rows() { return kit_voice_rows(kDustSourceTable, kDustLeadIn, kDustRows); }

// STUB: adds nothing until the table is built.
void dust_controls(std::vector<Control>&) {}

}  // namespace engine
