#pragma once
// A VST3 module loaded by path and entered the way a host enters it:
// Linux ModuleEntry(handle), Windows InitDll(), before the first
// GetPluginFactory; ModuleExit / ExitDll when the host is done with it.

#include <expected>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "tools/vst3-host/vst3_ref.h"

namespace vst3host {

// The library inside a bundle folder (Contents/<platform folder>/<bundle
// name>.so, or .vst3 on Windows); any other path is the library itself.
std::filesystem::path module_file_in(const std::filesystem::path& module_or_bundle);

class Module {
 public:
  static std::expected<Module, std::string> open(const std::filesystem::path& module_or_bundle);

  Module(Module&& other) noexcept;
  Module& operator=(Module&&) = delete;
  ~Module();

  // A new factory from GetPluginFactory; the caller holds its one reference.
  FactoryRef factory() const;
  // An exported symbol, or null.
  void* symbol(const char* name) const;
  const std::filesystem::path& file() const { return file_; }
  // Calls the module's exit entry point now, as a host does before it ends
  // (the destructor then calls it no more). A process that ends with the
  // module still entered has its statics destroyed under the module's own
  // threads.
  void leave();

 private:
  using GetFactoryFn = void* (*)();
  using ExitFn = bool (*)();
  Module(std::filesystem::path file, platform::LoadedLibrary library, GetFactoryFn get_factory, ExitFn exit);

  std::filesystem::path file_;
  // Never unloaded: a module may keep threads running until the process
  // ends.
  platform::LoadedLibrary library_;
  GetFactoryFn get_factory_ = nullptr;
  ExitFn exit_ = nullptr;
};

}  // namespace vst3host
