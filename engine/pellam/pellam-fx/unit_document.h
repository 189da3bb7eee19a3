#pragma once
// The settings documents effect units write in the preset form: product,
// display name and every listed row's current value.

#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-params/param_bank.h"

namespace pellam {

// One listed row: its name after the place name and the full stop
// (`band1.freq`) and its reference.
struct UnitRowEntry {
  std::string_view name;
  ParamRef ref;
};

// Keys sorted by their bytes in every object; a non-finite value is null.
nlohmann::json write_unit_document(std::string_view product, std::string_view place,
                                   std::span<const UnitRowEntry> rows, const BankView& bank);

// The shown kind, a blank and the place's trailing digits: ("EQ", "eq2")
// gives "EQ 2". The units whose documents carry their own name use it.
std::string unit_document_name(std::string_view shown, std::string_view place);

// "Reverb 2" for verb2, "Utility 1" for util1, "Delay 1" for delay1; any
// other stem as it stands ("eq 1").
std::string unit_display_name(std::string_view place);

}  // namespace pellam
