#include "host/midi_learn.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "host/host_engine.h"

namespace host {
namespace {

constexpr double kSevenBitMax = 127.0;
constexpr double kBendMax = 16383.0;
constexpr std::uint8_t kModWheel = 1;

// Unlearned sources that still move a parameter when the instrument has one
// of these keys: the first key found wins.
constexpr std::string_view kModWheelKeys[] = {"mod_wheel"};
constexpr std::string_view kBendKeys[] = {"bend", "pitch_bend"};
constexpr std::string_view kPressureKeys[] = {"aftertouch", "pressure", "mod_wheel"};


template <std::size_t N>
std::optional<LearnTarget> first_row(std::span<const ParamDesc> rows, const std::string_view (&keys)[N],
                                     double value) {
  for (const std::string_view key : keys) {
    if (const ParamDesc* row = find_param_row(rows, key)) {
      return LearnTarget{row->id, value};
    }
  }
  return std::nullopt;
}

std::optional<LearnTarget> map_controller(SessionEntry& entry, std::span<const ParamDesc> rows, std::uint8_t cc,
                                          std::uint8_t raw) {
  if (!learnable_controller(cc)) {
    return std::nullopt;
  }
  const double value = std::min<double>(raw, kSevenBitMax) / kSevenBitMax;
  if (entry.learn_pending) {
    if (const ParamDesc* row = find_param_row(rows, entry.pending_key)) {
      const std::uint32_t id = row->id;
      entry.bind_pending(cc);
      return LearnTarget{id, value};
    }
    // The key no longer names a parameter: the learn ends unfulfilled and
    // the controller does what it would have done.
    entry.clear_pending();
  }
  if (const LearnSlot& slot = entry.learn[cc]; slot.bound) {
    if (const ParamDesc* row = find_param_row(rows, slot.key)) {
      return LearnTarget{row->id, value};
    }
  }
  if (cc == kModWheel) {
    return first_row(rows, kModWheelKeys, value);
  }
  return std::nullopt;
}

}  // namespace

std::optional<LearnTarget> map_learn_event(SessionEntry& entry, std::span<const ParamDesc> rows,
                                           const BlockEvent& event) {
  switch (static_cast<BlockEventKind>(event.kind)) {
    case BlockEventKind::Controller:
      return map_controller(entry, rows, event.data1, event.data2);
    case BlockEventKind::PitchBend: {
      const auto bend = static_cast<std::uint16_t>(event.data2 | (event.data3 << 8));
      return first_row(rows, kBendKeys, std::min<double>(bend, kBendMax) / kBendMax);
    }
    case BlockEventKind::ChannelPressure:
      return first_row(rows, kPressureKeys, std::min<double>(event.data1, kSevenBitMax) / kSevenBitMax);
    case BlockEventKind::NoteOn:
    case BlockEventKind::NoteOff:
    case BlockEventKind::AllNotesOff:
      return std::nullopt;
  }
  return std::nullopt;
}

LearnOutcome apply_midi_learn(HostEngine& engine, const BlockEvent& event) {
  const auto kind = static_cast<BlockEventKind>(event.kind);
  if (kind != BlockEventKind::Controller && kind != BlockEventKind::PitchBend &&
      kind != BlockEventKind::ChannelPressure) {
    return LearnOutcome::Passed;
  }
  std::optional<LearnTarget> target;
  {
    auto entries = SessionStore::process().try_lock();
    if (!entries) {
      // A poisoned map stays poisoned: waiting for it would hold the
      // controller forever.
      return SessionStore::process().is_poisoned() ? LearnOutcome::Passed : LearnOutcome::Busy;
    }
    const auto found = (*entries)->find(engine.instance_id());
    if (found != (*entries)->end()) {
      target = map_learn_event(found->second, engine.rows(), event);
    } else {
      // An instance the store has not met has an empty entry: nothing to
      // bind, so no entry needs to be made here, where nothing may allocate.
      SessionEntry empty;
      target = map_learn_event(empty, engine.rows(), event);
    }
  }
  if (!target) {
    return LearnOutcome::Passed;
  }
  engine.set_param_normalized(target->id, target->value);
  return LearnOutcome::Applied;
}

}  // namespace host
