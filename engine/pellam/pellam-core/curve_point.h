#pragma once
// One point of a drawn curve as a Sound stores it. Envelopes, shapers, masks
// and the drawn filter all read curves of these, so the record sits below
// every library that evaluates one.

namespace pellam {

// Position (or a stage's time), level, and the bend of the segment that
// starts at this point: 0 straight, towards 1 a slow start, towards -1 a
// quick one.
struct CurvePoint {
  float t = 0.0f;
  float l = 0.0f;
  float c = 0.0f;
};

}  // namespace pellam
