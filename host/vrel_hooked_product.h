#pragma once
// The hooked dispatcher's methods that the product's handlers serve:
// presets, browsing, command groups, bookmarks and branches. The dispatcher
// checks what it can before a handler is looked up, decorates the handler's
// answer, and answers "not built yet" where no handler is registered
// (preset-load then loads a named preset itself). Also the file pick.

#include <string_view>

#include "host/vrel_dispatch.h"

namespace host {

inline constexpr std::string_view kPresetLoadNotBuiltSubject =
    "preset-load of a Sound by path, token or as a browse run (the engine's state half)";

// Whether the name is one of the handler methods below (preset-load aside).
bool is_product_handler_method(std::string_view method);
// browse-keep, group-begin, group-end, branch-list, branch-restore,
// bookmark-jump, bookmark-set and bookmark-clear.
MethodAnswer product_handler_method(const MethodCall& call);
MethodAnswer hooked_preset_load(const MethodCall& call);
MethodAnswer hooked_pick_file(const MethodCall& call);

}  // namespace host
