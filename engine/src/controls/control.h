#pragma once
// The controls of a model: one record per knob, switch or setting, with the
// texts that say where its range comes from, and the lookup the voices use
// to read a control's value with the user's overrides applied.
//
// Control names live as long as the process: the tables are built once per
// design, and the voices keep views of the names. Every constructor interns
// the name it is given, so a caller may pass a temporary text.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "common/poison_mutex.h"
#include "engine/src/documents/manual_model.h"

namespace engine {

// One value the manual model states: a behaviour's parameter or a stated
// value (see the design build, which makes the list in document order).
struct StatedFigure {
  std::string name;
  std::string value;  // as stated, such as "20" or "20Hz ~ 20kHz"
  std::optional<std::string> unit;
  PageList pages;
  std::string behaviour;  // empty for a stated value
  std::string block;      // empty when none
  std::string kind;       // empty for a stated value
  std::string_view origin;  // static: "behaviour parameter" or "stated value"

  bool operator==(const StatedFigure&) const = default;
};

// A range the manual states as two figures joined by "~".
struct StatedRange {
  PageList pages;
  std::string citation;
  double min = 0.0;
  double max = 0.0;

  bool operator==(const StatedRange&) const = default;
};

// A range that breaks the record's invariant (an end that is not a number,
// or min above max). A design build reports it instead of stopping.
struct ControlError {
  std::string message;

  bool operator==(const ControlError&) const = default;
};

// What a table gives for a control whose range is read from the manual.
struct ControlFields {
  std::string_view name;
  std::string_view label;
  double default_value = 0.0;
  std::string_view unit;
  std::string_view help;
};

// A static row of a control table.
struct ControlRow {
  std::string_view name;
  std::string_view label;
  std::string_view unit;
  double min = 0.0;
  double max = 0.0;
  double default_value = 0.0;
  std::string_view help;
};

// The manual block a Vector control belongs to and the words the block uses
// for its function; given by the Vector model's own lookup. A control that
// stands for the switches of several blocks names a companion that appends
// the other blocks' pages after its own block's.
struct VectorBlockRef {
  std::string block_id;
  std::string function_word;
  void (*extra_pages)(const std::vector<ModelBlock>& blocks, PageList& pages) = nullptr;
};
using VectorBlockOf = std::function<std::optional<VectorBlockRef>(std::string_view name)>;

// The rules the Split table reads its ranges by.
namespace range_rule {
struct StudyDrawn {};
struct Modelled {};
struct Tilde {
  double scale = 1.0;
  std::string_view key;
};
struct Symmetric {
  double scale = 1.0;
  std::string_view key;
};
struct UpperOnly {
  double scale = 1.0;
  std::string_view key;
};
struct Steps {
  std::string_view range_key;
  std::string_view steps_key;
};
struct Positions {
  std::string_view key;
};
struct Switches {
  std::string_view key;
};
}  // namespace range_rule

using RangeRule =
    std::variant<range_rule::StudyDrawn, range_rule::Modelled, range_rule::Tilde,
                 range_rule::Symmetric, range_rule::UpperOnly, range_rule::Steps,
                 range_rule::Positions, range_rule::Switches>;

struct RangeRuleContext {
  std::string_view study_provenance;     // controls the study alone draws
  std::string_view modelled_provenance;  // controls the engine models
  std::span<const StatedFigure> figures;
};

struct Control {
  std::string_view name;  // interned: lives until the process ends
  std::string label;
  double min = 0.0;
  double max = 0.0;
  double default_value = 0.0;
  std::string unit;
  PageList pages;
  std::string source;
  std::string note;
  bool range_from_manual = false;
  bool default_from_manual = false;

  bool operator==(const Control&) const = default;

  // The constructor of almost every table row: the engine's own range, the
  // provenance phrase and the help joined into the note. Numbers are stored
  // as passed.
  static Control make(std::string_view provenance, std::string_view name, std::string_view label,
                      double min, double max, double default_value, std::string_view unit,
                      std::string_view help);

  static Control with_note(std::string name, std::string label, double min, double max,
                           double default_value, std::string_view unit, std::string note);

  // Name "{group}_{item}", label "{group} {item}".
  static Control grouped(std::string_view group_key, std::string_view group_label,
                         std::string_view item_key, std::string_view item_label, double min,
                         double max, double default_value, std::string_view unit,
                         std::string_view provenance, std::string_view help);

  static Control from_stated(std::string name, std::string label, double min, double max,
                             double default_value, std::string_view unit, PageList pages,
                             std::string note, bool range_from_manual, std::string source);

  // Refuses a range that is inverted or not made of numbers; the default is
  // clamped into the range.
  static std::expected<Control, ControlError> from_stated_figure(const ControlFields& fields,
                                                                 const StatedFigure& figure,
                                                                 double min, double max,
                                                                 bool range_from_manual,
                                                                 std::string reason);

  // With both a figure and a range the control cites the manual (the range
  // is checked, the default clamped); otherwise it is a modelled control.
  static std::expected<Control, ControlError> from_stated_range(
      std::string_view provenance, std::string_view name, std::string_view label,
      const std::optional<StatedFigure>& figure,
      const std::optional<std::pair<double, double>>& range, double default_value,
      std::string_view unit, std::string_view help);

  // `term` is the manual's word for the quantity. The default is never
  // clamped.
  static Control from_cited_range(std::string_view name, std::string_view label,
                                  const std::optional<StatedRange>& range, double min, double max,
                                  double default_value, std::string_view unit,
                                  std::string_view help, std::string_view term);

  // `unknown` names an entry of the manual model's unknowns.
  static Control from_manual_block(const ManualModel& manual, std::string_view name,
                                   std::string_view label, double min, double max,
                                   double default_value, std::string_view unit,
                                   std::optional<std::string_view> unknown,
                                   std::string_view help);

  // An empty block id says the model names no block for the function.
  static Control from_block_id(const std::vector<ModelBlock>& blocks, std::string name,
                               std::string label, double min, double max, double default_value,
                               std::string_view unit, std::string_view block_id,
                               std::string note);

  static Control from_vector_block(const std::vector<ModelBlock>& blocks, std::string name,
                                   std::string label, double min, double max,
                                   double default_value, std::string_view unit, std::string note,
                                   const VectorBlockOf& vector_block_of);

  // A figure the rule cannot use (missing, unreadable, not finite, or one
  // whose span would be inverted) gives the modelled row, so in practice
  // this never answers an error.
  static std::expected<Control, ControlError> from_range_rule(
      const RangeRuleContext& context, std::string name, std::string label, double min,
      double max, double default_value, std::string_view unit, const RangeRule& rule,
      std::string help);
};

// Appends one `from_vector_block` control per row, noted "{provenance}; {help}".
void push_vector_rows(std::vector<Control>& list, const std::vector<ModelBlock>& blocks,
                      std::string_view provenance, std::span<const ControlRow> rows,
                      const VectorBlockOf& vector_block_of);

// Overrides by control name. Lookups by view do not allocate.
struct ControlNameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const noexcept {
    return std::hash<std::string_view>{}(name);
  }
};
using ControlValues = std::unordered_map<std::string, double, ControlNameHash, std::equal_to<>>;

// The first control named exactly `name`, or null.
const Control* find_control(std::span<const Control> controls, std::string_view name);
// A list that dies with the call would leave the answer pointing into freed
// memory: hold the list first.
const Control* find_control(std::vector<Control>&& controls, std::string_view name) = delete;

// The first control named exactly `name`: its override clamped into its
// range, or its default when there is no finite override; 0 for an unknown
// name. Called per note and per block, so it never allocates.
double control_value(std::span<const Control> controls, std::string_view name,
                     const ControlValues& values);
// The same for `control`, found by the caller (null: 0), named `name`.
double control_value(const Control* control, std::string_view name, const ControlValues& values);

// Process-lifetime copy of a control name; equal names share one copy.
// Every table, kit voice rows included, shares the one table below.
std::string_view intern_control_name(std::string_view name);

// The process-wide names behind `intern_control_name`, never shrunk. Set
// nodes never move, so a handed-out view outlives every rehash. A holder
// that failed poisons the lock, and interning goes on regardless: a failed
// insert leaves the set as it was.
using ControlNameTable =
    common::PoisonMutex<std::unordered_set<std::string, ControlNameHash, std::equal_to<>>>;
ControlNameTable& control_name_table();

std::string manual_citation(const StatedFigure& figure);

// `key` must be lower case already.
std::optional<StatedFigure> manual_record_named(std::span<const StatedFigure> figures,
                                                std::string_view key);
std::optional<StatedFigure> manual_record_matching(std::span<const StatedFigure> figures,
                                                   std::string_view key);

// Selects figures by short keys; serial and assembly numbers never match.
bool figure_matches_keys(std::span<const std::string_view> keys, const StatedFigure& figure);
// The same test with the keys' slugs made once, for a caller that tries
// many figures against the same keys.
std::vector<std::string> figure_key_slugs(std::span<const std::string_view> keys);
bool figure_matches_slugs(std::span<const std::string> key_slugs, const StatedFigure& figure);

// While one lives on a thread, figure_matches_slugs reads the slugs of the
// figures of `figures` made here once, instead of making them at every
// call: for a caller that tries many keys against one list that does not
// change meanwhile (a design's build tries every control's keys against
// every figure). Scopes nest; the answers are the same either way.
class FigureSlugScope {
 public:
  explicit FigureSlugScope(std::span<const StatedFigure> figures);
  ~FigureSlugScope();
  FigureSlugScope(const FigureSlugScope&) = delete;
  FigureSlugScope& operator=(const FigureSlugScope&) = delete;

 private:
  friend bool figure_matches_slugs(std::span<const std::string> key_slugs, const StatedFigure& figure);
  std::span<const StatedFigure> figures_;
  std::vector<std::string> names_;
  // Whether the figure's unit rules it out (a serial or assembly number).
  std::vector<bool> ruled_out_;
  FigureSlugScope* outer_ = nullptr;
};

}  // namespace engine
