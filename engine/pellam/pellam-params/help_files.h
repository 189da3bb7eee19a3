#pragma once
// The help texts of the parameter rows as the module carries them: the files
// of help/ compiled in by tools/make_help_files.py, so that nothing is read
// from disk.

#include <span>
#include <string_view>

namespace pellam {

struct HelpFile {
  std::string_view name;  // "help/sound.txt"
  std::string_view text;
};

// In lookup priority order: help/sound.txt, help/layer.txt, help/units.txt.
// Static storage: the views stay valid for the life of the program.
std::span<const HelpFile> help_files() noexcept;

}  // namespace pellam
