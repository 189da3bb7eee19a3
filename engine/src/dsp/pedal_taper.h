#pragma once
// The audio-law knob taper of the colour stage's pedal model.

namespace engine {

// The fraction of the potentiometer's travel at a knob position 0..1
// (outside positions are held to the ends; NaN counts as 0): 0 at 0, about
// 0.15 at the middle, 1 at 1.
float pedal_audio_taper(float position);

}  // namespace engine
