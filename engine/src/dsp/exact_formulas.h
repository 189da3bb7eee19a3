#pragma once
// The voices and effects compute some formulas faster than exactly: a
// series or polynomial for a library function, a rotated phasor for a sine,
// a value held while its input moves too little to be heard, a solve that
// stops early; each well inside the error the renders are allowed. While
// this is set they compute every value exactly instead: the reference the
// tests hold the faster renders to. Nothing but the tests sets it. Each
// reader reads it once a call or a block, or when it is built (the effects),
// as its own comment says. Safe to read from any thread.

namespace engine {

void set_exact_formulas(bool exact);
bool exact_formulas();

}  // namespace engine
