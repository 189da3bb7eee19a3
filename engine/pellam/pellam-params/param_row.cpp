/*
 * Builds single rows and fits them to the builder's scope: sound-wide rows keep their key, layer
 * rows gain a letter in key and group, and splitting undoes the key part.
 */
#include "engine/pellam/pellam-params/param_row.h"

namespace pellam {

ParamRow make_param_row(std::string_view key, std::string_view label, RowKind kind, ValueDisplay display) {
  ParamRow row;
  row.key = std::string(key);
  row.label = std::string(label);
  row.kind = kind;
  row.display = display;
  return row;
}

ParamRow& push_param_row(RowBuilder& builder, ParamRow row) {
  if (builder.scope == kScopeSound) {
    row.group = builder.section;
  } else {
    // With scope B and section "LFO 3", key "x" becomes "b.x" and the group "B LFO 3"; without a
    // section the group is just "B".
    row.key = layer_key(builder.scope, row.key);
    row.group.assign(1, builder.scope == kScopeLayerA ? 'A' : 'B');
    if (!builder.section.empty()) {
      row.group.push_back(' ');
      row.group.append(builder.section);
    }
  }
  builder.rows.push_back(std::move(row));
  return builder.rows.back();
}

std::string layer_key(std::uint8_t layer, std::string_view key) {
  std::string out;
  out.reserve(key.size() + 2);
  out.push_back(layer == kScopeLayerA ? 'a' : 'b');
  out.push_back('.');
  out.append(key);
  return out;
}

std::pair<std::uint8_t, std::string_view> split_layer_key(std::string_view key) {
  if (key.size() >= 2 && key[1] == '.' && (key[0] == 'a' || key[0] == 'b')) {
    // The rest is a view into the caller's key.
    return {key[0] == 'a' ? kScopeLayerA : kScopeLayerB, key.substr(2)};
  }
  return {kScopeSound, key};
}

}  // namespace pellam
