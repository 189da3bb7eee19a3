#pragma once
// The editor's plug view: the object through which a host shows, sizes and
// removes the editor of one instance.

#include <cstdint>
#include <memory>
#include <string_view>

#include "host/editor.h"
#include "host/host_engine.h"
#include "host/vst3_abi.h"

namespace host::vst3 {

// How often the host's run loop drains the UI job queue where no pump
// window does it.
inline constexpr std::uint64_t kUiTimerPeriodMs = 16;

// A new view on the instance's engine: no editor, no frame, the
// definition's default size. The caller owns its one reference.
vst::IPlugView* create_editor_view(std::shared_ptr<HostEngine> engine);

// Where the editor's page can be shown: Windows has the web view; a Linux
// host shows its own generic editor of the parameters instead.
#ifdef _WIN32
inline constexpr bool kEditorViewsShown = true;
#else
inline constexpr bool kEditorViewsShown = false;
#endif
inline constexpr std::string_view kEditorViewName = "editor";

// The controller's createView: a new view for the name "editor" (exactly)
// while `shown` and the control socket runs, the page having no other road
// to its instance; else none.
vst::IPlugView* editor_view_for(std::shared_ptr<HostEngine> engine, const char* name, bool shown);

// Puts the editor in the view's editor slot as a successful attach does, so
// that tests can drive the work done with an attached editor.
void install_attached_editor(vst::IPlugView* view, EditorHandle editor);

}  // namespace host::vst3
