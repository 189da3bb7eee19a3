/*
 * Keeps one process-wide flag, false at start; relaxed order is enough because it publishes no
 * other data.
 */
#include "engine/src/dsp/exact_formulas.h"

#include <atomic>

namespace engine {
namespace {

std::atomic<bool> exact_formulas_on{false};

}  // namespace

void set_exact_formulas(bool exact) { exact_formulas_on.store(exact, std::memory_order_relaxed); }

bool exact_formulas() { return exact_formulas_on.load(std::memory_order_relaxed); }

}  // namespace engine
