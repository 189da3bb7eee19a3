/*
 * Gives the host a plug-in factory offering one class, and keeps a process-wide list of the
 * command entries registered for products. make_factory builds one record whose three interface
 * entries share a reference count and a function table; a call on an entry finds its way back to
 * the record through the entry's owner pointer. The host reads the class id from the info queries
 * and hands it back to create_instance, which builds the instance and lets the instance's own
 * query choose the interface. The command list stands apart from the factory: registration locks
 * it exclusively, lookups share the lock. The counting, abort and id comparison helpers at the end
 * also serve the instance's interface tables.
 */
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/log.h"
#include "common/text.h"
#include "host/vst3_internal.h"
#include "host/vst3_shell.h"

namespace host::vst3 {
namespace {

struct CommandRegistry {
  std::shared_mutex mutex;
  // Set when a failure escaped while the writer lock was held.
  std::atomic<bool> poisoned{false};
  // Product id and entry, searched from the front. Ids stay unique because registration looks for
  // the id before it appends.
  std::vector<std::pair<std::string, SoundCommandEntry>> entries;
};

CommandRegistry& command_registry() {
  // Lives until the process ends: the control socket's threads may still
  // read it while the process shuts down.
  static auto* registry = new CommandRegistry();
  return *registry;
}

struct FactoryRecord;
// An interface pointer held by the host is the address of one of these. The table pointer must
// stay the first member, since callers read it from the start of the object.
struct FactoryEntry {
  const void* vtbl;
  FactoryRecord* owner;
};

struct FactoryRecord {
  // Starts at 1, the reference that make_factory's caller receives. All three entries count here.
  std::atomic<std::int64_t> strong{1};
  FactoryEntry entries[3];
  // A plain pointer, so the descriptor has to outlive the factory.
  const ProductDescriptor* descriptor;
};

FactoryRecord& owner_of(void* self) { return *static_cast<FactoryEntry*>(self)->owner; }

// FUnknown and IPluginFactory share entry 0, so asking for FUnknown through any entry yields the
// same address, which is how COM-style callers recognise one object.
vst::tresult query_interface(void* self, const std::uint8_t* iid, void** obj) noexcept {
  if (iid == nullptr || obj == nullptr) return vst::kInvalidArgument;
  FactoryRecord& rec = owner_of(self);
  int index = -1;
  if (vst::same_tuid(iid, vst::kFUnknownIid) || vst::same_tuid(iid, vst::kIPluginFactoryIid)) {
    index = 0;
  } else if (vst::same_tuid(iid, vst::kIPluginFactory2Iid)) {
    index = 1;
  } else if (vst::same_tuid(iid, vst::kIPluginFactory3Iid)) {
    index = 2;
  }
  if (index < 0) return vst::kNoInterface;
  add_strong(rec.strong);
  *obj = &rec.entries[index];
  return vst::kResultOk;
}

std::uint32_t add_ref(void* self) noexcept { return add_strong(owner_of(self).strong); }

std::uint32_t release(void* self) noexcept { return release_strong(&owner_of(self)); }

vst::tresult get_factory_info(void* self, vst::PFactoryInfo* info) noexcept {
  if (info == nullptr) return vst::kInvalidArgument;
  const ProductDescriptor& d = *owner_of(self).descriptor;
  common::copy_text_char8(d.vendor, info->vendor, sizeof info->vendor);
  common::copy_text_char8(d.url, info->url, sizeof info->url);
  common::copy_text_char8("", info->email, sizeof info->email);
  info->flags = vst::kUnicode;
  return vst::kResultOk;
}

// The class info queries accept index 0 alone to match this count; a second class would need
// changes in all of them.
std::int32_t count_classes(void*) noexcept { return 1; }

// Fills the fields that the three class info layouts have in common. The arrays are taken by
// reference to keep their length in the type: sizeof category is 32 here, where a pointer
// parameter would give the pointer's size.
void fill_head(const ProductDescriptor& d, std::uint8_t (&cid)[16], std::int32_t& cardinality,
               char (&category)[32]) {
  const vst::Tuid id = class_tuid(d);
  std::memcpy(cid, id.data(), id.size());
  cardinality = vst::kManyInstances;
  common::copy_text_char8(kCategory, category, sizeof category);
}

vst::tresult get_class_info(void* self, std::int32_t index, vst::PClassInfo* info) noexcept {
  if (index != 0 || info == nullptr) return vst::kInvalidArgument;
  const ProductDescriptor& d = *owner_of(self).descriptor;
  fill_head(d, info->cid, info->cardinality, info->category);
  common::copy_text_char8(d.name, info->name, sizeof info->name);
  return vst::kResultOk;
}

vst::tresult get_class_info2(void* self, std::int32_t index, vst::PClassInfo2* info) noexcept {
  if (index != 0 || info == nullptr) return vst::kInvalidArgument;
  const ProductDescriptor& d = *owner_of(self).descriptor;
  fill_head(d, info->cid, info->cardinality, info->category);
  common::copy_text_char8(d.name, info->name, sizeof info->name);
  info->class_flags = 0;
  common::copy_text_char8(d.category, info->sub_categories, sizeof info->sub_categories);
  common::copy_text_char8(d.vendor, info->vendor, sizeof info->vendor);
  common::copy_text_char8(d.version, info->version, sizeof info->version);
  common::copy_text_char8(kSdkVersion, info->sdk_version, sizeof info->sdk_version);
  return vst::kResultOk;
}

// The wide fields are measured with std::size because copy_text_char16 counts units, not bytes;
// sizeof would report twice the room there is. The sub-categories remain 8-bit text in this layout
// too.
vst::tresult get_class_info_unicode(void* self, std::int32_t index, vst::PClassInfoW* info) noexcept {
  if (index != 0 || info == nullptr) return vst::kInvalidArgument;
  const ProductDescriptor& d = *owner_of(self).descriptor;
  fill_head(d, info->cid, info->cardinality, info->category);
  common::copy_text_char16(d.name, info->name, std::size(info->name));
  info->class_flags = 0;
  common::copy_text_char8(d.category, info->sub_categories, sizeof info->sub_categories);
  common::copy_text_char16(d.vendor, info->vendor, std::size(info->vendor));
  common::copy_text_char16(d.version, info->version, std::size(info->version));
  common::copy_text_char16(kSdkVersion, info->sdk_version, std::size(info->sdk_version));
  return vst::kResultOk;
}

vst::tresult set_host_context(void*, vst::FUnknown*) noexcept { return vst::kResultOk; }

// The new instance starts with one reference held here. A served interface takes the count from 1
// to 2 and the release brings it back to 1; an unserved one goes from 1 to 0.
vst::tresult create_instance(void* self, const char* cid, const char* iid, void** obj) noexcept {
  if (cid == nullptr || iid == nullptr || obj == nullptr) return vst::kInvalidArgument;
  const ProductDescriptor& d = *owner_of(self).descriptor;
  if (!vst::same_tuid(cid, class_tuid(d))) return vst::kInvalidArgument;
  vst::FUnknown* instance = create_component(d);
  const vst::tresult answer =
      instance->vtbl->query_interface(instance, reinterpret_cast<const std::uint8_t*>(iid), obj);
  // The caller now holds the only reference, or none when the interface
  // is not served: then this release destroys the instance.
  instance->vtbl->release(instance);
  return answer;
}

// One table serves all three entries, because each newer factory interface begins with the slots
// of the older one. Slot order is the binary contract with the host.
constexpr vst::IPluginFactory3Vtbl kFactoryVtbl{
    {{{query_interface, add_ref, release}, get_factory_info, count_classes, get_class_info, create_instance},
     get_class_info2},
    get_class_info_unicode,
    set_host_context};

}  // namespace

// The first registration of an id wins; repeating it changes nothing. Once the registry is
// poisoned, further registrations are dropped silently.
void register_product_commands(const ProductDescriptor& descriptor) {
  CommandRegistry& registry = command_registry();
  std::unique_lock lock(registry.mutex);
  if (registry.poisoned.load(std::memory_order_acquire)) return;
  for (const auto& [id, entry] : registry.entries) {
    if (id == descriptor.id) return;
  }
  try {
    registry.entries.emplace_back(descriptor.id, descriptor.sound_command_entry);
  } catch (...) {
    // Set while the writer lock is still held; the rethrow releases the lock afterwards, so the
    // next thread to enter already sees the flag.
    registry.poisoned.store(true, std::memory_order_release);
    throw;
  }
}

// Returns a copy, so the result stays usable after the lock is gone. An unknown id and a poisoned
// registry give the same empty answer.
std::optional<SoundCommandEntry> product_command_entry(std::string_view product_id) {
  CommandRegistry& registry = command_registry();
  std::shared_lock lock(registry.mutex);
  if (registry.poisoned.load(std::memory_order_acquire)) return std::nullopt;
  for (const auto& [id, entry] : registry.entries) {
    if (id == product_id) return entry;
  }
  return std::nullopt;
}

std::size_t product_command_count() {
  CommandRegistry& registry = command_registry();
  std::shared_lock lock(registry.mutex);
  return registry.entries.size();
}

vst::Tuid class_tuid(const ProductDescriptor& descriptor) {
  const auto& w = descriptor.class_id;
  // In the platform's own layout, as the interface ids: hosts read the
  // bytes back into the four words and store those as the class's text,
  // which is then the same on every platform.
  return vst::make_tuid(w[0], w[1], w[2], w[3]);
}

// The caller owns the first reference. Every entry gets its table and owner before the pointer
// leaves, since any call through it needs both.
vst::FUnknown* make_factory(const ProductDescriptor& descriptor) {
  auto* rec = new FactoryRecord();
  rec->descriptor = &descriptor;
  for (auto& entry : rec->entries) {
    entry.vtbl = &kFactoryVtbl;
    entry.owner = rec;
  }
  return reinterpret_cast<vst::FUnknown*>(&rec->entries[0]);
}

// Relaxed order is enough, as whoever adds a reference already holds one. The result is cut to 32
// bits and is only informative.
std::uint32_t add_strong(std::atomic<std::int64_t>& count) noexcept {
  const std::int64_t before = count.fetch_add(1, std::memory_order_relaxed);
  if (before == std::numeric_limits<std::int64_t>::max()) fatal("reference count overflow");
  return static_cast<std::uint32_t>(before + 1);
}

// A failure to log is swallowed so that the abort is still reached.
[[noreturn]] void fatal(std::string_view what) noexcept {
  try {
    common::log_error(kShellTarget, what);
  } catch (...) {
  }
  std::abort();
}

}  // namespace host::vst3

namespace vst {

// Takes an untyped pointer because ids arrive both as char and as byte pointers. It reads the full
// id length, so callers rule out null first.
bool same_tuid(const void* id, const Tuid& known) { return std::memcmp(id, known.data(), known.size()) == 0; }

}  // namespace vst
