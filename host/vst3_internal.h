#pragma once
// What the factory and the component share inside the shell.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "host/host_engine.h"
#include "host/product.h"
#include "host/vst3_abi.h"

namespace host::vst3 {

// An unexpected failure at the host boundary: logged, then the process ends,
// as no entry point may hand a half-done operation back to the host.
[[noreturn]] void fatal(std::string_view what) noexcept;

// Adds one strong reference; an overflow ends the process.
std::uint32_t add_strong(std::atomic<std::int64_t>& count) noexcept;

// Drops one strong reference of a record with a `strong` count, deleting
// the record with the last one; answers the references left.
template <class Record>
std::uint32_t release_strong(Record* rec) noexcept {
  const std::int64_t left = rec->strong.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete rec;
  return static_cast<std::uint32_t>(left);
}

// The host's zero-terminated 16-bit text: at most 4096 units, an unpaired
// surrogate becoming U+FFFD; null reads as empty.
std::string text_from_utf16z(const char16_t* text);

// Builds an instance with one strong reference held by the caller; the
// answer is its FUnknown (IComponent) interface.
vst::FUnknown* create_component(const ProductDescriptor& descriptor);

// The host command engine behind any interface of an instance.
std::shared_ptr<HostEngine> instance_engine(void* iface);

}  // namespace host::vst3
