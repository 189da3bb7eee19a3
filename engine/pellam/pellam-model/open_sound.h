#pragma once
// Opening a Sound document for use as a Sound: the text under its size
// limit, the header checked in a fixed order, only Sounds ("preset")
// accepted, an older schema brought up to date, then the conversion. Every
// refusal is one sentence beginning "Not opened: ", ready for the user, and
// a refused document leaves nothing behind: the caller gets the sentence
// and no part of the document.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/schema.h"
#include "engine/pellam/pellam-model/sound_record.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {

// The header of a Sound document as the opener reads it. A schema above
// 4294967295 is held as 4294967295; kind is empty when the document has no
// text "kind".
struct SoundHeader {
  std::uint32_t schema = 1;
  std::string kind;
};

// The schema this program writes, and the one preset.load opens to (it
// passes no schema steps).
inline constexpr std::uint32_t kCurrentSoundSchema = 1;

using Opened = std::expected<SoundConversion, std::string>;

// "Not opened: " followed by the reason: the form of every refusal here.
std::string not_opened(std::string_view reason);

// A Sound of more than kSoundMaxBytes bytes (256 KB): "this Sound is {} and
// a Sound file is at most {}", both in KB with one decimal; none otherwise.
std::optional<std::string> sound_size_check(std::size_t bytes);

// The UTF-8 byte-order mark that Windows editors often put before a text.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The text after a leading byte-order mark; the text itself without one.
std::string_view without_byte_order_mark(std::string_view text);

// The opener's refusal of a Sound file of `bytes` bytes, told from the
// file's size alone so that a caller can refuse a file too large for any
// Sound before reading it: "Not opened: " and the sound_size_check text
// when the file holds more than a Sound and a byte-order mark; none
// otherwise (the opener then has the last word on the text).
std::optional<std::string> sound_file_size_refusal(std::uint64_t bytes);

// The document value of a text (after a leading byte-order mark, which is
// skipped), refused before any parsing when the text is
// over kSoundTextLimit bytes, and when it is not JSON ("this is not valid
// JSON ({})" with the reader's message, its line and column).
std::expected<nlohmann::json, std::string> parse_sound_text(std::string_view text);

// The header, checked in this order: an object, "format" "velmor.state",
// "product" a text and that text "velmor-pellam", "schema" a whole number
// above 0. Nothing else is looked at.
std::expected<SoundHeader, std::string> read_sound_header(const nlohmann::json& document);

// Opens a parsed document whose text was `size` bytes: the size, the header,
// the kind ("preset" only, at most 256 KB), the schema steps up to
// `current_schema`, then the conversion. Only `size` is held to the limits,
// never the size the Sound would be written back at. A document of a newer
// schema than `current_schema` opens as it is, with a first note of kind
// SetAside whose text is "schema {}" with the document's number.
Opened open_sound_document(nlohmann::json document, std::size_t size, const ParamTableView& view,
                           std::uint32_t current_schema, std::span<const SchemaStep> steps);

// A whole Sound file: parse_sound_text, then open_sound_document with the
// length of the text after its byte-order mark.
Opened open_sound_text(std::string_view text, const ParamTableView& view, std::uint32_t current_schema,
                       std::span<const SchemaStep> steps);

// The Sound of a document already checked and up to date, converted as an
// opened file. Its name is the document's "name" (empty when that is not a
// text), or, with no "name" at all, its "preset" by the same rule. Never
// refuses.
SoundConversion sound_from_document(const nlohmann::json& document, const ParamTableView& view);

// The byte length of the document as compact JSON text.
std::size_t sound_doc_text_size(const nlohmann::json& document);

}  // namespace pellam
