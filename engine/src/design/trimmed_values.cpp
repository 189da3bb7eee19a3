/*
 * Works out control values with the vintage trims applied, both as a freshly built map and as a
 * table of slots, and sends both through one trim law. In the slot table, `compute` copies the
 * document's value and trim into a slot and `restore` derives the value in force from that copy.
 * `store` goes the other way: it changes the slot first and marks it ahead, and `settle` later
 * writes it to the document and clears the mark. While the mark is set, a refresh keeps the slot's
 * own stored value.
 */
#include "engine/src/design/trimmed_values.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <span>
#include <utility>
#include <vector>

namespace engine {
namespace {

// The trim law: the value moved within [min, max] by the trim, or left as
// it is when it is not finite or the range is empty.
double trimmed(double v, double min, double max, const Trim& trim) {
  const double span = max - min;
  // A NaN span fails this comparison too, so the division below only ever sees a positive span.
  if (std::isfinite(v) && span > 0.0) {
    // The trim works on the position within the range, not on the value. In a range of 0 to 10, a
    // value of 4 is at 0.4; scale 1.2 and offset 0.1 move it to 0.58, which gives 5.8.
    double u = std::clamp((v - min) / span, 0.0, 1.0);
    u = std::clamp(u * trim.scale + trim.offset, 0.0, 1.0);
    v = min + u * span;
  }
  return v;
}

}  // namespace

ControlValues trimmed_control_values(const EngineDesign& design) {
  const InstrumentDocument& document = design.document;
  ControlValues values;
  values.reserve(document.controls.size());
  for (const auto& [name, value] : document.controls) values.emplace(name, value);
  if (!document.vintage) return values;
  for (const auto& [name, trim] : document.vintage->trims) {
    const Control* control = find_control(design.controls, name);
    if (control == nullptr) continue;
    const auto stored = values.find(name);
    // A trim gives its control an entry even when nothing is stored, starting from the default.
    const double v = stored == values.end() ? control->default_value : stored->second;
    values.insert_or_assign(name, trimmed(v, control->min, control->max, trim));
  }
  return values;
}

ControlValues overridden_control_values(const EngineDesign& design,
                                        const ControlValues& overrides) {
  ControlValues values = trimmed_control_values(design);
  // Overrides go in after the trims, so they are taken as given and not trimmed themselves.
  for (const auto& [name, value] : overrides) values.insert_or_assign(name, value);
  return values;
}

namespace {

// Stamps for every TrimmedSlots of the process, so that two that were not
// copied from one another never share one.
std::atomic<std::uint64_t> g_next_revision{1};

}  // namespace

// Relaxed order is enough: the stamp only has to be unique, and no other data is published through
// it.
void TrimmedSlots::touch() { revision_ = g_next_revision.fetch_add(1, std::memory_order_relaxed); }

TrimmedSlots::TrimmedSlots(const EngineDesign& design) {
  // The names sorted once, not kept in order by an insert per control: a
  // design has hundreds, and every engine binds them as it starts. A name
  // listed twice keeps its first control, and the slots follow the list.
  const std::span<const Control> controls = design.controls;
  std::vector<std::size_t> by_name(controls.size());
  for (std::size_t i = 0; i < by_name.size(); ++i) by_name[i] = i;
  // The sort must be stable: controls of equal name stay in list order, so the first of each run
  // is the one listed first.
  std::ranges::stable_sort(by_name, {}, [&](std::size_t i) { return controls[i].name; });
  // `controls.size()` marks a control without a slot. The 0 written below only means that one is
  // due; the real number follows in the next loop. Names B, A, B give slot 0 to the first B, slot
  // 1 to A and none to the last B.
  std::vector<std::size_t> slot_of(controls.size(), controls.size());
  for (std::size_t k = 0; k < by_name.size(); ++k) {
    if (k == 0 || controls[by_name[k - 1]].name != controls[by_name[k]].name) slot_of[by_name[k]] = 0;
  }
  names_.reserve(controls.size());
  slots_.reserve(controls.size());
  for (std::size_t i = 0; i < controls.size(); ++i) {
    if (slot_of[i] == controls.size()) continue;
    slot_of[i] = slots_.size();
    names_.emplace_back(controls[i].name);
    Slot fresh;
    fresh.min = controls[i].min;
    fresh.max = controls[i].max;
    fresh.default_value = controls[i].default_value;
    slots_.push_back(fresh);
  }
  index_.reserve(slots_.size());
  // Walking `by_name` leaves `index_` sorted by name, which the binary search in `slot` relies on.
  for (const std::size_t i : by_name) {
    if (slot_of[i] != controls.size()) index_.emplace_back(controls[i].name, slot_of[i]);
  }
  refresh(design);
}

std::optional<std::size_t> TrimmedSlots::slot(std::string_view name) const {
  const auto found = std::ranges::lower_bound(index_, name, {},
                                              &std::pair<std::string_view, std::size_t>::first);
  if (found == index_.end() || found->first != name) return std::nullopt;
  return found->second;
}

void TrimmedSlots::compute(const EngineDesign& design, std::size_t at) {
  const InstrumentDocument& document = design.document;
  Slot& slot = slots_[at];
  const std::string& name = names_[at];
  // A value stored ahead is newer than the document's, so it is kept until `settle` clears the
  // mark. The trim is read again either way.
  if (!slot.ahead) {
    const auto stored = document.controls.find(name);
    slot.stored_present = stored != document.controls.end();
    slot.stored = slot.stored_present ? stored->second : 0.0;
  }
  // Cleared first, so a trim that has left the vintage stops applying; the old `slot.trim` is then
  // ignored.
  slot.trimmed = false;
  if (document.vintage) {
    if (const auto trim = document.vintage->trims.find(name); trim != document.vintage->trims.end()) {
      slot.trim = trim->second;
      slot.trimmed = true;
    }
  }
  restore(at);
}

void TrimmedSlots::restore(std::size_t at) {
  touch();
  Slot& slot = slots_[at];
  slot.present = slot.stored_present;
  slot.value = slot.present ? slot.stored : 0.0;
  if (!slot.trimmed) return;
  const double v = slot.present ? slot.value : slot.default_value;
  slot.value = trimmed(v, slot.min, slot.max, slot.trim);
  slot.present = true;
}

void TrimmedSlots::store(std::size_t at, double value) {
  touch();
  Slot& slot = slots_[at];
  slot.stored = value;
  slot.stored_present = true;
  // `unsettled_` counts slots, not calls: storing twice in one slot before a settle adds one.
  if (!slot.ahead) {
    slot.ahead = true;
    ++unsettled_;
  }
  slot.value = slot.trimmed ? trimmed(value, slot.min, slot.max, slot.trim) : value;
  slot.present = true;
}

void TrimmedSlots::settle(InstrumentDocument& document) const {
  // The count falls as slots settle, so the walk ends at the last slot ahead, or at once when
  // there is none.
  for (std::size_t at = 0; unsettled_ > 0 && at < slots_.size(); ++at) settle(document, at);
}

void TrimmedSlots::settle(InstrumentDocument& document, std::size_t at) const {
  const Slot& slot = slots_[at];
  if (!slot.ahead) return;
  // The mark and the count change together, or `unsettled` would misreport. The stamp stays, since
  // the value in force does not change.
  slot.ahead = false;
  --unsettled_;
  if (const auto stored = document.controls.find(names_[at]); stored != document.controls.end()) {
    stored->second = slot.stored;
  } else {
    document.controls.emplace(names_[at], slot.stored);
  }
}

void TrimmedSlots::refresh(const EngineDesign& design) {
  for (std::size_t at = 0; at < slots_.size(); ++at) compute(design, at);
}

void TrimmedSlots::refresh(const EngineDesign& design, std::string_view name) {
  if (const auto at = slot(name)) compute(design, *at);
}

std::optional<double> TrimmedSlots::held(std::size_t at) const {
  const Slot& slot = slots_[at];
  return slot.present ? std::optional<double>(slot.value) : std::nullopt;
}

CommandOutcome rejected_outcome(const EngineDesign& design, std::string reason) {
  CommandOutcome outcome;
  outcome.result = OutcomeResult::Rejected;
  outcome.reason = std::move(reason);
  outcome.state = design.document;
  return outcome;
}

}  // namespace engine
