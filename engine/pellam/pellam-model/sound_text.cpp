/*
 * Turns Sound text into a JSON value, and a JSON value into text with a settled member order.
 * Writing walks the tree from the root with a Shape beside each value: order_of gives the names an
 * object puts first, while member_shape and element_shape pick the Shape of what lies inside. A
 * params object takes its order from the parameter table instead of a name list. Reading runs the
 * size check, then the parser, then the conversion to nlohmann's type, and stops at the first
 * refusal.
 */
#include "engine/pellam/pellam-model/sound_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "common/json_read.h"
#include "common/json_write.h"
#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-model/validate.h"

namespace pellam {
namespace sound_text_order {

using nlohmann::json;

// What an object or array in a Sound document is, decided by where it lies;
// the shape picks the member order and the shapes of what it holds.
enum class Shape : std::uint8_t {
  // Where ordering ends: TextWriter hands a Plain value, with all it holds, to JsonWriter in one
  // call, so none of the tables below reach into it.
  Plain,
  Document,
  Params,
  RouteList,
  RouteRow,
  Curves,
  Drawn,
  StageList,
  Stage,
  Steps,
  Pattern,
  SlotList,
  Slot,
  Lanes,
  MaterialList,
  Material,
  VariationList,
  Variation,
  Meta,
  Clip,
  TipList,
  Tip,
  Tuning,
  Locks,
  MapList,
  Mapping,
  Alg,
};

using Order = std::span<const std::string_view>;

// A name's position here is its position in the text, so moving one changes the text of documents
// that hold it. A member missing from its list is still written, after the listed ones. The array
// length has to grow with the names, or the list no longer compiles.
constexpr std::array<std::string_view, 24> kDocumentOrder = {
    "format", "schema", "kind",       "product", "product_version", "name",   "seed",  "params",
    "routes", "curves", "steps",      "materials", "assign",        "variations", "corners", "macros",
    "tuning", "scale",  "alg",        "meta",    "slot",            "other",  "locks", "maps"};
constexpr std::array<std::string_view, 11> kRouteOrder = {"slot", "src",    "srcB", "dst",  "pol", "curve",
                                                          "smooth", "via", "viaAmt", "mute", "mode"};
constexpr std::array<std::string_view, 5> kMaterialOrder = {"id", "kind", "hash", "name", "path"};
constexpr std::array<std::string_view, 5> kVariationOrder = {"n", "name", "params", "routes", "assign"};
constexpr std::array<std::string_view, 16> kMetaOrder = {
    "category", "sub",  "character", "features",        "cpu",    "cpu_pct", "author", "description",
    "usage",    "tags", "date",      "product_version", "origin", "vector",  "clip",   "tips"};
constexpr std::array<std::string_view, 3> kClipOrder = {"tempo", "bars", "notes"};
constexpr std::array<std::string_view, 4> kTipOrder = {"key", "lo", "hi", "note"};
constexpr std::array<std::string_view, 4> kTuningOrder = {"name", "scl", "kbm", "tun"};
constexpr std::array<std::string_view, 6> kDrawnOrder = {"pts", "st", "pk", "sus", "loop", "a"};
constexpr std::array<std::string_view, 3> kStageOrder = {"t", "l", "c"};
constexpr std::array<std::string_view, 11> kSlotOrder = {"len", "gate", "chance", "pitch", "octave", "vel",
                                                         "dur", "ratchet", "mod", "lock", "dice"};
constexpr std::array<std::string_view, 8> kLaneOrder = {"gate", "chance", "pitch", "octave",
                                                        "vel",  "dur",    "ratchet", "mod"};
constexpr std::array<std::string_view, 6> kLocksOrder = {"prefixes", "keys", "routes", "tuning", "mpe", "never"};
constexpr std::array<std::string_view, 4> kMappingOrder = {"cc", "chan", "key", "mode"};
constexpr std::array<std::string_view, 9> kAlgOrder = {"osc",     "table", "grain", "spectral", "partial",
                                                       "modal",   "zdf",   "iir",   "vector"};

// An empty order is a valid answer: write_object then has no names to put first and writes all
// members in byte order. Curves, Steps and Pattern rely on this, and so does a list shape whose
// value turns out to be an object.
Order order_of(Shape shape) {
  switch (shape) {
    case Shape::Document: return kDocumentOrder;
    case Shape::RouteRow: return kRouteOrder;
    case Shape::Material: return kMaterialOrder;
    case Shape::Variation: return kVariationOrder;
    case Shape::Meta: return kMetaOrder;
    case Shape::Clip: return kClipOrder;
    case Shape::Tip: return kTipOrder;
    case Shape::Tuning: return kTuningOrder;
    case Shape::Drawn: return kDrawnOrder;
    case Shape::Stage: return kStageOrder;
    case Shape::Slot: return kSlotOrder;
    case Shape::Lanes: return kLaneOrder;
    case Shape::Locks: return kLocksOrder;
    case Shape::Mapping: return kMappingOrder;
    case Shape::Alg: return kAlgOrder;
    default: return {};
  }
}

// Parent and key decide together: "params" is Params under a Document or a Variation but Plain
// under Meta.
Shape member_shape(Shape parent, std::string_view key) {
  switch (parent) {
    case Shape::Document:
      if (key == "params") return Shape::Params;
      if (key == "routes") return Shape::RouteList;
      if (key == "curves") return Shape::Curves;
      if (key == "steps") return Shape::Steps;
      if (key == "materials") return Shape::MaterialList;
      if (key == "variations") return Shape::VariationList;
      if (key == "meta") return Shape::Meta;
      if (key == "tuning") return Shape::Tuning;
      if (key == "alg") return Shape::Alg;
      // What lies under "other" is ordered like the root itself, however deep such documents nest.
      if (key == "other") return Shape::Document;
      if (key == "locks") return Shape::Locks;
      if (key == "maps") return Shape::MapList;
      return Shape::Plain;
    case Shape::Variation:
      if (key == "params") return Shape::Params;
      if (key == "routes") return Shape::RouteList;
      return Shape::Plain;
    case Shape::Meta:
      if (key == "clip") return Shape::Clip;
      if (key == "tips") return Shape::TipList;
      return Shape::Plain;
    case Shape::Curves: return Shape::Drawn;
    case Shape::Drawn: return key == "st" ? Shape::StageList : Shape::Plain;
    case Shape::Steps: return Shape::Pattern;
    case Shape::Pattern: return key == "slots" ? Shape::SlotList : Shape::Plain;
    case Shape::Slot: return key == "len" || key == "lock" || key == "dice" ? Shape::Lanes : Shape::Plain;
    default: return Shape::Plain;
  }
}

// A shape that is no list gives Plain, so the elements of an array found where an object belongs,
// say under "meta", are written without ordering.
Shape element_shape(Shape list) {
  switch (list) {
    case Shape::RouteList: return Shape::RouteRow;
    case Shape::StageList: return Shape::Stage;
    case Shape::SlotList: return Shape::Slot;
    case Shape::MaterialList: return Shape::Material;
    case Shape::VariationList: return Shape::Variation;
    case Shape::TipList: return Shape::Tip;
    case Shape::MapList: return Shape::Mapping;
    default: return Shape::Plain;
  }
}

class TextWriter {
 public:
  TextWriter(std::string& out, const ParamTableView& view) : writer_(out), view_(view) {}

  // The value's real type goes before the shape its place suggests. A number under "routes" is
  // written as it stands, and an array under "params" takes the array branch, so write_params only
  // sees objects.
  void write(const json& value, Shape shape) {
    if (shape == Shape::Plain || !value.is_structured()) {
      writer_.value(value);
    } else if (value.is_array()) {
      const Shape inner = element_shape(shape);
      writer_.begin_array();
      for (const json& element : value) write(element, inner);
      writer_.end_array();
    } else if (shape == Shape::Params) {
      write_params(value);
    } else {
      write_object(value, shape);
    }
  }

 private:
  // Two passes write each member once: the listed names that are present, then the rest. A root
  // holding "zeta", "params" and "format" comes out as format, params, zeta.
  void write_object(const json& object, Shape shape) {
    const Order order = order_of(shape);
    writer_.begin_object();
    for (const std::string_view name : order) {
      const auto found = object.find(name);
      if (found == object.end()) continue;
      writer_.key(name);
      write(*found, member_shape(shape, name));
    }
    // nlohmann's map walks the rest in byte order already.
    for (const auto& [name, member] : object.items()) {
      // Without this skip a listed member would be written a second time and the text would repeat
      // its key.
      if (std::find(order.begin(), order.end(), name) != order.end()) continue;
      writer_.key(name);
      write(member, member_shape(shape, name));
    }
    writer_.end_object();
  }

  void write_params(const json& params) {
    constexpr std::size_t kNoRow = std::numeric_limits<std::size_t>::max();
    // (row, member): rows first in table order, then the keys that name no
    // row, whose stable sort keeps them in byte order.
    std::vector<std::pair<std::size_t, json::const_iterator>> members;
    members.reserve(params.size());
    for (auto it = params.begin(); it != params.end(); ++it) {
      const std::optional<std::uint16_t> row = param_row_find(view_, it.key());
      // Row indices are 16 bits wide, so kNoRow lies above each of them and sends unknown keys to
      // the end. With "b" at row 5, "c" at row 2 and "a" unknown, the order becomes c, b, a.
      members.emplace_back(row ? *row : kNoRow, it);
    }
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    writer_.begin_object();
    for (const auto& [row, it] : members) {
      writer_.key(it.key());
      writer_.value(*it);
    }
    writer_.end_object();
  }

  common::JsonWriter writer_;
  const ParamTableView& view_;
};

}  // namespace sound_text_order

// The limit itself still passes: 1048576 bytes give no refusal, 1048577 do.
std::optional<std::string> sound_text_size_check(std::size_t bytes) {
  if (bytes <= kSoundTextLimit) return std::nullopt;
  const SizeTexts texts = size_texts(bytes, kSoundTextLimit);
  return "this file is " + texts.size + " and the limit is " + texts.limit;
}

std::expected<nlohmann::json, std::string> read_sound_text(std::string_view text) {
  // Checked before the reader sees a byte: a text over the limit is never
  // parsed, however it is made.
  if (auto refusal = sound_text_size_check(text.size())) return std::unexpected(std::move(*refusal));
  // The depth bound stops deeply nested text inside the parser, before node_to_json walks the
  // result.
  auto root = common::parse_json(text, common::kDefaultMaxDepth);
  if (!root) return std::unexpected("this is not valid JSON (" + root.error().message + ")");
  return common::node_to_json(*root);
}

std::string write_sound_text(const nlohmann::json& document, const ParamTableView& view) {
  std::string out;
  sound_text_order::TextWriter(out, view).write(document, sound_text_order::Shape::Document);
  return out;
}

}  // namespace pellam
