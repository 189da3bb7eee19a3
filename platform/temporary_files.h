#pragma once
// The temporary files replace_file writes through: their names, and the
// removal of those a crashed process left behind. Shared by the Linux and
// the Windows implementation; nothing outside platform/ uses it.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace platform::detail {

// "." + name + "." + eight hex digits of this process's id + eight random
// hex digits + ".tmp", the name cut at a character boundary so the whole
// fits in one file name of 255 bytes.
std::string replacement_temporary_name(std::string_view name);

// Calls `remove` with the file name of each temporary of `name` in `dir`
// whose writer has ended. Temporaries of this process (another thread may
// be writing one now) and of any running process are left alone, as are
// folders and links.
void remove_stale_temporaries(const std::filesystem::path& dir, std::string_view name,
                              const std::function<void(const std::filesystem::path&)>& remove);

// Tells the observer set_flush_observer installed, if any, of a flush.
void flushed();

}  // namespace platform::detail
