// The editor's web view on Windows: the system's WebView2 runtime, reached
// through the loader library found at run time and our own declarations of
// its interfaces (web_view_abi.h). Creation is asynchronous: the view exists
// at once, and what it is asked to do before the browser control is ready
// waits in its state until the control arrives. The runtime's callbacks hold
// only a weak reference to that state, so a view destroyed early cancels
// cleanly: a control that arrives afterwards is closed on arrival.
// Everything runs on the host's UI thread, where the runtime calls back.

#include <shlwapi.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <utility>

#include "platform/platform.h"
#include "platform/web_view.h"
#include "platform/web_view_abi.h"

namespace platform::webview2 {
namespace {

// IUnknown comes from the system headers without a kIid member, so ComObject compares against this
// id by itself.
constexpr GUID kIUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The path conversion serves for addresses, header lines and whole scripts here, not only for file
// names. It must therefore leave the text as it is; tidying separators in it would alter them.
std::wstring widen(std::string_view utf8) { return path_from_utf8(utf8).wstring(); }

std::string narrow(const wchar_t* wide) {
  return wide == nullptr ? std::string() : path_to_utf8(std::filesystem::path(std::wstring(wide)));
}

// A text handed out through an interface: the receiver frees it with
// CoTaskMemFree, as the control's interfaces document.
LPWSTR co_text(std::wstring_view text) {
  // One extra unit for the terminator, which string_view::copy does not write: "ui" takes 3 units,
  // 6 bytes.
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out == nullptr) return nullptr;
  text.copy(out, text.size());
  out[text.size()] = L'\0';
  return out;
}

// A text received through an interface, freed here.
std::string take_text(LPWSTR text) {
  // Copied before the buffer is freed. A null text gives an empty string, and CoTaskMemFree
  // accepts null.
  std::string utf8 = narrow(text);
  CoTaskMemFree(text);
  return utf8;
}

HRESULT put_text(LPWSTR* out, std::wstring_view text) {
  if (out == nullptr) return E_POINTER;
  *out = co_text(text);
  return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

// One reference to an interface, released when it goes.
template <class T>
class Ref {
 public:
  Ref() = default;
  // Takes over a reference the caller already owns and does not add one. A fresh ComObject starts
  // at 1 and fits directly; a pointer borrowed from a callback needs AddRef first, or the
  // destructor releases a reference that belongs to the runtime.
  explicit Ref(T* adopted) : p_(adopted) {}
  Ref(const Ref& other) : p_(other.p_) {
    if (p_ != nullptr) p_->AddRef();
  }
  // The operand is a copy, so after the swap the old pointer is released when it goes, and
  // self-assignment works. The declared copy constructor means there is no move: std::move on a
  // Ref still adds and releases a reference.
  Ref& operator=(Ref other) {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Ref() {
    if (p_ != nullptr) p_->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out-parameters. The held reference is released first, because the callee overwrites the
  // pointer without looking at it.
  T** put() {
    *this = Ref();
    return &p_;
  }
  template <class U>
  Ref<U> query() const {
    Ref<U> out;
    // A successful QueryInterface has already added the reference that out adopts. On failure, or
    // from an empty Ref, the result is empty, so callers test the Ref and not a code.
    if (p_ != nullptr) p_->QueryInterface(U::kIid, reinterpret_cast<void**>(out.put()));
    return out;
  }

 private:
  T* p_ = nullptr;
};

// The reference counting and interface lookup of our own COM objects. Their
// bases are COM interfaces, which have no destructor slot; our objects end
// through their own virtual destructor in Release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <class First, class... Rest>
class ComObject : public First, public Rest... {
 public:
  virtual ~ComObject() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // Each base brings its own IUnknown, so a direct cast would be ambiguous. Going through First
    // gives the same pointer every time, which COM requires because callers compare IUnknown
    // pointers to tell objects apart.
    if (iid == kIUnknown) {
      *out = static_cast<IUnknown*>(static_cast<First*>(this));
    } else {
      find<First, Rest...>(iid, out);
    }
    if (*out == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  // The count is copied out before the delete, since count_ goes with the object. The atomic
  // decrement lets only one caller see zero.
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }

 private:
  template <class... Interfaces>
  void find(REFIID iid, void** out) {
    (void)((iid == Interfaces::kIid ? (*out = static_cast<Interfaces*>(this), true) : false) || ...);
  }

  // Starts at 1, the creator's own reference, which a Ref adopts.
  std::atomic<ULONG> count_{1};
};

// A completion or event handler that calls a function.
template <class Interface, class... Args>
class Callback final : public ComObject<Interface> {
 public:
  // Args must repeat the parameters of the interface's Invoke exactly, or the override below does
  // not compile.
  explicit Callback(std::function<HRESULT(Args...)> fn) : fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    // No exception may leave through the runtime's frames.
    try {
      return fn_(args...);
    } catch (...) {
      return E_FAIL;
    }
  }

 private:
  std::function<HRESULT(Args...)> fn_;
};

// Callers name only the interface; Args are deduced from the std::function. That is why call sites
// wrap their lambdas in an explicit std::function type: a bare lambda gives nothing to deduce
// from.
template <class Interface, class... Args>
Ref<Interface> callback(std::function<HRESULT(Args...)> fn) {
  return Ref<Interface>(new Callback<Interface, Args...>(std::move(fn)));
}

class SchemeRegistration final : public ComObject<ICoreWebView2CustomSchemeRegistration> {
 public:
  explicit SchemeRegistration(std::wstring_view scheme) : scheme_(scheme) {}

  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override { return put_text(name, scheme_); }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) override { return get_flag(value, secure_); }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL value) override {
    secure_ = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    if (count == nullptr || origins == nullptr) return E_POINTER;
    *count = 0;
    *origins = nullptr;
    // No origins is a success with count 0 and a null array, which the receiver has nothing to
    // free in.
    if (origins_.empty()) return S_OK;
    auto* list = static_cast<LPWSTR*>(CoTaskMemAlloc(origins_.size() * sizeof(LPWSTR)));
    if (list == nullptr) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < origins_.size(); ++i) {
      list[i] = co_text(origins_[i]);
      if (list[i] == nullptr) {
        // Only entries 0 to i - 1 hold texts at this point. The outputs were set to empty at the
        // start and are filled in last, so a failure hands out nothing half built.
        for (std::size_t j = 0; j < i; ++j) CoTaskMemFree(list[j]);
        CoTaskMemFree(list);
        return E_OUTOFMEMORY;
      }
    }
    *count = static_cast<UINT32>(origins_.size());
    *origins = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) override {
    if (count > 0 && origins == nullptr) return E_POINTER;
    // Built apart and moved in at the end, so a null entry halfway leaves the earlier origins in
    // place. A count of 0 clears them.
    std::vector<std::wstring> copy;
    for (UINT32 i = 0; i < count; ++i) {
      if (origins[i] == nullptr) return E_INVALIDARG;
      copy.emplace_back(origins[i]);
    }
    origins_ = std::move(copy);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) override { return get_flag(value, authority_); }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL value) override {
    authority_ = value;
    return S_OK;
  }

 private:
  static HRESULT get_flag(BOOL* out, BOOL value) {
    if (out == nullptr) return E_POINTER;
    *out = value;
    return S_OK;
  }

  std::wstring scheme_;
  std::vector<std::wstring> origins_;
  // Both flags start off; new_environment_options turns them on before the runtime sees the
  // registration.
  BOOL secure_ = FALSE;
  BOOL authority_ = FALSE;
};

// One object with two interface tables but a single count: ComObject's AddRef and Release override
// those of both bases, so a reference taken through either keeps the whole object.
class EnvironmentOptions final
    : public ComObject<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions4> {
 public:
  ~EnvironmentOptions() override { clear_registrations(); }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return put_text(value, arguments_);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    return store(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return put_text(value, language_); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return store(language_, value); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return put_text(value, version_);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    return store(version_, value);
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override {
    if (value == nullptr) return E_POINTER;
    *value = single_sign_on_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL value) override {
    single_sign_on_ = value;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
    if (count == nullptr || registrations == nullptr) return E_POINTER;
    *count = 0;
    *registrations = nullptr;
    if (registrations_.empty()) return S_OK;
    auto* list = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        CoTaskMemAlloc(registrations_.size() * sizeof(ICoreWebView2CustomSchemeRegistration*)));
    if (list == nullptr) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < registrations_.size(); ++i) {
      list[i] = registrations_[i];
      // The receiver releases each entry, so each gets a reference besides the one held here.
      list[i]->AddRef();
    }
    *count = static_cast<UINT32>(registrations_.size());
    *registrations = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(
      UINT32 count, ICoreWebView2CustomSchemeRegistration** registrations) override {
    if (count > 0 && registrations == nullptr) return E_POINTER;
    // All entries are checked before a count changes, so a null among them leaves the old list and
    // its references untouched.
    for (UINT32 i = 0; i < count; ++i) {
      if (registrations[i] == nullptr) return E_INVALIDARG;
    }
    // The new references come before the old ones are released: a registration present in both
    // lists would otherwise reach zero and be deleted between the two steps.
    for (UINT32 i = 0; i < count; ++i) registrations[i]->AddRef();
    clear_registrations();
    registrations_.assign(registrations, registrations + count);
    return S_OK;
  }

 private:
  // A null text clears the field, and the getter then returns an empty text, not null.
  static HRESULT store(std::wstring& field, LPCWSTR value) {
    field = value == nullptr ? std::wstring() : std::wstring(value);
    return S_OK;
  }
  void clear_registrations() {
    for (auto* registration : registrations_) registration->Release();
    registrations_.clear();
  }

  std::wstring arguments_;
  std::wstring language_;
  // Preset, so the loader gets a minimum version without a call to the setter.
  std::wstring version_{kTargetBrowserVersion};
  BOOL single_sign_on_ = FALSE;
  // Raw pointers that each own one reference, released by clear_registrations on replacement and
  // in the destructor.
  std::vector<ICoreWebView2CustomSchemeRegistration*> registrations_;
};

#pragma GCC diagnostic pop

// GetProcAddress gives a FARPROC; going through void(*)() is the cast GCC
// accepts without -Wcast-function-type complaints.
template <class Fn>
Fn library_function(HMODULE module, const char* name) {
  // A missing name stays null through both casts, and the callers test for it.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The loader beside the module first (the bundle may ship it), then the
// safe default folders: the host's own folder and the system's. Neither
// the current folder nor PATH is searched: a library planted there would
// run inside the host.
HMODULE load_loader() {
  constexpr const wchar_t* kLoader = L"WebView2Loader.dll";
  if (const auto module = module_file_path()) {
    const std::filesystem::path beside = module->parent_path() / kLoader;
    // With this flag the library's own dependencies are looked up from its folder instead of the
    // host program's. If the module's path is unknown or the load fails, the search below follows.
    if (HMODULE loaded = LoadLibraryExW(beside.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) return loaded;
  }
  return LoadLibraryExW(kLoader, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

std::uint32_t window_dpi(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  // Looked up at run time because older Windows versions lack the function, and only once, as the
  // result is static.
  static const auto get_dpi = library_function<GetDpiForWindowFn>(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow");
  const UINT dpi = get_dpi != nullptr ? get_dpi(window) : 0;
  // 0 means the function is absent or refused the window; 96 then makes logical and physical
  // pixels equal.
  return dpi == 0 ? 96 : dpi;
}

// The apartment the runtime needs on the calling thread; left as the host
// made it when the host already chose one.
class Apartment {
 public:
  // Success includes S_FALSE, for a thread that already has this kind of apartment, and that call
  // needs its CoUninitialize too. A thread set up with the other kind gives a failure, and the
  // destructor then leaves it alone.
  Apartment() : joined_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  // A copy would call CoUninitialize a second time for one successful join.
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;
  ~Apartment() {
    if (joined_) CoUninitialize();
  }

 private:
  bool joined_;
};

// Owned by WinWebView; a callback locks it only while it runs. That lock keeps the state in place
// until the callback returns, even if the function it calls destroys the view.
struct ViewState {
  WebViewSettings settings;
  HWND parent = nullptr;
  Ref<ICoreWebView2Environment> environment;
  Ref<ICoreWebView2Controller> controller;
  Ref<ICoreWebView2> view;
  std::vector<std::wstring> waiting_scripts;
};

void apply_bounds(ViewState& state) {
  // Before the control arrives the size just stays in the settings, and set_up calls this again.
  if (!state.controller) return;
  const std::uint32_t dpi = window_dpi(state.parent);
  // The origin is (0, 0), so right and bottom equal width and height: 800 by 600 at 144 DPI gives
  // {0, 0, 1200, 900}.
  RECT bounds{0, 0, static_cast<LONG>(web_physical_pixels(state.settings.width, dpi)),
              static_cast<LONG>(web_physical_pixels(state.settings.height, dpi))};
  state.controller->put_Bounds(bounds);
}

void execute(ViewState& state, const std::wstring& script) {
  // The local reference ends with this function; by COM's rules the runtime holds its own while
  // the script is pending.
  const auto done = callback<ICoreWebView2ExecuteScriptCompletedHandler>(
      std::function<HRESULT(HRESULT, LPCWSTR)>([](HRESULT, LPCWSTR) { return S_OK; }));
  state.view->ExecuteScript(script.c_str(), done.get());
}

void add_document_script(ViewState& state, std::string_view script) {
  const auto done = callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
      std::function<HRESULT(HRESULT, LPCWSTR)>([](HRESULT, LPCWSTR) { return S_OK; }));
  state.view->AddScriptToExecuteOnDocumentCreated(widen(script).c_str(), done.get());
}

HRESULT serve_request(ViewState& state, ICoreWebView2WebResourceRequestedEventArgs* args) {
  if (args == nullptr || !state.environment) return E_INVALIDARG;
  Ref<ICoreWebView2WebResourceRequest> request;
  LPWSTR uri = nullptr;
  if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(&uri))) return E_FAIL;
  const std::string address = take_text(uri);
  WebResponse answer;
  if (state.settings.serve) {
    try {
      // The handler gets a view of a local string, valid only until it returns, so it must copy an
      // address it wants to keep.
      answer = state.settings.serve(address);
    } catch (...) {
      // Caught here and not left to Callback, so the page receives a proper 500 answer; E_FAIL
      // from Callback would leave the request without a response.
      answer = WebResponse{500, {}, {}};
    }
  } else {
    answer.status = 404;
  }
  // The stream call takes its size as a UINT, so a body over 4294967295 bytes would be cut by the
  // cast.
  if (answer.body.size() > UINT_MAX) answer = WebResponse{500, {}, {}};
  // SHCreateMemStream copies the bytes, so the stream may outlive answer. It returns an owned
  // reference, which the Ref adopts.
  Ref<IStream> stream(SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()),
                                        static_cast<UINT>(answer.body.size())));
  if (!stream) return E_OUTOFMEMORY;
  Ref<ICoreWebView2WebResourceResponse> response;
  const HRESULT made = state.environment->CreateWebResourceResponse(
      stream.get(), answer.status, widen(web_reason_phrase(answer.status)).c_str(),
      widen(web_header_lines(answer.headers)).c_str(), response.put());
  if (FAILED(made)) return made;
  return args->put_Response(response.get());
}

HRESULT take_drop(ViewState& state, ICoreWebView2WebMessageReceivedEventArgs* args) {
  // A message that is not a usable drop is no error, so the exits here return S_OK.
  if (args == nullptr || !state.settings.on_file_drop) return S_OK;
  // Only our own pages may report drops.
  LPWSTR source = nullptr;
  if (FAILED(args->get_Source(&source))) return S_OK;
  if (!take_text(source).starts_with(state.settings.scheme + "://")) return S_OK;
  LPWSTR text = nullptr;
  if (FAILED(args->TryGetWebMessageAsString(&text))) return S_OK;
  const auto position = parse_web_drop_message(take_text(text));
  if (!position) return S_OK;
  // The arguments are borrowed, so the AddRef on the next line supplies the reference this Ref
  // releases at the end. The two lines belong together.
  Ref<ICoreWebView2WebMessageReceivedEventArgs> held(args);
  args->AddRef();
  const auto with_objects = held.query<ICoreWebView2WebMessageReceivedEventArgs2>();
  Ref<ICoreWebView2ObjectCollectionView> objects;
  UINT32 count = 0;
  if (!with_objects || FAILED(with_objects->get_AdditionalObjects(objects.put())) || !objects ||
      FAILED(objects->get_Count(&count))) {
    return S_OK;
  }
  std::vector<std::filesystem::path> paths;
  for (UINT32 i = 0; i < count; ++i) {
    Ref<IUnknown> object;
    // An entry that cannot be read is skipped, and the remaining files of the drop are still
    // reported.
    if (FAILED(objects->GetValueAtIndex(i, object.put())) || !object) continue;
    const auto file = object.query<ICoreWebView2File>();
    LPWSTR path = nullptr;
    if (!file || FAILED(file->get_Path(&path)) || path == nullptr) continue;
    paths.emplace_back(std::wstring(path));
    CoTaskMemFree(path);
  }
  // Called last, after the message's objects have been read. A drop without a single path is not
  // reported, and the position stays in CSS pixels as the page sent it.
  if (!paths.empty()) state.settings.on_file_drop(std::move(paths), position->first, position->second);
  return S_OK;
}

// The control has arrived: give it everything the view was asked for.
void set_up(const std::shared_ptr<ViewState>& shared, Ref<ICoreWebView2Controller> controller) {
  ViewState& state = *shared;
  // Stored before the first step that can fail, so the view's destructor closes the control even
  // if set-up stops early.
  state.controller = std::move(controller);
  if (FAILED(state.controller->get_CoreWebView2(state.view.put())) || !state.view) return;
  Ref<ICoreWebView2Settings> settings;
  if (SUCCEEDED(state.view->get_Settings(settings.put())) && settings) {
    // Set before Navigate, since a changed setting takes effect with the next navigation.
    settings->put_AreDevToolsEnabled(state.settings.dev_tools ? TRUE : FALSE);
  }
  if (const auto colours = state.controller.query<ICoreWebView2Controller2>()) {
    // Bound in the array's order and passed on in the control's, alpha first.
    const auto& [r, g, b, a] = state.settings.background;
    colours->put_DefaultBackgroundColor(Color{a, r, g, b});
  }
  apply_bounds(state);

  // The view holds its handlers and the state holds the view, so a shared pointer in a handler
  // would close a circle that keeps all of them alive.
  const std::weak_ptr<ViewState> weak = shared;
  const auto requests = callback<ICoreWebView2WebResourceRequestedEventHandler>(
      std::function<HRESULT(ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*)>(
          [weak](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            const auto live = weak.lock();
            return live ? serve_request(*live, args) : S_OK;
          }));
  EventRegistrationToken token;
  state.view->add_WebResourceRequested(requests.get(), &token);
  // Both the handler and the filter must be in place before Navigate, because the first page
  // itself is served through them.
  state.view->AddWebResourceRequestedFilter(widen(state.settings.scheme + "://*").c_str(), kWebResourceContextAll);

  if (state.settings.on_file_drop) {
    const auto messages = callback<ICoreWebView2WebMessageReceivedEventHandler>(
        std::function<HRESULT(ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*)>(
            [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
              const auto live = weak.lock();
              return live ? take_drop(*live, args) : S_OK;
            }));
    state.view->add_WebMessageReceived(messages.get(), &token);
    // The message handler is added first, so it is there before a page with this script can post.
    // Without a drop handler neither is installed, and the browser keeps its own drop behaviour.
    add_document_script(state, kWebDropScript);
  }
  if (!state.settings.init_script.empty()) add_document_script(state, state.settings.init_script);
  state.view->Navigate(widen(state.settings.url).c_str());
  // Sent in the order run_script received them; from here on run_script finds the view set and
  // executes directly.
  for (const auto& script : state.waiting_scripts) execute(state, script);
  state.waiting_scripts.clear();
}

// The object the caller owns. It works from the moment it is built: each operation either reaches
// the control or leaves its request in the shared state.
class WinWebView final : public WebView {
 public:
  explicit WinWebView(std::shared_ptr<ViewState> state) : state_(std::move(state)) {}
  WinWebView(const WinWebView&) = delete;
  WinWebView& operator=(const WinWebView&) = delete;
  ~WinWebView() override {
    // With no control yet there is nothing to close; the state goes with this object, and the
    // pending callbacks find their weak pointer empty.
    if (state_->controller) state_->controller->Close();
  }

  void run_script(std::string_view script) override {
    if (state_->view) {
      execute(*state_, widen(script));
    } else {
      // Widened at once, because the caller's text need not outlive the call.
      state_->waiting_scripts.push_back(widen(script));
    }
  }
  void set_size(std::uint32_t width, std::uint32_t height) override {
    state_->settings.width = width;
    state_->settings.height = height;
    apply_bounds(*state_);
  }

 private:
  // Declared before state_, so it is built first and destroyed last: the COM references in the
  // state are released while the apartment still exists.
  Apartment apartment_;
  std::shared_ptr<ViewState> state_;
};

std::string hresult_text(std::string_view what, HRESULT result) {
  char code[16];
  // Eight digits with leading zeros, through unsigned long because failure codes are negative:
  // E_FAIL prints as 0x80004005. That takes 11 of the 16 characters, terminator included.
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  return std::string(what) + " failed (" + code + ")";
}

}  // namespace

ICoreWebView2EnvironmentOptions* new_environment_options(std::wstring_view scheme, std::wstring_view origin) {
  Ref<SchemeRegistration> registration(new SchemeRegistration(scheme));
  registration->put_TreatAsSecure(TRUE);
  registration->put_HasAuthorityComponent(TRUE);
  if (!origin.empty()) {
    const std::wstring allowed(origin);
    // The pointers are good only for the next call; SetAllowedOrigins copies the texts.
    LPCWSTR list[] = {allowed.c_str()};
    registration->SetAllowedOrigins(1, list);
  }
  auto* options = new EnvironmentOptions();
  ICoreWebView2CustomSchemeRegistration* registrations[] = {registration.get()};
  // The options add their own reference, so the local one may go at the end. The options are
  // returned with the count they were created with.
  options->SetCustomSchemeRegistrations(1, registrations);
  return options;
}

}  // namespace platform::webview2

namespace platform {

std::expected<std::unique_ptr<WebView>, std::string> create_web_view(WebViewSettings settings) {
  using namespace webview2;
  auto parent = static_cast<HWND>(settings.parent);
  // Checked before anything is loaded, as a bad handle would otherwise show up only later, inside
  // an asynchronous callback.
  if (parent == nullptr || !IsWindow(parent)) return std::unexpected(std::string("the parent is not a window"));
  HMODULE loader = load_loader();
  if (loader == nullptr) return std::unexpected(std::string(kWebViewLoaderMissing));
  // The loader stays loaded: the runtime calls back through it for as long
  // as the process runs.
  const auto create =
      library_function<CreateEnvironmentWithOptions>(loader, "CreateCoreWebView2EnvironmentWithOptions");
  if (create == nullptr) return std::unexpected(std::string(kWebViewLoaderEntryMissing));

  auto state = std::make_shared<ViewState>();
  state->parent = parent;
  state->settings = std::move(settings);
  // Built before the loader's entry is called, because its Apartment member prepares COM on this
  // thread. On a later error return its destructor undoes that.
  auto view = std::make_unique<WinWebView>(state);

  const std::weak_ptr<ViewState> weak = state;
  const auto controller_done = callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      std::function<HRESULT(HRESULT, ICoreWebView2Controller*)>([weak](HRESULT result,
                                                                       ICoreWebView2Controller* controller) {
        if (FAILED(result) || controller == nullptr) return S_OK;
        // The runtime lends the controller for this call only; the added reference is the one held
        // adopts.
        controller->AddRef();
        Ref<ICoreWebView2Controller> held(controller);
        const auto live = weak.lock();
        if (!live) {
          held->Close();
          return S_OK;
        }
        set_up(live, std::move(held));
        return S_OK;
      }));
  const auto environment_done = callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      std::function<HRESULT(HRESULT, ICoreWebView2Environment*)>(
          [weak, controller_done](HRESULT result, ICoreWebView2Environment* environment) {
            const auto live = weak.lock();
            if (!live || FAILED(result) || environment == nullptr) return S_OK;
            environment->AddRef();
            // Kept because serve_request needs the environment to build responses.
            live->environment = Ref<ICoreWebView2Environment>(environment);
            return environment->CreateCoreWebView2Controller(live->parent, controller_done.get());
          }));

  // An address without an origin gives an empty text, and the registration then lists no allowed
  // origin.
  const auto origin = web_origin(state->settings.url);
  Ref<ICoreWebView2EnvironmentOptions> options(
      new_environment_options(widen(state->settings.scheme), origin ? widen(*origin) : std::wstring()));
  // No folder given: the runtime's own default, beside the host's program.
  const std::wstring data_dir = state->settings.data_dir.wstring();
  // The first null selects the installed runtime instead of a browser folder of our own. Success
  // only means that creation has begun; the handlers carry it on.
  const HRESULT started = create(nullptr, data_dir.empty() ? nullptr : data_dir.c_str(), options.get(),
                                 environment_done.get());
  if (FAILED(started)) return std::unexpected(hresult_text("CreateCoreWebView2EnvironmentWithOptions", started));
  return view;
}

}  // namespace platform
