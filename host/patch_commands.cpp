/*
 * Turns a method name and its JSON params into one operation on a product's patch store.
 * handle_patch_command checks the prefix, finds the base folder, opens the store and passes it to
 * dispatch_patch_method, whose helpers take the params apart. A missing param is reported before
 * the store operation runs, and each failure after the prefix check comes back as Refused with its
 * text.
 */
#include "host/patch_commands.h"

#include <utility>

#include <fmt/format.h>

namespace host {
namespace {

constexpr std::string_view kPatchMethodPrefix = "patch-";

// The result points into `params` and is good only while that value lives unchanged. A member
// holding JSON null is found, not missing.
const nlohmann::json* member(const nlohmann::json& params, std::string_view name) {
  if (!params.is_object()) {
    return nullptr;
  }
  const auto found = params.find(name);
  return found == params.end() ? nullptr : &*found;
}

PatchAnswer write_method(const PatchStore& store, const nlohmann::json& params) {
  const nlohmann::json* document = member(params, "doc");
  // A `doc` of JSON null passes here; the store's document check then refuses it as not an object.
  if (document == nullptr) {
    return std::unexpected(std::string("missing param `doc`"));
  }
  // Only the JSON value true overwrites; "true" or 1 do not.
  const nlohmann::json* overwrite = member(params, "overwrite");
  // The type test must come before get<bool>, which throws on a value of another type.
  return store.write(*document, overwrite != nullptr && overwrite->is_boolean() && overwrite->get<bool>());
}

PatchAnswer rename_method(const PatchStore& store, const nlohmann::json& params) {
  // Checked before `to`, so when both are missing the error names `from`.
  auto from = require_string_param(params, "from");
  if (!from) {
    return std::unexpected(std::move(from.error()));
  }
  auto to = require_string_param(params, "to");
  if (!to) {
    return std::unexpected(std::move(to.error()));
  }
  return store.rename(*from, *to);
}

PatchAnswer favourites_set_method(const PatchStore& store, const nlohmann::json& params) {
  const nlohmann::json* keys = member(params, "keys");
  if (keys == nullptr || !keys->is_array()) {
    return std::unexpected(std::string("missing array param `keys`"));
  }
  // get_ref hands over the array without a copy and throws on other types, hence the is_array test
  // above. The elements are checked by the store.
  return store.set_favourites(keys->get_ref<const nlohmann::json::array_t&>());
}

// The methods that take one `name`.
using NamedOperation = PatchAnswer (PatchStore::*)(std::string_view) const;

// The member pointer lets read, delete and export share one check of `name`; the rules for a patch
// name are left to the store.
PatchAnswer named_method(const PatchStore& store, NamedOperation operation, const nlohmann::json& params) {
  auto name = require_string_param(params, "name");
  if (!name) {
    return std::unexpected(std::move(name.error()));
  }
  return (store.*operation)(*name);
}

}  // namespace

std::expected<std::string, std::string> require_string_param(const nlohmann::json& params, std::string_view name) {
  const nlohmann::json* value = member(params, name);
  if (value == nullptr || !value->is_string()) {
    // A value of the wrong type gets the same text as an absent one: a `name` of 5 is reported as
    // missing.
    return std::unexpected(fmt::format("missing string param `{}`", name));
  }
  return value->get<std::string>();
}

PatchAnswer dispatch_patch_method(const PatchStore& store, std::string_view method, const nlohmann::json& params) {
  // Whole names are compared, so "patch-favourites" does not catch "patch-favourites-set".
  if (method == "patch-list") {
    return store.list();
  }
  if (method == "patch-read") {
    return named_method(store, &PatchStore::read, params);
  }
  if (method == "patch-write") {
    return write_method(store, params);
  }
  if (method == "patch-delete") {
    return named_method(store, &PatchStore::delete_patch, params);
  }
  if (method == "patch-rename") {
    return rename_method(store, params);
  }
  if (method == "patch-export") {
    return named_method(store, &PatchStore::export_patch, params);
  }
  if (method == "patch-favourites") {
    return store.favourites();
  }
  if (method == "patch-favourites-set") {
    return favourites_set_method(store, params);
  }
  return std::unexpected(fmt::format("unknown method plugin.{}", method));
}

std::expected<nlohmann::json, PatchCommandError> handle_patch_command(std::string_view product,
                                                                     std::string_view method,
                                                                     const nlohmann::json& params) {
  // Tested before the base folder is looked up, so a foreign name gets NotPatchMethod even where
  // no base exists.
  if (!method.starts_with(kPatchMethodPrefix)) {
    return std::unexpected(PatchCommandError{PatchCommandErrorKind::NotPatchMethod, std::string(method)});
  }
  const auto refused = [](std::string text) {
    return std::unexpected(PatchCommandError{PatchCommandErrorKind::Refused, std::move(text)});
  };
  const auto base = patch_store_base();
  if (!base) {
    return refused(std::string(kNoPatchBaseMessage));
  }
  // Opening checks the product and forms paths without creating folders. A bad product is reported
  // before an unknown "patch-" name, which only the dispatch notices.
  auto store = PatchStore::open(*base, product);
  if (!store) {
    return refused(std::move(store.error()));
  }
  auto answer = dispatch_patch_method(*store, method, params);
  if (!answer) {
    return refused(std::move(answer.error()));
  }
  return *std::move(answer);
}

}  // namespace host
