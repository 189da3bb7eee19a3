#pragma once
// The documents the export tool wrote into this module. Constant for the
// life of the process.

#include <string_view>

namespace norb44 {

std::string_view engine_summary_text();
std::string_view exported_state_text();
std::string_view id_manifest_text();
// The literal null: the module carries no design-modules document.
std::string_view design_modules_text();
// Made from the Norb44 control table on first use, by whichever thread comes
// first; the text then lives until the process ends.
std::string_view parameter_document_text();
// That document's engine and parameters alone, as the parameter table reads
// them: without the model stages, whose reading parses the built-in netlist
// and manual a second time on the way to an instance's start.
std::string_view parameter_rows_text();

}  // namespace norb44
