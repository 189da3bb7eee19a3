#include "plugins/plinthwork-norb44/exported_records.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "common/once.h"
#include "plugins/plinthwork-norb44/builtin_documents.h"

namespace norb44 {
namespace {

using common::Field;
using common::Node;
using common::Presence;
using common::ReadError;
using common::into;

[[noreturn]] void end_process(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

std::expected<Summary, ReadError> read_summary_node(const Node& node) {
  Summary summary;
  auto read = common::read_record(node, "struct Summary",
                                  {{"engine", into(summary.engine)},
                                   {"instrument", into(summary.instrument)},
                                   {"study", into(summary.study)},
                                   {"keyId", into(summary.key_id)},
                                   {"exported", into(summary.exported), Presence::Optional}});
  if (!read) return std::unexpected(std::move(read.error()));
  return summary;
}

constexpr std::string_view kPairExpected = "a tuple of size 2";

std::expected<std::pair<std::string, std::string>, ReadError> read_patch(const Node& node) {
  const Node::Array* array = node.array();
  if (array == nullptr) return std::unexpected(common::invalid_type(node, kPairExpected));
  if (array->size() < 2) {
    return std::unexpected(common::invalid_length(node, array->size(), kPairExpected));
  }
  if (array->size() > 2) {
    return std::unexpected(
        common::invalid_length(node, array->size(), "fewer elements in array"));
  }
  auto from = common::read_string((*array)[0]);
  if (!from) return std::unexpected(std::move(from.error()));
  auto to = common::read_string((*array)[1]);
  if (!to) return std::unexpected(std::move(to.error()));
  return std::pair{std::move(*from), std::move(*to)};
}

std::expected<ExportedState, ReadError> read_exported_state_node(const Node& node) {
  ExportedState state;
  auto read = common::read_record(
      node, "struct ExportedState",
      {{"controls", into(state.controls, common::map_of(&common::read_f64)), Presence::Optional},
       {"patches", into(state.patches, common::seq_of(&read_patch)), Presence::Optional}});
  if (!read) return std::unexpected(std::move(read.error()));
  return state;
}

std::expected<IdManifest, ReadError> read_id_manifest_node(const Node& node) {
  IdManifest manifest;
  auto read = common::read_record(node, "struct IdManifest",
                                  {{"keys", into(manifest.keys), Presence::Optional}});
  if (!read) return std::unexpected(std::move(read.error()));
  return manifest;
}

std::expected<PublishedControl, ReadError> read_control_node(const Node& node) {
  PublishedControl control;
  std::optional<std::string> stage;
  auto read = common::read_record(
      node, "struct Control",
      {{"name", into(control.name)},
       {"label", into(control.label), Presence::Optional},
       {"min", into(control.min)},
       {"max", into(control.max)},
       {"default", into(control.default_value)},
       {"unit", into(control.unit), Presence::Optional},
       {"pages", into(control.pages), Presence::Optional},
       {"note", into(control.note), Presence::Optional},
       {"rangeFromManual", into(control.range_from_manual), Presence::Optional},
       {"stage", into(stage), Presence::Optional}});
  if (!read) return std::unexpected(std::move(read.error()));
  control.stage = stage.value_or(std::string());
  return control;
}

std::expected<Published, ReadError> read_published_node(const Node& node) {
  Published published;
  auto read = common::read_record(
      node, "struct Published",
      {{"parameters", into(published.parameters, common::seq_of(&read_control_node))}});
  if (!read) return std::unexpected(std::move(read.error()));
  return published;
}

}  // namespace

std::expected<Summary, ReadError> parse_summary(std::string_view text) {
  return common::read_json_text(text, read_summary_node);
}

std::expected<ExportedState, ReadError> parse_exported_state(std::string_view text) {
  return common::read_json_text(text, read_exported_state_node);
}

std::expected<IdManifest, ReadError> parse_id_manifest(std::string_view text) {
  return common::read_json_text(text, read_id_manifest_node);
}

std::expected<Published, ReadError> parse_published(std::string_view text) {
  return common::read_json_text(text, read_published_node);
}

Summary read_summary() {
  auto summary = parse_summary(engine_summary_text());
  if (!summary) end_process(kSummaryUnreadable);
  return std::move(*summary);
}

ExportedState default_instrument_document() {
  auto state = parse_exported_state(exported_state_text());
  if (!state) return ExportedState{};
  return std::move(*state);
}

std::vector<std::string> read_id_manifest() {
  auto manifest = parse_id_manifest(id_manifest_text());
  if (!manifest) return {};
  return std::move(manifest->keys);
}

std::span<const PublishedControl> published_parameters() {
  static common::OnceCell<std::vector<PublishedControl>> controls;
  return controls.get_or_init([] {
    auto published = parse_published(parameter_rows_text());
    if (!published) end_process(kParametersUnreadable);
    return std::move(published->parameters);
  });
}

}  // namespace norb44
