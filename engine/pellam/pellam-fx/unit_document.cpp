#include "engine/pellam/pellam-fx/unit_document.h"

namespace pellam {

nlohmann::json write_unit_document(std::string_view, std::string_view, std::span<const UnitRowEntry>, const BankView&) {
  return {};
}
std::string unit_display_name(std::string_view) { return {}; }

}  // namespace pellam
