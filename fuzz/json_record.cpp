// The strict record reader: any text through parse_json, then the tree
// through read_record with every kind of field, both record forms, aliases,
// optional fields and nesting.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_read.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_target.h"

namespace fuzz_json_record {

namespace {

// Parses the text into one node tree and offers that tree to each record reader, accepting a
// refusal as long as it carries a message. Inner is the leaf record: read_inner fills it, either
// from the root or, through read_outer, as the map values and sequence items of Outer. Its three
// fields each use a different presence rule.
struct Inner {
  std::string name;
  std::uint8_t c = 0;
  std::optional<std::vector<std::int32_t>> list;
};

std::expected<Inner, common::ReadError> read_inner(const common::Node& node) {
  Inner inner;
  // The fields of a local are filled in place, so a failure returns the error alone and a
  // half-filled record never leaves the function.
  auto read = common::read_record(node, "struct Inner",
                                  {{"name", common::into(inner.name), common::Presence::Required, "n"},
                                   {"c", common::into(inner.c), common::Presence::Optional},
                                   {"list", common::into(inner.list), common::Presence::OptionalInObject}});
  if (!read) return std::unexpected(read.error());
  return inner;
}

struct Outer {
  std::uint64_t id = 0;
  double x = 0.0;
  bool flag = false;
  std::map<std::string, Inner> by_name;
  std::vector<Inner> seq;
  // The integer fields differ in width and sign: 70000 fits u32 but not small, whose largest value
  // is 65535.
  std::optional<std::uint16_t> small;
  std::int64_t big = 0;
  std::uint32_t u32 = 0;
  std::size_t kind = 0;
  common::Node any;
  nlohmann::json raw;
};

constexpr std::string_view kKinds[] = {"Alpha", "Beta", "Gamma"};

std::expected<Outer, common::ReadError> read_outer(const common::Node& node) {
  Outer outer;
  // Binds the list of names, which leaves a reader that takes only a node, the same shape as
  // read_inner.
  auto read_kind = [](const common::Node& n) { return common::read_variant(n, kKinds); };
  auto read = common::read_record(
      node, "struct Outer",
      {{"id", common::into(outer.id)},
       {"x", common::into(outer.x), common::Presence::Optional},
       {"flag", common::into(outer.flag), common::Presence::Optional},
       {"by_name", common::into(outer.by_name, common::map_of(read_inner)), common::Presence::Optional},
       {"seq", common::into(outer.seq, common::seq_of(read_inner)), common::Presence::Optional},
       {"small", common::into(outer.small), common::Presence::Optional},
       {"big", common::into(outer.big), common::Presence::Optional},
       {"u32", common::into(outer.u32), common::Presence::Optional},
       {"kind", common::into(outer.kind, read_kind), common::Presence::Optional},
       {"any", common::into(outer.any), common::Presence::Optional},
       {"raw", common::into(outer.raw), common::Presence::Optional}});
  if (!read) return std::unexpected(read.error());
  return outer;
}

}  // namespace

int test_one_input(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text_of(data, size);
  auto root = common::parse_json(text);
  fuzz::require_reason(root);
  // A shallow limit must refuse, never crash, where the default one reads.
  auto shallow = common::parse_json(text, 3);
  fuzz::require_reason(shallow);
  // The rule runs one way: a text nested too deeply for the limit of 3 may still read by default,
  // but never the reverse. It has to come before the early return below, because a root that
  // failed is the very case that would break it.
  if (shallow) fuzz::require(root.has_value(), "what reads at depth 3 reads at the default depth");
  if (!root) return 0;

  (void)common::describe(*root);
  const nlohmann::json value = common::node_to_json(*root);
  (void)common::node_from_json(value);
  fuzz::require_reason(read_outer(*root));
  fuzz::require_reason(read_inner(*root));
  fuzz::require_reason(common::read_seq(*root, read_inner));
  fuzz::require_reason(common::read_map(*root, common::read_f64));
  return 0;
}

[[maybe_unused]] const bool added = fuzz::add_target({"json_record", test_one_input, nullptr});

}  // namespace fuzz_json_record
