// fuzz_seeds <corpus folder>: writes the documents the module carries into
// the seed corpora of the targets that read their kind, so that the seeds
// follow the sources. A file already holding the same bytes is left alone.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/src/builtins/builtin_manual_model.h"
#include "engine/src/builtins/builtin_netlist.h"
#include "host/plugin_state.h"
#include "plugins/plinthwork-norb44/builtin_documents.h"
#include "plugins/plinthwork-norb44/definition.h"

namespace {

bool write_seed(const std::filesystem::path& file, std::string_view text) {
  {
    std::ifstream in(file, std::ios::binary);
    if (in && std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) == text) {
      return true;
    }
  }
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(out);
}

std::string presets_document() {
  nlohmann::json presets = nlohmann::json::array();
  for (const host::Preset& preset : norb44::presets()) {
    nlohmann::json entry = {{"name", preset.name}, {"params", preset.params}};
    if (preset.cables) {
      entry["cables"] = nlohmann::json::array();
      for (const host::Cable& cable : *preset.cables) entry["cables"].push_back(cable.to_json_value());
    }
    presets.push_back(std::move(entry));
  }
  return nlohmann::json{{"presets", presets}}.dump();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <corpus folder>\n");
    return 2;
  }
  const std::filesystem::path corpus = argv[1];
  const host::PluginState initial = host::PluginState::initial(norb44::definition());
  const bool written = write_seed(corpus / "netlist" / "builtin.json", engine::builtin_netlist_text()) &&
                       write_seed(corpus / "manual_model" / "builtin.json", engine::builtin_manual_model_text()) &&
                       write_seed(corpus / "design_modules" / "builtin.json", norb44::design_modules_text()) &&
                       write_seed(corpus / "plugin_state" / "initial.json", initial.to_json_string()) &&
                       write_seed(corpus / "presets" / "builtin.json", presets_document());
  if (!written) {
    std::fprintf(stderr, "fuzz_seeds: cannot write under %s\n", argv[1]);
    return 1;
  }
  return 0;
}
