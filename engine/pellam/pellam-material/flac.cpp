#include "engine/pellam/pellam-material/flac.h"

namespace pellam {

// Stand-in until the decoder lands: every FLAC file is refused.
std::expected<std::unique_ptr<AudioReader>, std::string> open_flac_reader(std::unique_ptr<ByteSource>, std::uint64_t) {
  return std::unexpected(std::string("FLAC: the decoder is not built yet"));
}

}  // namespace pellam
