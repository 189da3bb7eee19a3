#pragma once
// The VST3 side of the module: the class factory that a host obtains from
// the module's exported entry points, and the list of document-command
// entries registered by the products the module carries.

#include <cstddef>
#include <optional>
#include <string_view>

#include "host/product.h"
#include "host/vst3_abi.h"

namespace host::vst3 {

inline constexpr std::string_view kShellTarget = "trelk_plugin_host::vst3";
inline constexpr std::string_view kSdkVersion = "VST 3.7.9";
inline constexpr std::string_view kCategory = "Audio Module Class";
// Read chunk and bound of a saved state coming back from the host.
inline constexpr std::size_t kStateChunk = 4096;
inline constexpr std::size_t kStateReadBound = 1048576;

// Adds (product id, document-command entry) to the process-wide list unless
// the product id is already listed. Entries are never removed.
void register_product_commands(const ProductDescriptor& descriptor);
// The entry registered under the product id, if any.
std::optional<SoundCommandEntry> product_command_entry(std::string_view product_id);
std::size_t product_command_count();

// A new factory for the product; the caller owns its one reference. The
// answer is the factory's IPluginFactory interface.
vst::FUnknown* make_factory(const ProductDescriptor& descriptor);

// The class id the factory reports for the product.
vst::Tuid class_tuid(const ProductDescriptor& descriptor);

// How many instances of any product are alive in the process.
std::size_t live_instance_count();

}  // namespace host::vst3
