#pragma once
// The system's dialogs and windows as the pickers' tests script them: each
// dialog call is recorded and answered with the next scripted outcome (a
// failure with code 0 when none is left), and only the windows given exist.

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "host/editor.h"
#include "host/pick_dialogs.h"

namespace host::testing {

struct FakeDialogs final : DialogSystem {
  platform::DialogResult show_open(const platform::OpenDialogSetup& setup) override {
    opens.push_back(setup);
    if (while_up) while_up();
    return next();
  }
  platform::DialogResult show_save(const platform::SaveDialogSetup& setup) override {
    saves.push_back(setup);
    if (while_up) while_up();
    return next();
  }
  bool window_exists(void* window) const override { return live.contains(window); }
  void* root_window(void* window) const override {
    const auto root = roots.find(window);
    return root != roots.end() ? root->second : nullptr;
  }
  void* foreground_window() const override { return foreground; }

  platform::DialogResult next() {
    if (outcomes.empty()) return std::unexpected(0u);
    platform::DialogResult outcome = std::move(outcomes.front());
    outcomes.pop_front();
    return outcome;
  }

  std::deque<platform::DialogResult> outcomes;
  // Runs while a dialog is up, as another request arriving meanwhile.
  std::function<void()> while_up;
  std::vector<platform::OpenDialogSetup> opens;
  std::vector<platform::SaveDialogSetup> saves;
  std::set<void*> live;
  std::map<void*, void*> roots;
  void* foreground = nullptr;
};

// Runs the dialog thread's body on the calling thread, so a test sees the
// answer before the request returns.
inline bool run_inline(std::function<void()> body) {
  body();
  return true;
}

// Window handles that no real window has: addresses of this array.
inline void* fake_window(std::size_t i) {
  static char windows[256];
  return &windows[i];
}

// Empties the process's list of editor parent windows.
inline void forget_all_parent_windows() {
  forget_parent_windows_if([](void*) { return true; });
}

}  // namespace host::testing
