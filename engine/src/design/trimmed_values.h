#pragma once
// The control values the models read: the design's stored values with the
// vintage trims applied. The engine binds them to slots once per design and
// refreshes the slots when a command changes the document, so the audio
// thread reads them by index; the map form serves the readers that take a
// whole set of values.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/src/commands/instrument_document.h"
#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"

namespace engine {

// Every stored value (names no control has included), then each trim of
// the vintage, in name order, applied to the first control of its name:
// the value (or the control's default when nothing is stored) is moved
// within the control's range and so ends inside it. A value that is not
// finite, or a control whose range is empty, is left as it is.
ControlValues trimmed_control_values(const EngineDesign& design);

// The trimmed values with every override laid over them, replacing an entry
// of the same name. Nothing is clamped or tested here: `control_value`
// clamps a finite value when it reads it and takes the default for one that
// is not finite. Builds a map, so not for the audio thread, which reads the
// bound slots instead.
ControlValues overridden_control_values(const EngineDesign& design, const ControlValues& overrides);

// The same values bound to the design's controls: one slot per control
// name (the first control of a name, as the lookups take it). Reading and
// refreshing never allocate; binding does, once.
class TrimmedSlots {
 public:
  TrimmedSlots() = default;
  explicit TrimmedSlots(const EngineDesign& design);

  // Every slot again from the design's document.
  void refresh(const EngineDesign& design);
  // The slot of the control `name` again; a name no control has changes
  // nothing (its stored value is read from the document where needed).
  void refresh(const EngineDesign& design, std::string_view name);
  void refresh_slot(const EngineDesign& design, std::size_t slot) { compute(design, slot); }
  // The slot's value in force again from what it last read of the
  // document (or was stored ahead), without reading the document: undoes
  // a `set` where the document may not be read.
  void restore(std::size_t slot);
  // Puts a value of the values in force (the kit step's) in place.
  void set(std::size_t slot, double value) {
    slots_[slot].value = value;
    slots_[slot].present = true;
    touch();
  }

  // The value the document stores for the slot's control, as the slot last
  // saw or was given it; none while the document stores nothing.
  std::optional<double> stored(std::size_t slot) const {
    const Slot& at = slots_[slot];
    return at.stored_present ? std::optional<double>(at.stored) : std::nullopt;
  }
  // Stores `value` for the slot's control ahead of the design's document
  // (the audio thread's way in: no map is touched) and puts its trimmed
  // value in force, by the trim the slot last read from the document's
  // vintage. The document takes it at the next `settle`; until then the
  // refreshes read it from here.
  void store(std::size_t slot, double value);
  // Whether values were stored that the design's document does not hold yet.
  bool unsettled() const { return unsettled_ > 0; }
  // Writes every value stored ahead into `document`'s controls (allocating
  // for a control it held no value of), off the audio thread; the document's
  // change count already counted them. Const, as the values in force stay
  // as they are.
  void settle(InstrumentDocument& document) const;
  // The same for one slot.
  void settle(InstrumentDocument& document, std::size_t slot) const;

  std::optional<std::size_t> slot(std::string_view name) const;
  // The control's name the slot is bound to.
  std::string_view name(std::size_t slot) const { return names_[slot]; }
  bool has(std::string_view name) const { return slot(name).has_value(); }

  // As `control_value` reads the trimmed values: the value clamped into
  // the control's range, or its default when no finite value is held. In
  // line: a model that works its settings out again after a control moved
  // reads hundreds of slots.
  double value(std::size_t slot) const {
    const Slot& at = slots_[slot];
    if (!at.present || !std::isfinite(at.value)) return at.default_value;
    // Written out as `control_value` has it: an inverted range yields its
    // max for anything above its min.
    double v = at.value;
    if (v < at.min) v = at.min;
    if (v > at.max) v = at.max;
    return v;
  }
  double value(std::optional<std::size_t> slot) const { return slot ? value(*slot) : 0.0; }
  // 0 for a name no control has.
  double value(std::string_view name) const { return value(slot(name)); }

  // The trimmed value itself, as the map holds it: absent when nothing is
  // stored and no trim applies.
  std::optional<double> held(std::size_t slot) const;

  std::size_t size() const { return slots_.size(); }

  // A stamp of the values in force: a new one, never given before in the
  // process, at every change of a slot's value, and a copy's is its
  // source's. Equal stamps mean equal values, so a reader may keep what it
  // worked out of them until the stamp moves.
  std::uint64_t revision() const { return revision_; }

 private:
  void touch();

  struct Slot {
    double min = 0.0;
    double max = 0.0;
    double default_value = 0.0;
    double value = 0.0;
    // The document's own value, untrimmed.
    double stored = 0.0;
    Trim trim;
    bool present = false;
    bool stored_present = false;
    bool trimmed = false;
    // Stored here and not yet in the document.
    mutable bool ahead = false;
  };
  void compute(const EngineDesign& design, std::size_t slot);

  // By name, for the lookups; views of the interned control names.
  std::vector<std::pair<std::string_view, std::size_t>> index_;
  // Per slot: its name as the document's maps are keyed, and its value.
  std::vector<std::string> names_;
  std::vector<Slot> slots_;
  std::uint64_t revision_ = 0;
  mutable std::size_t unsettled_ = 0;
};

// A "rejected" outcome carrying `reason` and a copy of the design's stored
// document; the design is unchanged.
CommandOutcome rejected_outcome(const EngineDesign& design, std::string reason);

}  // namespace engine
