/*
 * Decides whether drawn curves, envelopes, spectra and step Patterns are well formed, walking the
 * JSON and stopping at the first broken rule. validate_drawn picks a check by kind; a Pattern goes
 * down through validate_pattern, validate_pattern_slot and validate_lane, which can also be
 * entered on their own. Form is tested before contents, so later steps can index and dereference
 * what earlier ones proved to be there. The lane checks read one table of ranges, tied at compile
 * time to the order of kStepLaneNames.
 */
#include "engine/pellam/pellam-model/validate_drawn.h"

#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <utility>

#include "engine/pellam/pellam-model/doc_json.h"
#include "engine/pellam/pellam-model/param_lookups.h"

namespace pellam {

namespace drawn_check {

using nlohmann::json;

Checked<> fail(std::string message) { return std::unexpected(std::move(message)); }

std::string count_text(std::size_t n) { return std::to_string(n); }

// The member is the object's only one, or the object is empty.
bool only_key(const json& object, std::string_view key) {
  // An empty object passes, so the callers still look the member up afterwards: {} as a curve is
  // refused with "a curve holds pts", not with the sentence about other keys.
  for (const auto& [name, member] : object.items()) {
    if (name != key) return false;
  }
  return true;
}

// Both comparisons are false for a NaN, so it is refused along with values out of range; the
// bounds themselves pass.
bool is_number_within(const json& value, double lo, double hi) {
  if (!value.is_number()) return false;
  const double x = value.get<double>();
  return x >= lo && x <= hi;
}

bool is_whole_within(const json& value, std::int64_t lo, std::int64_t hi) {
  const std::optional<std::int64_t> n = json_whole_number(value);
  return n && *n >= lo && *n <= hi;
}

bool is_curve_point(const json& point) {
  if (!point.is_array() || point.size() < 2 || point.size() > 3) return false;
  for (const json& field : point) {
    if (!field.is_number()) return false;
  }
  return true;
}

// Rules run in the order form, x, y, bend, sequence, and previous_x moves on only when all have
// passed. The caller keeps one variable for the whole curve, starting at minus infinity so that
// the first point follows it under either comparison.
Checked<> check_point(DrawnKind kind, const json& point, std::size_t number, double& previous_x) {
  const std::string n = count_text(number);
  if (!is_curve_point(point)) return fail("point " + n + " is [x, y] or [x, y, bend]");
  const bool lfo = kind == DrawnKind::Lfo;
  // An LFO shape is one cycle: x = 1 is the next cycle's 0.
  const double x = point[0].get<double>();
  // Written as a negated range so that a NaN x is refused too. For an Lfo 0.999 passes and 1.0 is
  // refused, while the other kinds accept 1.0.
  if (!(x >= 0.0 && x <= 1.0) || (lfo && x >= 1.0)) return fail("point " + n + " has x outside the curve");
  const double lo = (lfo || kind == DrawnKind::Shape) ? -1.0 : 0.0;
  if (!is_number_within(point[1], lo, 1.0)) {
    return fail("point " + n + " has y outside " + message_number(lo) + " to 1");
  }
  if (point.size() == 3 && !is_number_within(point[2], -1.0, 1.0)) {
    return fail("point " + n + " has a bend outside -1 to 1");
  }
  // Other curves may put two points at one x, a vertical step.
  if (lfo ? !(x > previous_x) : !(x >= previous_x)) return fail("point " + n + " does not follow the one before");
  previous_x = x;
  return {};
}

Checked<> check_stage(const json& stage, std::size_t number) {
  const std::string n = count_text(number);
  if (!stage.is_object()) return fail("stage " + n + " is an object");
  for (const auto& [key, member] : stage.items()) {
    if (key != "t" && key != "l" && key != "c") return fail("stage " + n + " holds t, l and c");
  }
  const json* t = json_member(stage, "t");
  if (!t || !t->is_number()) return fail("a stage needs a time t");
  const json* l = json_member(stage, "l");
  if (!l || !l->is_number()) return fail("a stage needs a level l");
  // A bend that is no number is not examined: the reader takes it as
  // straight.
  const json* c = json_member(stage, "c");
  if (!is_number_within(*t, 0.0, kStageMaxSeconds) || !is_number_within(*l, 0.0, 1.0) ||
      (c && c->is_number() && !is_number_within(*c, -1.0, 1.0))) {
    return fail("stage " + n + " is out of range (t 0-60 s, l 0-1, c -1 to 1)");
  }
  return {};
}

// Runs after the stages, with their count, because the marks are indices into st counted from 0.
// pk is required; sus and loop may be absent or null. With 4 stages and pk = 1, sus may be 1 to 3;
// loop [0, 3] passes, [2, 2] and [1, 4] do not. loop is not held against pk or sus.
Checked<> check_stage_marks(const json& envelope, std::int64_t stages) {
  const json* pk_member = json_member(envelope, "pk");
  const std::optional<std::int64_t> pk = pk_member ? json_whole_number(*pk_member) : std::nullopt;
  if (!pk) return fail("an envelope names its peak stage pk");
  if (*pk < 0 || *pk >= stages) return fail("pk names no stage");
  if (const json* sus = json_member(envelope, "sus"); sus && !sus->is_null()) {
    if (!is_whole_within(*sus, *pk, stages - 1)) return fail("sus names no stage at or after the peak");
  }
  if (const json* loop = json_member(envelope, "loop"); loop && !loop->is_null()) {
    const bool pair = loop->is_array() && loop->size() == 2;
    const std::optional<std::int64_t> i = pair ? json_whole_number((*loop)[0]) : std::nullopt;
    const std::optional<std::int64_t> j = pair ? json_whole_number((*loop)[1]) : std::nullopt;
    if (!i || !j || *i < 0 || *i >= *j || *j >= stages) return fail("loop is [i, j] with i before j");
  }
  return {};
}

enum class StepForm : std::uint8_t { Number, Whole, Pitch };

// lo and hi are inclusive. For Pitch they bound the semitones alone, the flag having its own 0 to
// 1; for Whole they are cast to integers, so such a row needs whole bounds.
struct LaneRow {
  std::string_view name;
  StepForm form;
  double lo;
  double hi;
};

// In kStepLaneNames' order.
constexpr LaneRow kLaneTable[] = {
    {"gate", StepForm::Whole, 0, 3},      {"chance", StepForm::Number, 0, 1},
    {"pitch", StepForm::Pitch, -12, 12},  {"octave", StepForm::Whole, -2, 2},
    {"vel", StepForm::Whole, 0, 127},     {"dur", StepForm::Number, 0.05, 4},
    {"ratchet", StepForm::Whole, 1, 4},   {"mod", StepForm::Number, -1, 1},
};

constexpr bool lane_table_in_name_order() {
  for (std::size_t i = 0; i < kStepLaneNames.size(); ++i) {
    if (kLaneTable[i].name != kStepLaneNames[i]) return false;
  }
  return true;
}
// validate_lane uses an index found in kStepLaneNames to read kLaneTable, so a swapped row would
// check one lane by another's range. The size test stands first because it keeps the loop from
// reading past the end of a shorter table.
static_assert(std::size(kLaneTable) == kStepLaneNames.size() && lane_table_in_name_order());

bool step_fits(const LaneRow& lane, const json& step) {
  switch (lane.form) {
    case StepForm::Number:
      return is_number_within(step, lane.lo, lane.hi);
    case StepForm::Whole:
      return is_whole_within(step, static_cast<std::int64_t>(lane.lo), static_cast<std::int64_t>(lane.hi));
    // Type and size are tested before step[0] and step[1] are read, since indexing a constant json
    // array past its end is undefined. [7, 1] fits; a bare 7, [13, 0] and [7, 2] do not.
    case StepForm::Pitch:
      // Semitones, then the flag that holds the step's pitch.
      return step.is_array() && step.size() == 2 && is_number_within(step[0], lane.lo, lane.hi) &&
             is_whole_within(step[1], 0, 1);
  }
  return false;
}

bool is_lane_length(const json& value) { return is_whole_within(value, 1, static_cast<std::int64_t>(kLaneSteps)); }

// An empty list passes and a repeated index is not refused; the limit of 32 entries leaves room
// for one per step.
bool is_lock_list(const json& value) {
  if (!value.is_array() || value.size() > kLaneSteps) return false;
  for (const json& index : value) {
    if (!is_whole_within(index, 0, static_cast<std::int64_t>(kLaneSteps) - 1)) return false;
  }
  return true;
}

bool is_dice_amount(const json& value) { return is_number_within(value, 0.0, 1.0); }

// One of a slot's per-lane maps ("len", "lock", "dice"): an object whose
// keys are lane names, each value passing `fits`.
Checked<> check_lane_map(const json& map, std::string_view member, std::string_view not_object,
                         std::string_view range_tail, bool (*fits)(const json&)) {
  if (!map.is_object()) return fail(std::string(not_object));
  for (const auto& [key, value] : map.items()) {
    // An unknown lane and a bad value share one sentence: in len, "gate": 33 is refused as "len
    // gate is 1 to 32". The key is tested first, so fits sees only values of known lanes.
    if (!step_lane_index(key) || !fits(value)) return fail(std::string(member) + " " + key + std::string(range_tail));
  }
  return {};
}

}  // namespace drawn_check

// The comparison is exact, so "Gate" finds nothing. An index returned here is also a valid row of
// kLaneTable.
std::optional<std::size_t> step_lane_index(std::string_view name) {
  for (std::size_t i = 0; i < kStepLaneNames.size(); ++i) {
    if (kStepLaneNames[i] == name) return i;
  }
  return std::nullopt;
}

Checked<> validate_curve(DrawnKind kind, const nlohmann::json& value) {
  using namespace drawn_check;
  if (!value.is_object()) return fail("a curve is an object with pts");
  if (!only_key(value, "pts")) return fail("a curve holds pts and nothing else");
  const json* points = json_member(value, "pts");
  if (!points || !points->is_array()) return fail("a curve holds pts");
  if (points->size() < kCurveMinPoints || points->size() > kCurveMaxPoints) {
    return fail("a curve holds 2 to 64 points, not " + count_text(points->size()));
  }
  double previous_x = -std::numeric_limits<double>::infinity();
  std::size_t number = 1;
  for (const json& point : *points) {
    if (auto checked = check_point(kind, point, number++, previous_x); !checked) return checked;
  }
  return {};
}

Checked<> validate_envelope(const nlohmann::json& value) {
  using namespace drawn_check;
  if (!value.is_object()) return fail("an envelope is an object with st");
  for (const auto& [key, member] : value.items()) {
    if (key != "st" && key != "pk" && key != "sus" && key != "loop") return fail("an envelope holds st, pk, sus and loop");
  }
  const json* stages = json_member(value, "st");
  if (!stages || !stages->is_array()) return fail("an envelope holds st");
  if (stages->empty() || stages->size() > kEnvelopeMaxStages) {
    return fail("an envelope holds 1 to 32 stages, not " + count_text(stages->size()));
  }
  std::size_t number = 1;
  for (const json& stage : *stages) {
    if (auto checked = check_stage(stage, number++); !checked) return checked;
  }
  // Comes last because it needs a stage count already known to be 1 to 32; a stage out of range is
  // therefore reported before a bad pk.
  return check_stage_marks(value, static_cast<std::int64_t>(stages->size()));
}

Checked<> validate_spectrum(const nlohmann::json& value) {
  using namespace drawn_check;
  if (!value.is_object()) return fail("a spectrum is an object with a");
  if (!only_key(value, "a")) return fail("a spectrum holds a and nothing else");
  const json* levels = json_member(value, "a");
  bool numbers = levels && levels->is_array();
  if (numbers) {
    // A separate pass ahead of the count and the ranges, which decides the sentence: ["x", 2] is
    // refused as no list of levels, not for the 2. An empty list passes it and is refused by the
    // count.
    for (const json& level : *levels) numbers = numbers && level.is_number();
  }
  if (!numbers) return fail("a spectrum holds a list of levels");
  if (levels->empty() || levels->size() > kSpectrumMaxPartials) {
    return fail("a spectrum holds 1 to 512 partials, not " + count_text(levels->size()));
  }
  for (const json& level : *levels) {
    if (!is_number_within(level, 0.0, 1.0)) return fail("a partial level is 0 to 1");
  }
  return {};
}

Checked<> validate_pattern(const nlohmann::json& value) {
  using namespace drawn_check;
  if (!value.is_object()) return fail("a Pattern is an object with slots");
  if (!only_key(value, "slots")) return fail("a Pattern holds slots and nothing else");
  const json* slots = json_member(value, "slots");
  if (!slots || !slots->is_array()) return fail("a Pattern holds slots");
  if (slots->size() > kPatternMaxSlots) return fail("a Pattern holds at most 8 slots");
  for (const json& slot : *slots) {
    if (auto checked = validate_pattern_slot(slot); !checked) return checked;
  }
  return {};
}

Checked<> validate_pattern_slot(const nlohmann::json& value) {
  using namespace drawn_check;
  if (!value.is_object()) return fail("a Pattern slot is an object");
  for (const auto& [key, member] : value.items()) {
    Checked<> checked;
    if (key == "len") {
      checked = check_lane_map(member, "len", "len is an object of lane lengths", " is 1 to 32", is_lane_length);
    } else if (key == "lock") {
      checked = check_lane_map(member, "lock", "lock is an object of step lists", " lists step indices 0 to 31",
                               is_lock_list);
    } else if (key == "dice") {
      checked = check_lane_map(member, "dice", "dice is an object of amounts", " is 0 to 1", is_dice_amount);
    } else {
      // Whatever is not one of the three maps is taken as a lane name, so validate_lane is what
      // refuses an unknown key. Lanes may be left out, and an empty slot passes.
      checked = validate_lane(key, member);
    }
    if (!checked) return checked;
  }
  return {};
}

Checked<> validate_lane(std::string_view name, const nlohmann::json& value) {
  using namespace drawn_check;
  const std::optional<std::size_t> lane = step_lane_index(name);
  const std::string lane_name(name);
  if (!lane) return fail(lane_name + " is not a Pattern lane");
  if (!value.is_array()) return fail(lane_name + " is a list of 32 steps");
  if (value.size() != kLaneSteps) return fail(lane_name + " holds 32 steps, not " + count_text(value.size()));
  std::size_t number = 1;
  for (const json& step : value) {
    // The index from kStepLaneNames picks the range row. Steps are counted from 1 in the sentence:
    // a vel of 128 at value[2] gives "vel step 3 is out of range".
    if (!step_fits(kLaneTable[*lane], step)) return fail(lane_name + " step " + count_text(number) + " is out of range");
    ++number;
  }
  return {};
}

Checked<> validate_drawn(DrawnKind kind, const nlohmann::json& value) {
  switch (kind) {
    case DrawnKind::Envelope:
      return validate_envelope(value);
    case DrawnKind::Spectrum:
      return validate_spectrum(value);
    // The remaining kinds are checked as curves and differ only in the limits check_point applies,
    // so kind is passed on; a new kind with another form needs its own case.
    default:
      return validate_curve(kind, value);
  }
}

}  // namespace pellam
