// trelk-editor-files: the editor's files as the web view gets them, for the
// panel's browser test. Each named file is the asset server's answer from
// the bundle's sealed pack; init.js is the bootstrap and guard scripts the
// web view runs before the page, for the socket at PORT with TOKEN.
//
//   trelk-editor-files MODULE OUT PORT TOKEN FILE...
//
// The bootstrap names a stand-in instance of this program's own: the test
// points the page at the served instance after it.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host/asset_server.h"
#include "host/editor.h"
#include "host/host_engine.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: trelk-editor-files MODULE OUT PORT TOKEN FILE...\n");
    return 2;
  }
  const std::filesystem::path ui_dir = host::locate_ui_dir(platform::path_from_utf8(argv[1]));
  const std::filesystem::path out = platform::path_from_utf8(argv[2]);
  const auto port = static_cast<std::uint16_t>(std::strtoul(argv[3], nullptr, 10));
  int status = 0;
  for (int i = 5; i < argc; ++i) {
    const std::string name = argv[i];
    const host::AssetResponse served =
        host::serve_editor_asset(ui_dir, host::PluginFormat::Vst3, std::string(host::kEditorPageBase) + name);
    std::printf("%d %s\n", served.status, name.c_str());
    if (served.status != 200) status = 1;
    std::ofstream(out / platform::path_from_utf8(name), std::ios::binary) << served.body;
  }
  host::ProductDescriptor descriptor;
  descriptor.id = "plinthwork-norb44";
  descriptor.name = "Norb44";
  descriptor.kind = 1;
  descriptor.params = [] { return std::span<const host::ParamDesc>(); };
  descriptor.default_cables = [] { return std::vector<host::Cable>{}; };
  const auto engine = host::HostEngine::create(descriptor, host::PluginFormat::Vst3, {});
  engine->set_host_name("trelk-vst3-host");
  std::ofstream(out / "init.js", std::ios::binary)
      << host::panel_bootstrap_script(*engine, port, argv[4]) << "\n"
      << host::editor_guard_script(false);
  return status;
}
