#pragma once
// One entry of a Sound's "materials": the texts that name a recording, zone
// set or table and the content hash it was made from.

#include <string>

namespace pellam {

struct SoundMaterial {
  std::string id;
  std::string hash;  // "sha256:" and 64 hexadecimal digits
  std::string name;
  std::string kind;  // "recording", "zoneset" or "table"
  std::string path;
};

}  // namespace pellam
