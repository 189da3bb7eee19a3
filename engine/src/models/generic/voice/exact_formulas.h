#pragma once
// Some voices hold a value computed from a moving input (a filter's design,
// a power of two) while the input moves too little to be heard, well
// inside the error the renders are allowed. While this is set they compute
// every value exactly instead: the reference the tests hold the faster
// renders to. Nothing but the tests sets it.

namespace engine {

void set_exact_formulas(bool exact);
bool exact_formulas();

}  // namespace engine
