#include "engine/pellam/pellam-model/open_sound.h"

#include <limits>
#include <memory>
#include <utility>

#include "common/json_write.h"
#include "engine/pellam/pellam-model/convert.h"
#include "engine/pellam/pellam-model/doc_json.h"
#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-model/sound_set.h"
#include "engine/pellam/pellam-model/sound_text.h"
#include "engine/pellam/pellam-model/validate.h"

namespace pellam {
namespace sound_opening {

using nlohmann::json;

// The name of an opened Sound: a "name" that is no text names nothing, and
// the "preset" stands in only when there is no "name" at all.
std::string document_name(const json& document) {
  if (!document.is_object()) return {};
  const json* name = json_member(document, "name");
  if (name == nullptr) name = json_member(document, "preset");
  return name != nullptr && name->is_string() ? name->get<std::string>() : std::string();
}

std::unexpected<std::string> refused(std::string_view reason) { return std::unexpected(not_opened(reason)); }

}  // namespace sound_opening

std::string not_opened(std::string_view reason) {
  std::string out = "Not opened: ";
  out += reason;
  return out;
}

std::optional<std::string> sound_size_check(std::size_t bytes) {
  if (bytes <= kSoundMaxBytes) return std::nullopt;
  const SizeTexts texts = size_texts(bytes, kSoundMaxBytes);
  return "this Sound is " + texts.size + " and a Sound file is at most " + texts.limit;
}

std::string_view without_byte_order_mark(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return text;
}

std::optional<std::string> sound_file_size_refusal(std::uint64_t bytes) {
  if (bytes <= kSoundMaxBytes + kByteOrderMark.size()) return std::nullopt;
  const std::size_t shown =
      bytes > std::numeric_limits<std::size_t>::max() ? std::numeric_limits<std::size_t>::max()
                                                      : static_cast<std::size_t>(bytes);
  return not_opened(*sound_size_check(shown));
}

std::expected<nlohmann::json, std::string> parse_sound_text(std::string_view text) {
  auto value = read_sound_text(without_byte_order_mark(text));
  if (!value) return sound_opening::refused(value.error());
  return std::move(*value);
}

std::expected<SoundHeader, std::string> read_sound_header(const nlohmann::json& document) {
  using sound_opening::refused;
  if (!document.is_object()) return refused("this is not a Velmor file");
  const nlohmann::json* format = json_member(document, "format");
  if (format == nullptr || !format->is_string() || format->get_ref<const std::string&>() != "velmor.state") {
    return refused("this is not a Velmor state or Sound file");
  }
  const nlohmann::json* product = json_member(document, "product");
  if (product == nullptr || !product->is_string()) return refused("this file names no product");
  const std::string& product_name = product->get_ref<const std::string&>();
  if (product_name != "velmor-pellam") return refused("this file belongs to another product (" + product_name + ")");
  const nlohmann::json* schema = json_member(document, "schema");
  const std::optional<std::int64_t> number = schema != nullptr ? json_whole_number(*schema) : std::nullopt;
  if (!number || *number <= 0) return refused("this file has no schema number");
  SoundHeader header;
  constexpr std::int64_t kMaxSchema = std::numeric_limits<std::uint32_t>::max();
  header.schema = static_cast<std::uint32_t>(*number < kMaxSchema ? *number : kMaxSchema);
  const nlohmann::json* kind = json_member(document, "kind");
  if (kind != nullptr && kind->is_string()) header.kind = kind->get<std::string>();
  return header;
}

Opened open_sound_document(nlohmann::json document, std::size_t size, const ParamTableView& view,
                           std::uint32_t current_schema, std::span<const SchemaStep> steps) {
  using sound_opening::refused;
  if (auto refusal = sound_text_size_check(size)) return refused(*refusal);
  const auto header = read_sound_header(document);
  if (!header) return std::unexpected(header.error());
  if (header->kind == "state") return refused("this file is a saved instance, not a Sound");
  if (header->kind != "preset") return refused("this file is a \"" + header->kind + "\", not a Sound");
  if (auto refusal = sound_size_check(size)) return refused(*refusal);
  auto current = read_schema(std::move(document), current_schema, steps);
  if (!current) return refused("this file cannot be brought up to date (" + current.error() + ")");
  // Only the file's own size is held to the limit. Written back with every
  // row the Sound may be longer, and a refusal naming that size would tell
  // of another file than the one opened, and refuse one within the limit.
  SoundConversion opened = sound_from_document(current->document, view);
  if (current_schema < header->schema) {
    opened.notes.insert(opened.notes.begin(),
                        SoundNote{SoundNoteKind::SetAside, "schema " + std::to_string(header->schema)});
  }
  return opened;
}

Opened open_sound_text(std::string_view text, const ParamTableView& view, std::uint32_t current_schema,
                       std::span<const SchemaStep> steps) {
  auto document = parse_sound_text(text);
  if (!document) return std::unexpected(std::move(document.error()));
  return open_sound_document(std::move(*document), without_byte_order_mark(text).size(), view, current_schema, steps);
}

SoundConversion sound_from_document(const nlohmann::json& document, const ParamTableView& view) {
  const std::shared_ptr<const ParamNameIndex> index = param_name_index(view);
  return convert_doc_to_sound(document, sound_opening::document_name(document), view, *index, false, false);
}

std::size_t sound_doc_text_size(const nlohmann::json& document) { return common::json_text_size(document); }

}  // namespace pellam
