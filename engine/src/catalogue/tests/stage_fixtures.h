#pragma once
// Small manuals and netlists for the catalogue's tests.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "engine/src/catalogue/model_stages.h"
#include "engine/src/documents/ir.h"
#include "engine/src/documents/manual_model.h"

namespace engine::test {

inline ModelBlock block(std::string_view id, std::string_view name = {}, PageList pages = {},
                        std::string_view role = {}) {
  ModelBlock b;
  b.id = std::string(id);
  b.name = std::string(name);
  b.pages = std::move(pages);
  b.role = std::string(role);
  return b;
}

inline ManualModel manual_of(std::vector<ModelBlock> blocks) {
  ManualModel manual;
  manual.blocks = std::move(blocks);
  return manual;
}

inline IrComponent drawn(std::string_view label, std::vector<std::string> stereotypes = {},
                         std::string_view id = "U1") {
  IrComponent component;
  component.id = std::string(id);
  component.label = std::string(label);
  component.stereotypes = std::move(stereotypes);
  return component;
}

inline Ir netlist_of(std::vector<IrComponent> components) {
  Ir ir;
  ir.components = std::move(components);
  return ir;
}

inline std::vector<std::string> ids_of(const StageList& stages) {
  std::vector<std::string> ids;
  for (const ManualModelStage& stage : stages) ids.push_back(stage.id);
  return ids;
}

}  // namespace engine::test
