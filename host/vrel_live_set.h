#pragma once
// The Live Set offer: a build may ship a Live Set beside its UI folder, and
// the editor offers once to copy it into the user's Live User Library.
//
// This build has no UI folder, so it ships no set; and the record of the
// user's answer is not built yet, so the answer always reads "pending" and
// a dismissal answers that it is not built.

#include <filesystem>
#include <optional>

#include "host/vrel_dispatch.h"

namespace host {

// TRELK_SET_LIBRARY_DIR, else the user's profile folder and
// "Music/Ableton/User Library".
std::filesystem::path live_user_library_dir();

// {available, name, answer, library}
MethodAnswer set_offer_method(const MethodCall& call);
// {installed, answer}
MethodAnswer set_offer_install_method(const MethodCall& call);
// {answer}
MethodAnswer set_offer_dismiss_method(const MethodCall& call);

}  // namespace host
