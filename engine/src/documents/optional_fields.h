#pragma once
// The documents' readers take their fields as optional unless a record says
// otherwise: this is the one short name they give it.

#include "common/json_read.h"

namespace engine::document_fields {

inline constexpr common::Presence kOptional = common::Presence::Optional;

}  // namespace engine::document_fields
