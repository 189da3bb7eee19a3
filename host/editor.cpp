#include "host/editor.h"

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "common/json_write.h"
#include "common/log.h"
#include "common/poison_mutex.h"
#include "common/text.h"
#include "host/asset_server.h"
#include "host/host_records.h"
#include "host/user_dirs.h"
#include "host/vrel_picks.h"

namespace host {
namespace {

constexpr std::string_view kGuardTarget = "trelk_plugin_host::guard";

common::PoisonMutex<std::vector<void*>>& parent_windows() {
  // Never freed: a dialog may look for its owner while the process ends.
  static auto* windows = new common::PoisonMutex<std::vector<void*>>();
  return *windows;
}

std::string failure_text(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const char* text) {
    return text != nullptr ? text : "";
  } catch (const std::string& text) {
    return text;
  } catch (...) {
    return {};
  }
}

// A text as a script string literal: JSON's escapes, and the two line
// separators that JSON allows in a string but older script engines end a
// line at. Text that is not UTF-8 cannot be a literal and comes out empty.
std::string script_string(std::string_view text) {
  if (!common::is_valid_utf8(text)) return "\"\"";
  std::string quoted;
  common::JsonWriter(quoted).string(text);
  std::string out;
  out.reserve(quoted.size());
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    if (quoted.compare(i, 3, "\xE2\x80\xA8") == 0 || quoted.compare(i, 3, "\xE2\x80\xA9") == 0) {
      out += quoted[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += quoted[i];
    }
  }
  return out;
}

std::string script_name(const nlohmann::json& name) {
  return script_string(name.is_string() ? name.get_ref<const std::string&>() : std::string());
}

// The socket side of the page: requests with their replies, events, and
// channels that are subscribed again on every reconnect. Subscriptions are
// not queued while the socket is closed: the open handler sends one for
// every active channel, so a queued one would be a second.
constexpr std::string_view kBootstrapBody = R"JS(
  var ws = null;
  var pending = new Map();
  var subs = [];
  var queue = [];
  var _chanHandlers = new Map();
  var _chanActive = new Set();
  var requestCount = 0;
  function isOpen() { return ws !== null && ws.readyState === 1; }
  function subscribeText(channel) {
    return JSON.stringify({id: 'sub_' + channel, method: 'chan.subscribe', params: {channel: channel}});
  }
  function connect() {
    var socket = new WebSocket(VREL_URL);
    ws = socket;
    socket.onopen = function () {
      _chanActive.forEach(function (channel) { socket.send(subscribeText(channel)); });
      var waiting = queue;
      queue = [];
      waiting.forEach(function (text) { socket.send(text); });
      window.dispatchEvent(new Event('trelk-vrel-open'));
    };
    socket.onmessage = function (message) {
      var msg;
      try { msg = JSON.parse(message.data); } catch (e) { return; }
      if (msg === null || typeof msg !== 'object') return;
      if (msg.id !== undefined && pending.has(msg.id)) {
        var entry = pending.get(msg.id);
        pending.delete(msg.id);
        if (msg.error !== undefined) entry.reject(msg.error); else entry.resolve(msg.result);
      } else if (msg.event === 'chan.event') {
        var payload = msg.payload || {};
        (_chanHandlers.get(payload.channel) || []).slice().forEach(function (handler) {
          try { handler(payload.data); } catch (e) {}
        });
      } else if (msg.event !== undefined) {
        subs.slice().forEach(function (subscriber) {
          try { subscriber(msg); } catch (e) {}
        });
      }
    };
    socket.onclose = function () {
      window.dispatchEvent(new Event('trelk-vrel-close'));
      setTimeout(connect, 1000);
    };
  }
  function send(command) {
    return new Promise(function (resolve, reject) {
      if (command.id === undefined || command.id === null) {
        requestCount += 1;
        command.id = 'req_' + Math.random().toString(36).slice(2) + requestCount.toString(36);
      }
      pending.set(command.id, {resolve: resolve, reject: reject});
      var text = JSON.stringify(command);
      if (isOpen()) ws.send(text); else queue.push(text);
    });
  }
  window.__trelk = {
    send: send,
    subscribe: function (fn) {
      subs.push(fn);
      return function () {
        var at = subs.indexOf(fn);
        if (at >= 0) subs.splice(at, 1);
      };
    },
    chan: {
      subscribe: function (channel, fn) {
        if (!_chanHandlers.has(channel)) _chanHandlers.set(channel, []);
        _chanHandlers.get(channel).push(fn);
        if (_chanActive.has(channel)) return;
        _chanActive.add(channel);
        if (isOpen()) ws.send(subscribeText(channel));
      },
      dispatch: function (channel, type, payload) {
        send({method: 'chan.dispatch', params: {channel: channel, type: type, payload: payload}})
            .catch(function () {});
      }
    },
    vrelPort: VREL_PORT,
    panelId: PANEL_ID,
    connected: function () { return isOpen(); }
  };
  connect();
})();)JS";

// The page is a panel, not a document: what is text to select, drag or
// open a menu on is marked as such; everything else refuses.
constexpr std::string_view kGuardBody = R"JS(
  if (window.__trelkGuard) return;
  window.__trelkGuard = true;
  var CSS = 'html{-webkit-user-select:none;user-select:none;-webkit-touch-callout:none;' +
      '-webkit-tap-highlight-color:transparent;cursor:default}' +
      'img,svg,canvas,a{-webkit-user-drag:none}' +
      'input,textarea,[contenteditable]:not([contenteditable="false"]),[data-selectable],[data-selectable] *' +
      '{-webkit-user-select:text;user-select:text}';
  function addStyle() {
    var parent = document.head || document.documentElement;
    if (!parent) return false;
    var style = document.createElement('style');
    style.setAttribute('data-trelk-guard', '');
    style.textContent = CSS;
    parent.appendChild(style);
    return true;
  }
  if (!addStyle()) document.addEventListener('DOMContentLoaded', addStyle, {once: true});
  function pathOf(e) {
    var path = typeof e.composedPath === 'function' ? e.composedPath() : null;
    return path && path.length ? path : [e.target];
  }
  function isElement(node) { return node !== null && typeof node === 'object' && node.nodeType === 1; }
  function editable(e) {
    return pathOf(e).some(function (node) {
      return isElement(node) && (node.tagName === 'INPUT' || node.tagName === 'TEXTAREA' ||
          node.isContentEditable || node.hasAttribute('data-selectable'));
    });
  }
  function ownDrag(e) {
    return pathOf(e).some(function (node) {
      return isElement(node) && node.getAttribute('draggable') === 'true';
    });
  }
  window.addEventListener('selectstart', function (e) { if (!editable(e)) e.preventDefault(); }, true);
  window.addEventListener('dragstart', function (e) { if (!editable(e) && !ownDrag(e)) e.preventDefault(); }, true);
  window.addEventListener('contextmenu', function (e) { if (!DEV && !editable(e)) e.preventDefault(); }, true);
})();)JS";

void log_attached(const std::string& instance, const std::string& url, EditorSize size) {
  common::log_info(kEditorTarget, kEditorAttachedMessage,
                   {{"instance", instance}, {"url", url}, {"w", size.width}, {"h", size.height}});
}


}  // namespace

EditorSize editor_size(const ProductDescriptor& descriptor, bool panel, std::uint32_t width, std::uint32_t height) {
  if (panel) {
    return {std::clamp(width, kPanelMinWidth, kPanelMaxWidth), std::clamp(height, kPanelMinHeight, kPanelMaxHeight)};
  }
  return {std::max(width, descriptor.editor_min_width), std::max(height, descriptor.editor_min_height)};
}

std::string editor_page_url(PluginFormat format) {
  return std::string(kEditorPageBase) + (format == PluginFormat::Au ? "au.html" : "vst.html");
}

std::string panel_bootstrap_script(const HostEngine& engine, std::uint16_t port, std::string_view token) {
  const ProductDescriptor& d = engine.descriptor();
  const std::string port_text = std::to_string(port);
  const std::string url = "ws://127.0.0.1:" + port_text + "/trelk?token=" + std::string(token);
  std::string script = "(function () {\n";
  script += "  var PANEL_ID = " + script_string(engine.instance_id()) + ";\n";
  script += "  var VREL_URL = " + script_string(url) + ";\n";
  script += "  var VREL_PORT = " + port_text + ";\n";
  script += "  window.__VREL_WS_PORT__ = VREL_PORT;\n";
  script += "  window.__KESTO_SELFHEAL_OFF__ = true;\n";
  script += "  window.__trelkPlugin = {instance: PANEL_ID, format: " +
            script_name(plugin_format_name(static_cast<std::uint8_t>(engine.format()))) +
            ", host: " + script_string(engine.host_name()) + ", name: " + script_string(d.name) +
            ", product: " + script_string(d.id) + ", kind: " + script_name(plugin_kind_name(d.kind)) +
            ", vrelPort: VREL_PORT};";
  script += kBootstrapBody;
  return script;
}

std::string editor_guard_script(bool dev) {
  std::string script = "(function () {\n  const DEV = ";
  script += dev ? "true" : "false";
  script += ";";
  script += kGuardBody;
  return script;
}

std::string panel_resize_script(std::uint32_t width, std::uint32_t height) {
  const nlohmann::json frame{{"fit", false}, {"granted", true}, {"h", height}, {"w", width}};
  return "(function(d){window.__trelkPlugin&&(window.__trelkPlugin.frame=d);"
         "window.dispatchEvent(new CustomEvent('trelk-plugin-resize',{detail:d}));})(" +
         common::to_json_text(frame) + ")";
}

EditorServices process_editor_services() { return EditorServices{start_vrel_socket, platform::create_web_view}; }

std::expected<EditorHandle, std::string> attach_editor(void* parent, const std::shared_ptr<HostEngine>& engine,
                                                       std::uint32_t width, std::uint32_t height) {
  return attach_editor_with(parent, engine, width, height, engine->active(), process_editor_services());
}

std::expected<EditorHandle, std::string> attach_editor_with(void* parent, const std::shared_ptr<HostEngine>& engine,
                                                            std::uint32_t width, std::uint32_t height, bool panel,
                                                            const EditorServices& services) {
  const EditorSize size = editor_size(engine->descriptor(), panel, width, height);
  if (parent == nullptr) return std::unexpected(std::string(kNullParentError));
  // The page reaches its instance through the control socket only.
  VrelSocket* socket = services.socket ? services.socket() : nullptr;
  if (socket == nullptr) return std::unexpected(std::string(kNoSocketError));
  if (!socket->registry->find(engine->instance_id())) socket->registry->register_(engine);

  const std::string url = editor_page_url(engine->format());
  platform::WebViewSettings settings;
  settings.parent = parent;
  settings.data_dir = webview_data_dir().value_or(std::filesystem::path());
  settings.url = url;
  settings.init_script = panel_bootstrap_script(*engine, socket->port, socket->token) + "\n" +
                         editor_guard_script(false);
  settings.width = size.width;
  settings.height = size.height;
  settings.background = kEditorBackground;
  settings.dev_tools = false;
  settings.scheme = std::string(kEditorScheme);
  settings.serve = [ui_dir = locate_ui_dir(), format = engine->format()](std::string_view uri) {
    AssetResponse asset = serve_editor_asset(ui_dir, format, uri);
    return platform::WebResponse{asset.status, std::move(asset.headers), std::move(asset.body)};
  };
  if (panel) {
    settings.on_file_drop = [context = vrel_context_of(*socket), instance = engine->instance_id()](
                                std::vector<std::filesystem::path> paths, double x, double y) {
      editor_file_drop(&context, instance, std::move(paths), x, y);
    };
  }

  auto view = services.create_web_view(std::move(settings));
  if (!view) return std::unexpected(std::string(kWebViewRefusedPrefix) + view.error());
  if (!*view) return std::unexpected(std::string(kWebViewRefusedPrefix) + "no view was made");

  log_attached(engine->instance_id(), url, size);
  auto shared = std::make_shared<EditorShared>(
      EditorShared{engine->instance_id(), std::shared_ptr<EditorView>(std::move(*view)), size.width, size.height,
                   panel});
  if (panel) ensure_file_picker(engine);
  engine->raise_editor_count();
  return EditorHandle(std::move(shared), engine);
}

void resize_editor(EditorHandle& handle, std::uint32_t width, std::uint32_t height) {
  EditorShared* editor = handle.shared().get();
  if (editor == nullptr) return;
  const EditorSize size = editor_size(handle.engine()->descriptor(), editor->panel, width, height);
  editor->width = size.width;
  editor->height = size.height;
  editor->view->set_size(size.width, size.height);
  if (editor->panel) editor->view->run_script(panel_resize_script(size.width, size.height));
}

void detach_editor(EditorHandle& handle) {
  std::shared_ptr<EditorShared> shared = std::move(handle.shared_);
  std::shared_ptr<HostEngine> engine = std::move(handle.engine_);
  if (!shared || !engine) return;
  engine->lower_editor_count();
  // With no editor left nothing can end a drag the page began.
  if (engine->editor_count() == 0) engine->end_all_gestures();
  common::log_info(kEditorTarget, kEditorRemovedMessage, {{"instance", shared->instance}});
}

void remember_parent_window(void* window) {
  if (window == nullptr) return;
  auto guard = parent_windows().lock();
  if (guard.was_poisoned()) return;
  std::erase(*guard, window);
  if (guard->size() >= kRecentParentLimit) guard->erase(guard->begin());
  guard->push_back(window);
}

std::vector<void*> recent_parent_windows() {
  auto guard = parent_windows().lock();
  if (guard.was_poisoned()) return {};
  return *guard;
}

std::vector<void*> forget_parent_windows_if(const std::function<bool(void*)>& gone) {
  auto guard = parent_windows().lock();
  if (guard.was_poisoned()) return {};
  std::erase_if(*guard, gone);
  return *guard;
}

void log_host_panic(std::string_view what, const std::exception_ptr& failure) noexcept {
  try {
    common::log_error(kGuardTarget, "panic caught at the host boundary",
                      {{"what", what}, {"panic", failure_text(failure)}});
  } catch (...) {
    // The host's call must still get its fallback answer.
  }
}

}  // namespace host
