#include "host/state_parts.h"

#include <algorithm>

namespace host {

std::uint64_t state_part_count(std::uint64_t bytes, std::uint64_t part_size) {
  const std::uint64_t size = std::max<std::uint64_t>(part_size, 1);
  // Written so that no addition can overflow.
  const std::uint64_t parts = bytes / size + (bytes % size != 0 ? 1 : 0);
  return std::max<std::uint64_t>(parts, 1);
}

void state_parts_meta(const StatePartsInfo& info, nlohmann::json& value) {
  if (!value.is_object()) {
    return;
  }
  value["parts"] = info.parts;
  value["bytes"] = info.bytes;
  value["crc32"] = info.crc32;
  value["hash"] = info.hash;
}

}  // namespace host
