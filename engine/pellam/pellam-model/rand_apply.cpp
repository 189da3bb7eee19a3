#include "engine/pellam/pellam-model/rand_apply.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "common/text.h"
#include "engine/pellam/pellam-model/command_params.h"
#include "engine/pellam/pellam-model/doc_json.h"
#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-model/rand_records.h"
#include "engine/pellam/pellam-model/schema.h"
#include "engine/pellam/pellam-model/row_sentences.h"
#include "engine/pellam/pellam-model/sections.h"
#include "engine/pellam/pellam-model/sound_utilities.h"

namespace pellam {
namespace rand_apply_detail {

using Json = nlohmann::json;

struct AmountWords {
  std::string_view word;
  std::string_view title;
};

// By amount code.
constexpr std::array<AmountWords, 4> kAmountWords = {{
    {"nudge", "Nudge"},
    {"vary", "Vary"},
    {"explore", "Explore"},
    {"wild", "Wild"},
}};

constexpr std::array<std::string_view, 6> kScopeWords = {"sound", "layer", "section", "effects", "pattern", "macros"};

constexpr std::uint64_t kLargestSeed = 4294967295ULL;

// A whole number 0..4294967295; none (the default) when absent or null.
CommandResult<std::optional<std::uint32_t>> read_count(const Json& params, std::string_view name) {
  const Json* member = json_member(params, name);
  if (member == nullptr || member->is_null()) return std::nullopt;
  const std::optional<std::int64_t> whole = json_whole_number(*member);
  if (!whole || *whole < 0 || static_cast<std::uint64_t>(*whole) > kLargestSeed) {
    return std::unexpected(invalid_params(fmt::format("{} is a whole number from 0 to 4294967295", name)));
  }
  return static_cast<std::uint32_t>(*whole);
}

struct LockGroupSpec {
  std::string_view label;
  // Section kinds gathered, by SectionKind code.
  std::uint8_t first_kind = 0;
  std::uint8_t last_kind = 0;
  // A second range of kinds (Voice gathers zones and voices), or none when
  // second_first > second_last.
  std::uint8_t second_first = 1;
  std::uint8_t second_last = 0;
};

constexpr std::array<LockGroupSpec, 9> kLockGroups = {{
    {"Sources", 0, 3},
    {"Filters", 4, 5},
    {"Amp", 6, 6},
    {"Modulators", 9, 12},
    {"Routes", 1, 0},
    {"Effects", 16, 17},
    {"Pattern", 7, 7},
    {"Macros", 13, 15},
    {"Voice", 8, 8, 18, 18},
}};

bool group_gathers(const LockGroupSpec& spec, SectionKind kind) {
  const auto code = static_cast<std::uint8_t>(kind);
  return (code >= spec.first_kind && code <= spec.last_kind) ||
         (code >= spec.second_first && code <= spec.second_last);
}

// The stored pattern slot of a lane change: nullptr when the document holds
// none (the replay makes it and undo takes it away again), or when what it
// holds instead is no slot object.
const Json* stored_slot(const WorkingDoc& doc, const LaneChange& lane, bool& replayable) {
  replayable = true;
  const Json* steps = doc_section(doc, "steps");
  if (steps == nullptr) return nullptr;
  const Json* entry = json_member(*steps, lane.owner);
  if (entry == nullptr) {
    replayable = steps->is_object();
    return nullptr;
  }
  const Json* slots = json_member(*entry, "slots");
  if (slots == nullptr || !slots->is_array()) {
    replayable = false;
    return nullptr;
  }
  if (slots->size() < lane.slot) return nullptr;
  const Json& element = (*slots)[lane.slot - 1];
  replayable = element.is_object();
  return replayable ? &element : nullptr;
}

// The replay writes lanes into slot objects of an owner's "slots" array and
// undo can give back only lanes, the slot count and an absent section or
// owner: a pattern stored in any other shape would not come back as it was.
// A lane the randomiser rebuilt may also have been stored in another form
// (16 steps, say): its stored form becomes the change's old side, so that
// undo gives that back rather than nothing.
bool lanes_replayable(const WorkingDoc& doc, std::vector<LaneChange>& lanes) {
  for (LaneChange& lane : lanes) {
    bool replayable = true;
    const Json* slot = stored_slot(doc, lane, replayable);
    if (!replayable) return false;
    if (lane.old_value || slot == nullptr) continue;
    if (const Json* stored = json_member(*slot, lane.lane); stored != nullptr) {
      // A stored null would read back as "no lane" and be taken away.
      if (stored->is_null()) return false;
      lane.old_value = *stored;
    }
  }
  return true;
}

}  // namespace rand_apply_detail

using rand_apply_detail::Json;

std::optional<RandAmount> parse_rand_amount(std::string_view text) {
  const std::string folded = common::ascii_lower(text);
  for (std::size_t code = 0; code < rand_apply_detail::kAmountWords.size(); ++code) {
    if (folded == rand_apply_detail::kAmountWords[code].word) return static_cast<RandAmount>(code);
  }
  return std::nullopt;
}

std::string_view rand_amount_word(RandAmount amount) {
  return rand_apply_detail::kAmountWords[static_cast<std::size_t>(amount)].word;
}

std::string_view rand_amount_title(RandAmount amount) {
  return rand_apply_detail::kAmountWords[static_cast<std::size_t>(amount)].title;
}

CommandResult<RandRequest> parse_rand_params(const WorkingDoc& doc, const Json& params) {
  RandRequest request;
  CommandResult<RandScope> scope = parse_scope(params);
  if (!scope) return std::unexpected(scope.error());
  request.scope = std::move(*scope);

  const Json* amount = json_member(params, "amount");
  const std::optional<RandAmount> parsed =
      amount != nullptr && amount->is_string() ? parse_rand_amount(amount->get_ref<const std::string&>()) : std::nullopt;
  if (!parsed) return std::unexpected(invalid_params("amount is required (nudge, vary, explore or wild)"));
  request.amount = *parsed;

  const auto seed = rand_apply_detail::read_count(params, "seed");
  if (!seed) return std::unexpected(seed.error());
  request.seed = seed->value_or(read_seed(doc));
  const auto press = rand_apply_detail::read_count(params, "press");
  if (!press) return std::unexpected(press.error());
  request.press = press->value_or(0u);
  return request;
}

CommandResult<Json> rand_apply_apply(const WorkingDoc& doc, const Json& params) {
  const CommandResult<RandRequest> request = parse_rand_params(doc, params);
  if (!request) return std::unexpected(request.error());
  const CommandResult<std::optional<bool>> redraw = json_param_bool(params, "redraw");
  if (!redraw) return std::unexpected(redraw.error());
  const CommandResult<RandOutcome> outcome = randomise_sound(doc, *request);
  if (!outcome) return std::unexpected(outcome.error());

  const RandScope& scope = request->scope;
  Json payload = Json::object();
  payload["scope"] = rand_apply_detail::kScopeWords[static_cast<std::size_t>(scope.kind)];
  payload["amount"] = rand_amount_word(request->amount);
  payload["seed"] = request->seed;
  payload["press"] = request->press;
  payload["redraw"] = redraw->value_or(false);

  std::vector<ParamChange> changes;
  changes.reserve(outcome->moved.size());
  for (const ParamMove& move : outcome->moved) changes.emplace_back(move.key, move.new_value);
  // "old" is what the document stores, not the current value the draw
  // started from: undo must leave a key at its default absent again.
  param_change_records(changes, doc.params, payload["params"]);
  payload["moved"] = static_cast<std::uint64_t>(outcome->moved.size() + outcome->lanes.size());
  payload["candidates"] = outcome->candidates;
  if (scope.kind == RandScopeKind::Layer || scope.kind == RandScopeKind::Pattern) {
    payload["layer"] = scope.layer == 0 ? "a" : "b";
  } else if (scope.kind == RandScopeKind::Section) {
    payload["section"] = scope.section;
  }

  if (!outcome->lanes.empty()) {
    std::vector<LaneChange> lanes = outcome->lanes;
    if (!rand_apply_detail::lanes_replayable(doc, lanes)) return std::unexpected(pattern_malformed_error());
    std::vector<std::string> owners;
    for (const LaneChange& lane : lanes) {
      if (owners.empty() || owners.back() != lane.owner) owners.push_back(lane.owner);
    }
    step_change_records(lanes, payload["steps"]);
    slot_count_records(owners, doc, payload["steps_meta"]);
    payload["steps_absent"] = doc_section(doc, "steps") == nullptr;
  }
  return payload;
}

std::string rand_apply_describe(const Json& payload) {
  std::optional<RowSentence> sentence = describe_row("rand.apply", payload);
  return sentence ? std::move(sentence->text) : std::string();
}

std::string_view lock_group_label(LockGroup group) {
  return rand_apply_detail::kLockGroups[static_cast<std::size_t>(group)].label;
}

std::vector<std::string> lock_group_prefixes(LockGroup group) {
  if (group == LockGroup::Routes) return {"routes"};
  const rand_apply_detail::LockGroupSpec& spec = rand_apply_detail::kLockGroups[static_cast<std::size_t>(group)];
  std::vector<std::string> prefixes;
  for (const SoundSection& section : sound_section_table()) {
    if (!rand_apply_detail::group_gathers(spec, section.kind)) continue;
    for (const std::string& prefix : section.members) {
      if (std::find(prefixes.begin(), prefixes.end(), prefix) == prefixes.end()) prefixes.push_back(prefix);
    }
  }
  // The voice choice of each layer lives in the layer's mixer section but
  // belongs with the voice settings.
  if (group == LockGroup::Voice) {
    prefixes.emplace_back("a.lay.voice");
    prefixes.emplace_back("b.lay.voice");
  }
  return prefixes;
}

Json lock_change_set(LockGroup group, bool on) {
  // lock.set takes its sentence's subject from "text": the group's own name
  // reads better in the journal than a count of its sections.
  return Json{{"on", on}, {"prefixes", lock_group_prefixes(group)}, {"text", lock_group_label(group)}};
}

}  // namespace pellam
