/*
 * Finds the library of a VST3 module, loads it, runs its entry point and gives access to its
 * factory and exports. Opening checks for GetPluginFactory before entering, so a library without
 * it is never entered. Only a successfully entered library becomes a Module, which then owes it
 * one exit call; that duty moves along with the object and ends with leave or the destructor.
 */
#include "tools/vst3-host/module_loader.h"

#include <utility>

namespace vst3host {
namespace {

#if defined(_WIN32)
constexpr const char* kPlatformFolder = "x86_64-win";
constexpr const char* kLibrarySuffix = ".vst3";
constexpr const char* kEnterName = "InitDll";
constexpr const char* kExitName = "ExitDll";
#else
constexpr const char* kPlatformFolder = "x86_64-linux";
constexpr const char* kLibrarySuffix = ".so";
constexpr const char* kEnterName = "ModuleEntry";
constexpr const char* kExitName = "ModuleExit";
#endif

// The signature is the caller's word alone; nothing checks it against the export. A missing symbol
// comes out as a null function pointer.
template <class Fn>
Fn symbol_as(const platform::LoadedLibrary& library, const char* name) {
  return reinterpret_cast<Fn>(platform::library_symbol(library, name));
}

// Hosts refuse a module whose entry answers false; so do we.
bool enter(const platform::LoadedLibrary& library) {
#if defined(_WIN32)
  auto init = symbol_as<bool (*)()>(library, kEnterName);
  // On Windows the entry point is optional, and its absence counts as success.
  return init == nullptr || init();
#else
  auto entry = symbol_as<bool (*)(void*)>(library, kEnterName);
  // On Linux a missing entry point is a failure, and the function receives the library's handle.
  return entry != nullptr && entry(library.handle);
#endif
}

}  // namespace

std::filesystem::path module_file_in(const std::filesystem::path& module_or_bundle) {
  std::error_code error;
  // With an error code this does not throw: a missing path counts as no folder and is returned
  // unchanged, leaving the loader to report it.
  if (!std::filesystem::is_directory(module_or_bundle, error)) return module_or_bundle;
  // A trailing separator leaves an empty file name; the bundle's name is
  // then the last folder's.
  std::filesystem::path bundle = module_or_bundle;
  if (!bundle.has_filename()) bundle = bundle.parent_path();
  std::filesystem::path name = bundle.stem();
  // Appended to the stem, not set by replace_extension, which would cut `My.Synth` from
  // `My.Synth.vst3` down to `My.so`.
  name += kLibrarySuffix;
  return bundle / "Contents" / kPlatformFolder / name;
}

std::expected<Module, std::string> Module::open(const std::filesystem::path& module_or_bundle) {
  std::filesystem::path file = module_file_in(module_or_bundle);
  auto library = platform::load_library(file);
  if (!library) return std::unexpected("cannot load " + platform::path_to_utf8(file) + ": " + library.error().message);
  auto get_factory = symbol_as<GetFactoryFn>(*library, "GetPluginFactory");
  if (get_factory == nullptr) return std::unexpected(platform::path_to_utf8(file) + " exports no GetPluginFactory");
  if (!enter(*library)) {
    return std::unexpected(std::string(kEnterName) + " of " + platform::path_to_utf8(file) + " failed");
  }
  return Module(std::move(file), *library, get_factory, symbol_as<ExitFn>(*library, kExitName));
}

Module::Module(std::filesystem::path file, platform::LoadedLibrary library, GetFactoryFn get_factory, ExitFn exit)
    : file_(std::move(file)), library_(library), get_factory_(get_factory), exit_(exit) {}

// Taking exit_ out of the source keeps the temporary in open from exiting the module when it is
// destroyed after the move.
Module::Module(Module&& other) noexcept
    : file_(std::move(other.file_)),
      library_(other.library_),
      get_factory_(std::exchange(other.get_factory_, nullptr)),
      exit_(std::exchange(other.exit_, nullptr)) {}

Module::~Module() { leave(); }

void Module::leave() {
  // Cleared before the call, so a second leave does nothing. A module without an exit function is
  // simply left alone.
  if (const ExitFn call = std::exchange(exit_, nullptr); call != nullptr) call();
}

FactoryRef Module::factory() const { return FactoryRef::adopt(get_factory_()); }

void* Module::symbol(const char* name) const { return platform::library_symbol(library_, name); }

}  // namespace vst3host
