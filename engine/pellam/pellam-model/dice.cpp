/*
 * Rolls a repeatable set of routes from xy.x and xy.y to controls in use and packs the result as a
 * journal payload. xy_dice_apply settles seed and press, xy_dice_body builds a new SoundState
 * beside the document, and xy_dice_delta turns the two into a difference. The body takes out the
 * replaceable routes first, then gathers candidates from what remains, then draws. What a seed and
 * press yield depends on those steps, on the order of the parameter table and on the order of
 * draws.
 */
#include "engine/pellam/pellam-model/dice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "common/saturating.h"
#include "engine/pellam/pellam-model/route_row.h"
#include "engine/pellam/pellam-model/command_params.h"
#include "engine/pellam/pellam-model/doc_json.h"
#include "engine/pellam/pellam-model/lock_set.h"
#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-model/rand_candidates.h"
#include "engine/pellam/pellam-model/route_record.h"
#include "engine/pellam/pellam-model/route_slots.h"
#include "engine/pellam/pellam-model/route_tests.h"
#include "engine/pellam/pellam-model/row_sentences.h"
#include "engine/pellam/pellam-model/sections.h"
#include "engine/pellam/pellam-model/sound_utilities.h"
#include "engine/pellam/pellam-model/state_delta.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam {
namespace dice_detail {

using Json = nlohmann::json;

// Added to the state at each draw. It is odd, so the 64-bit state runs through every value before
// it repeats.
constexpr std::uint64_t kGolden = 0x9e3779b97f4a7c15ULL;
constexpr std::uint64_t kSeedSalt = 0x5f5f9bc95e2a551bULL;
// The low 32 bits are zero, so a press count can be ORed in without disturbing the tag.
constexpr std::uint64_t kPressTag = 0x3779b10000000000ULL;

// Flag bits of rows no roll may route to: not automated, voice setup, no
// variation, kept outside the Sound.
constexpr std::uint16_t kClosedFlags = param_flags::kNotAutomated | param_flags::kVoiceSetup |
                                       param_flags::kNoVariation | param_flags::kProject;
// Stops the build when a renumbering changes the combined value of the four flags.
static_assert(kClosedFlags == 0x99);

// First key segments whose controls the pad never drives: the pad itself,
// the quick controls, the zones, the routes, the macros, the output, the
// tuning, the voices and the key.
constexpr std::array<std::string_view, 9> kClosedSegments = {"xy", "qc", "zone", "mod", "mac",
                                                             "out", "tun", "vox", "key"};

// The lower end before the limits in xy_dice_body, which may still roll a single route when slots
// or controls run short.
constexpr std::uint8_t kFewestRolls = 2;
constexpr std::uint32_t kRollSpread = 5;  // 2 + (u % 5): two to six routes

// Depths lie in [0.15, 0.6).
constexpr double kDepthFloor = 0.15;
constexpr double kDepthSpan = 0.45;

// Each step can be reversed modulo 2^64 (the multipliers are odd), so two different inputs never
// give the same output.
std::uint64_t mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

bool is_morph_mode(const WorkingDoc& doc) {
  // A document that stores no xy.mode is not in Morph mode. The stored double is rounded first, so
  // 0.9 and 1.2 both count as 1.
  const auto mode = doc.params.find("xy.mode");
  return mode != doc.params.end() && common::round_half_away(mode->second) == 1.0;
}

// Without a dot, find gives npos and the whole key comes back.
std::string_view first_segment(std::string_view key) { return key.substr(0, key.find('.')); }

// The tests a row must pass before the Sound is asked about it.
bool row_may_take_route(const ParamRow& row) {
  if (row.kind != RowKind::Continuous) return false;
  if ((row.flags & kClosedFlags) != 0) return false;
  if (row.display == ValueDisplay::Count) return false;
  if (row.blend == 0) return false;
  const std::string_view segment = first_segment(row.key);
  if (std::find(kClosedSegments.begin(), kClosedSegments.end(), segment) != kClosedSegments.end()) return false;
  return !std::string_view(row.key).ends_with(".lay.voice");
}

// Row positions of the controls a roll may choose, in table order.
std::vector<std::uint16_t> dice_candidates(const WorkingDoc& doc, const SoundState& state, const LockSet& locks) {
  const std::vector<ParamRow>& rows = param_table();
  // Values come from the document but routes from the given state, so a route already taken out of
  // that state no longer counts towards a section being in use.
  const SectionActivity activity = section_activity(rand_current_values(doc), state.routes);
  std::vector<std::uint16_t> candidates;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ParamRow& row = rows[i];
    if (!row_may_take_route(row) || is_key_locked(locks, row.key) || !route_destination_held(row.key)) continue;
    const SoundSection* section = section_of_key(row.key);
    // The null test must come first, as the kind is read through the pointer.
    if (section == nullptr || section_kind_closed_to_random(section->kind)) continue;
    if (!section_is_active(activity, *section) || !key_is_active(activity, row.key)) continue;
    candidates.push_back(static_cast<std::uint16_t>(i));
  }
  return candidates;
}

// "{name} is a whole number from 0 to 4294967295"; none when absent or null.
CommandResult<std::optional<std::uint32_t>> read_u32_param(const Json& params, std::string_view name) {
  const Json* member = json_member(params, name);
  if (member == nullptr || member->is_null()) return std::optional<std::uint32_t>();
  const std::optional<std::int64_t> whole = json_whole_number(*member);
  // Checked while still 64 bits wide: 4294967296 is refused here, where the cast below would turn
  // it into 0.
  if (!whole || *whole < 0 || *whole > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) {
    return std::unexpected(invalid_params(std::string(name) + " is a whole number from 0 to 4294967295"));
  }
  return std::optional<std::uint32_t>(static_cast<std::uint32_t>(*whole));
}

}  // namespace dice_detail

using dice_detail::Json;

// The seed goes through two rounds before the press enters the third. As mix never joins two
// inputs, two presses under one seed start from different states.
DiceRng::DiceRng(std::uint32_t seed, std::uint32_t press)
    : state_(dice_detail::mix(dice_detail::mix(dice_detail::mix(std::uint64_t{seed} ^ dice_detail::kGolden) ^
                                                dice_detail::kSeedSalt) ^
                              (dice_detail::kPressTag | std::uint64_t{press}))) {}

std::uint64_t DiceRng::next() {
  state_ += dice_detail::kGolden;
  return dice_detail::mix(state_);
}

std::uint32_t DiceRng::next_u32() { return static_cast<std::uint32_t>(next() >> 32); }

DicePlan dice_plan(const WorkingDoc& doc) {
  const LockSet locks = read_locks(doc);
  const std::map<std::uint8_t, Json> routes = read_routes(doc_section(doc, "routes"));
  DicePlan plan;
  // With the Routes Lock on no route is replaceable; route_dst_rows would
  // still hand out a row without a text destination.
  if (!locks.routes) plan.replaceable = route_dst_rows(xy_route_rows(routes), locks);
  const std::size_t used = routes.size();
  // The subtraction is unsigned, so a full or overfull set must give 0 and not a huge count. With
  // 62 of 64 slots used and 3 routes replaceable, open is 2 and available is 5.
  const std::size_t open = used < kRouteSlotCount ? kRouteSlotCount - used : 0;
  plan.available = plan.replaceable.size() + open;
  return plan;
}

CommandResult<DiceOutcome> xy_dice_body(const WorkingDoc& doc, std::uint32_t seed, std::uint32_t press) {
  if (dice_detail::is_morph_mode(doc)) {
    return std::unexpected(command_error(kWrongKind, "Dice is hidden in Morph mode"));
  }
  const LockSet locks = read_locks(doc);
  // Needed ahead of the plan, which still counts open slots as available while this lock is on.
  if (locks.routes) {
    return std::unexpected(
        command_error(kNotFound, "Dice: the Routes Lock keeps all 64 routes, so Dice changes none"));
  }
  const DicePlan plan = dice_plan(doc);
  if (plan.available == 0) {
    return std::unexpected(command_error(
        kLimit, "Dice: no slot free (all 64 routes are used and none is an XY route to replace)"));
  }

  DiceOutcome outcome;
  outcome.state = SoundState::from_doc(doc);
  for (const std::uint8_t slot : plan.replaceable) {
    outcome.state.routes.erase(slot);
    // The amount is a parameter apart from the route, so it is zeroed as well; a slot that gets no
    // new route would otherwise keep the old depth.
    outcome.state.params.insert_or_assign(route_amount_key(slot), 0.0);
    outcome.removed.push_back(slot);
  }

  // Must follow the removal above, so that the old XY routes don't influence which sections count
  // as in use.
  std::vector<std::uint16_t> candidates = dice_detail::dice_candidates(doc, outcome.state, locks);
  if (candidates.empty()) {
    return std::unexpected(command_error(
        kNotFound, "Dice: no section in use can take a route (every control there is locked or never routed)"));
  }

  // The plan's count is the number of these; taking the smaller of the two
  // keeps every roll inside the list whatever the routes held.
  const std::vector<std::uint8_t> free = free_slots_in_range(outcome.state.routes, 1, kRouteSlotCount);
  DiceRng rng(seed, press);
  // A draw of 7 gives 2 + 7 % 5 = 4 routes.
  std::size_t count = dice_detail::kFewestRolls + rng.next_u32() % dice_detail::kRollSpread;
  // Candidates shrink by one per roll, so this limit also keeps the modulo below from dividing by
  // zero and free[i] inside its list.
  count = std::min({count, plan.available, free.size(), candidates.size()});

  const std::vector<ParamRow>& rows = param_table();
  for (std::size_t i = 0; i < count; ++i) {
    // Four draws a roll, always in this order.
    const std::size_t pick = rng.next_u32() % candidates.size();
    const ParamRow& row = rows[candidates[pick]];
    // The last entry fills the gap and the list is shortened, so no control is rolled twice:
    // picking index 0 of {10, 20, 30} leaves {30, 20}.
    candidates[pick] = candidates.back();
    candidates.pop_back();
    const bool from_y = (rng.next_u32() & 1U) != 0;
    // The shift leaves 24 bits, which a float holds exactly, so scaling by 2^-24 gives a value
    // from 0 up to but not including 1 with no rounding.
    const float unit = static_cast<float>(rng.next() >> 40) * 0x1p-24f;
    const double magnitude = static_cast<double>(unit) * dice_detail::kDepthSpan + dice_detail::kDepthFloor;
    const bool negative = (rng.next_u32() & 1U) != 0;

    RouteRecord route;
    route.slot = free[i];
    route.src = from_y ? "xy.y" : "xy.x";
    route.dst = row.key;
    // A control whose range crosses zero, such as -1 to 1, gets 1; a range of 0 to 1 gets 0.
    route.pol = row.min < 0.0 && row.max > 0.0 ? 1 : 0;
    route.curve = kRouteCurveLinear;
    outcome.state.routes.insert_or_assign(route.slot, route_row_to_json(route));
    outcome.state.params.insert_or_assign(route_amount_key(route.slot), negative ? -magnitude : magnitude);
    outcome.rolled.push_back(route.slot);
  }
  return outcome;
}

Json xy_dice_delta(const WorkingDoc& doc, const DiceOutcome& outcome, std::uint32_t seed, std::uint32_t press) {
  Json payload = diff_states(doc, outcome.state);
  payload["count"] = static_cast<std::uint64_t>(outcome.rolled.size());
  payload["press"] = press;
  payload["replaced"] = static_cast<std::uint64_t>(outcome.removed.size());
  payload["seed"] = seed;
  return payload;
}

CommandResult<Json> xy_dice_apply(const WorkingDoc& doc, const Json& params, const ParamTableView&) {
  const CommandResult<std::optional<std::uint32_t>> seed = dice_detail::read_u32_param(params, "seed");
  if (!seed) return std::unexpected(seed.error());
  const CommandResult<std::optional<std::uint32_t>> press = dice_detail::read_u32_param(params, "press");
  if (!press) return std::unexpected(press.error());
  // Settled once, so the roll and the payload carry the same numbers also when the caller gave
  // none.
  const std::uint32_t seed_value = seed->value_or(read_seed(doc));
  const std::uint32_t press_value = press->value_or(0);
  CommandResult<DiceOutcome> outcome = xy_dice_body(doc, seed_value, press_value);
  if (!outcome) return std::unexpected(outcome.error());
  return xy_dice_delta(doc, *outcome, seed_value, press_value);
}

std::string xy_dice_describe(const Json& payload, const ParamTableView&) {
  std::optional<RowSentence> sentence = describe_row("xy.dice", payload);
  return sentence ? std::move(sentence->text) : std::string();
}

}  // namespace pellam
