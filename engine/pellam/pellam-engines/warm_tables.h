#pragma once
// Builds the process-wide tables of the Pellam sources ahead of any render,
// so that the audio thread only ever reads them. Call it off the audio
// thread wherever instruments are made; later calls cost nothing.

namespace pellam {

void warm_pellam_tables();

}  // namespace pellam
