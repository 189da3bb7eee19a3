// trelk-ui-pack-seal --key-file <key> <folder> <pack>
#include <cstdio>
#include <string_view>

#include "common/hmac_sha256.h"
#include "platform/platform.h"
#include "tools/ui-pack-seal/ui_pack_seal.h"

int main(int argc, char** argv) {
  if (argc != 5 || std::string_view(argv[1]) != "--key-file") {
    std::fprintf(stderr, "usage: trelk-ui-pack-seal --key-file <key> <folder> <pack>\n");
    return 2;
  }
  auto key = ui_pack_seal::read_key_file(platform::path_from_utf8(argv[2]));
  if (!key) {
    std::fprintf(stderr, "trelk-ui-pack-seal: %s\n", key.error().c_str());
    return 1;
  }
  auto sealed =
      ui_pack_seal::seal_folder(platform::path_from_utf8(argv[3]), platform::path_from_utf8(argv[4]), *key);
  common::wipe_bytes(*key);
  if (!sealed) {
    std::fprintf(stderr, "trelk-ui-pack-seal: %s\n", sealed.error().c_str());
    return 1;
  }
  return 0;
}
