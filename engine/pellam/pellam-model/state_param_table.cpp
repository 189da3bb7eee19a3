#include "engine/pellam/pellam-model/state_param_table.h"

#include "common/once.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam {
namespace {

common::OnceCell<std::vector<ParamRow>>& state_table_cell() {
  static common::OnceCell<std::vector<ParamRow>> cell;
  return cell;
}

}  // namespace

void init_state_param_table(std::span<const ParamRow> rows) {
  state_table_cell().get_or_init([rows] {
    std::vector<ParamRow> table = param_table();
    table.insert(table.end(), rows.begin(), rows.end());
    return table;
  });
}

const std::vector<ParamRow>* state_param_table() { return state_table_cell().get(); }

}  // namespace pellam
