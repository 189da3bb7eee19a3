// The module's exported entry points: what a VST3 host calls after loading
// the library. Loading itself runs none of our code.

#include <cstddef>
#include <cstdint>

#include "host/file_pickers.h"
#include "host/host_log.h"
#include "host/vrel_socket.h"
#include "host/vst3_shell.h"
#include "platform/platform.h"
#include "plugins/plinthwork-norb44/definition.h"
#include "plugins/plinthwork-norb44/material_thread.h"

#if defined(_WIN32)
#define TRELK_EXPORT extern "C" __declspec(dllexport)
#define TRELK_DATA_EXPORT __declspec(dllexport)
#else
#define TRELK_EXPORT extern "C" __attribute__((visibility("default")))
#define TRELK_DATA_EXPORT __attribute__((visibility("default")))
#endif

// The process's wire session as other modules in the process find it by
// name. This module never changes it: the lock stays free and the tables
// empty.
struct WireSessionRecord {
  std::uint64_t lock;
  std::uint64_t member_count;
  std::uint64_t port_count;
  std::uint64_t reserved[5];
};

namespace {

bool enter_module() {
  platform::pin_current_module();
  // A host makes its first instance soon after: the shared design and tables
  // are built meanwhile.
  norb44::start_background_builds();
  host::vst3::register_product_commands(norb44::definition());
  return host::module_init();
}

// A host unloads the module, or ends its process, once this returns: no
// thread of ours may still be inside the module's code by then. The wait
// is bounded, so an unload never hangs on a load in progress.
bool exit_module() {
  (void)norb44::stop_material_threads();
  norb44::join_background_builds();
  return true;
}

}  // namespace

extern "C" {
TRELK_DATA_EXPORT WireSessionRecord TRELK_WIRE_SESSION_0_1_0 = {};
}

TRELK_EXPORT void* GetPluginFactory() {
  enter_module();
  return host::vst3::make_factory(norb44::definition());
}

TRELK_EXPORT bool InitDll() {
  platform::pin_current_module();
  return host::module_init();
}

TRELK_EXPORT bool ExitDll() { return exit_module(); }

TRELK_EXPORT bool bundleEntry(void*) { return enter_module(); }

TRELK_EXPORT bool bundleExit() { return exit_module(); }

#if !defined(_WIN32)
// Linux hosts require these two and refuse a module without them.
TRELK_EXPORT bool ModuleEntry(void*) { return enter_module(); }

TRELK_EXPORT bool ModuleExit() { return exit_module(); }
#endif

TRELK_EXPORT std::uint32_t trelk_plugin_vrel_port() {
  host::VrelSocket* socket = host::start_vrel_socket();
  return socket != nullptr ? socket->port : 0;
}

// The native pickers for other code in the process. Each returns at once;
// the callback is called exactly once, later, on the dialog thread. The
// flags are one-byte booleans on both platforms. A failure inside ends the
// process, as for every entry point.
static_assert(sizeof(bool) == 1);

TRELK_EXPORT void trelk_pick_open(const char* filter, bool multiple, bool folders,
                                  void (*callback)(void*, const char* const*, std::size_t), void* context) noexcept {
  host::pick_open_c(host::PickerService::instance(), filter, multiple, folders, callback, context);
}

TRELK_EXPORT void trelk_pick_save(const char* name, const char* extension,
                                  void (*callback)(void*, const char* const*, std::size_t), void* context) noexcept {
  host::pick_save_c(host::PickerService::instance(), name, extension, callback, context);
}
