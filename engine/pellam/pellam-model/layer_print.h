#pragma once
// layer.print: one layer plays a Zone set. The chosen sources of the layer
// go off, one main source becomes a sample player in Play mode playing the
// material (listed with the Sound when new), and the drawn curves and
// routes of the replaced sources go with them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/sound_material.h"
#include "engine/pellam/pellam-model/working_doc.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {

// What the apply read and checked; the body prints it.
struct LayerPrint {
  char layer = 'a';
  // Each "s1", "s2", "s3", "sub" or "noi", in request order, repeats kept.
  std::vector<std::string> sources;
  int sample_digit = 1;  // the source that plays the print, 1..3
  SoundMaterial material;
  bool material_is_new = false;
  std::vector<std::string> prefixes;
  std::vector<std::pair<std::string, double>> values;  // full keys, in order
  std::vector<std::uint8_t> removed_slots;
};

struct PrintedLayer {
  nlohmann::json payload;  // the change record, without "what"
  std::size_t removed_routes = 0;
};

// The key prefixes the sources own, source by source: a main source N owns
// "{L}.s{N}", "{L}.an{N}", "{L}.wt{N}", "{L}.smp{N}", "{L}.hm{N}" and
// "{L}.md{N}"; "sub" and "noi" own "{L}.sub" and "{L}.noi".
std::vector<std::string> print_source_prefixes(char layer, const std::vector<std::string>& sources);

// Removes the routes in the slots and those into a key under a prefix, by
// the one route removal rule; gives how many went.
std::size_t remove_print_routes(WorkingDoc& doc, const ParamTableView& view, const std::vector<std::uint8_t>& slots,
                                const std::vector<std::string>& prefixes);

// The print on a copy of doc. Fails only when the engine or mode row, or
// its "Sample" or "Play" choice, is missing from the table.
CommandResult<PrintedLayer> layer_print_body(const WorkingDoc& doc, const LayerPrint& print,
                                             const ParamTableView& view);

// The row's apply: the change record with "what" {"layer", "material",
// "id", "source", "removed_routes"}; doc is never changed.
CommandResult<nlohmann::json> layer_print_apply(const WorkingDoc& doc, const nlohmann::json& params,
                                                const ParamTableView& view);

// "Printed Layer {A|B}", "?" for the letter when the payload lacks it.
std::string layer_print_describe(const nlohmann::json& payload);
std::string layer_print_row_describe(const nlohmann::json& payload, const ParamTableView& view);

}  // namespace pellam
