#pragma once
// The sample library's socket methods that work on the open library and
// the instance's bank: search, tag, kit, slot, audition and load-kit; and
// the rows and records their replies carry. Each takes the instance's
// SampleLibrary and the request's params; every error is of kind "invalid".

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/command_error.h"
#include "sample-library/library.h"
#include "sample-library/sample_bank.h"

namespace host {

class SampleLibrary;

using SamplesAnswer = std::expected<nlohmann::json, CommandError>;

// The answer of every method that needs an open library when none is.
inline constexpr std::string_view kNoSamplesFolderMessage = "no samples folder is open";

SamplesAnswer handle_samples_search(SampleLibrary& samples, const nlohmann::json& params);
SamplesAnswer handle_samples_tag(SampleLibrary& samples, const nlohmann::json& params);
SamplesAnswer handle_samples_kit(SampleLibrary& samples, const nlohmann::json& params);
SamplesAnswer handle_samples_slot(SampleLibrary& samples, const nlohmann::json& params);
SamplesAnswer handle_samples_audition(SampleLibrary& samples, const nlohmann::json& params);
SamplesAnswer handle_samples_load_kit(SampleLibrary& samples, const nlohmann::json& params);

// The sample row and the kit record.
nlohmann::json entry_json(const sample_library::Library& library, const sample_library::Entry& entry);
nlohmann::json kit_json(const sample_library::Library& library, const sample_library::Kit& kit);
// Every kit record, in kit order.
nlohmann::json kits_json(const sample_library::Library& library);
// [[tag, count], …] in the order of Library::tag_counts.
nlohmann::json tag_counts_json(const sample_library::Library& library);

// "ids" when an array (its strings, in order), else "id" when a string.
std::vector<std::string> sample_ids_param(const nlohmann::json& params);

// The buffer of the sample at `rate`, or the library's load error.
std::expected<sample_library::SharedBuffer, CommandError> load_audition_buffer(const sample_library::Library& library,
                                                                               std::string_view id,
                                                                               std::uint32_t rate);

}  // namespace host
