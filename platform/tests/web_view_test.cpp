/*
 * Checks the helpers around a web view, its refusals, and the COM options object handed to
 * WebView2. The helper tests run on every platform and compare plain functions with tables of
 * inputs and expected results. The rest splits on _WIN32: elsewhere creation must fail with a
 * fixed message, while on Windows it must fail for want of the loader or of a valid parent window.
 * Every creation attempt here expects an error, so a browser runtime isn't needed. The options
 * tests count references by hand, so each extra QueryInterface, AddRef or Release shifts the
 * totals they expect.
 */
#include "platform/web_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include "platform/web_view_abi.h"
#endif

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// CR, LF and NUL are dropped from names and values, so "a\r\nSet-Cookie: b" stays one line as
// "aSet-Cookie: b". A header whose name is empty, or becomes empty once stripped as "\r\n" does,
// is left out whole; an empty value keeps its line.
TEST(WebViewParts, HeaderLinesKeepOrderAndNeverStartAHeaderOfTheirOwn) {
  const struct {
    Headers headers;
    std::string lines;
  } cases[] = {
      {{}, ""},
      {{{"Content-Type", "text/html"}}, "Content-Type: text/html\r\n"},
      {{{"Content-Type", "text/css"}, {"Cache-Control", "no-store"}},
       "Content-Type: text/css\r\nCache-Control: no-store\r\n"},
      {{{"X-Tag", "a\r\nSet-Cookie: b"}}, "X-Tag: aSet-Cookie: b\r\n"},
      {{{"X-Nul", std::string("a\0b", 3)}}, "X-Nul: ab\r\n"},
      {{{"", "orphan"}, {"\r\n", "orphan"}, {"Empty", ""}}, "Empty: \r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::web_header_lines(c.headers), c.lines);
}

// A status without a known phrase, such as 299 or 0, gives an empty string rather than an error.
TEST(WebViewParts, ReasonPhrases) {
  const std::pair<int, std::string_view> cases[] = {
      {200, "OK"}, {304, "Not Modified"}, {403, "Forbidden"}, {404, "Not Found"},
      {500, "Internal Server Error"}, {299, ""}, {0, ""},
  };
  for (const auto& [status, phrase] : cases) EXPECT_EQ(platform::web_reason_phrase(status), phrase) << status;
}

// The origin is the scheme and authority, ending before the first slash, question mark or hash
// after "://". If either part is empty, or there is no "://", the result is nullopt.
TEST(WebViewParts, OriginOfAnAddress) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"trelkplugin://ui/vst.html", "trelkplugin://ui"},
      {"trelkplugin://ui", "trelkplugin://ui"},
      {"trelkplugin://ui?x=1", "trelkplugin://ui"},
      {"trelkplugin://ui#top", "trelkplugin://ui"},
      {"trelkplugin:///vst.html", std::nullopt},
      {"://ui/vst.html", std::nullopt},
      {"vst.html", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [url, origin] : cases) EXPECT_EQ(platform::web_origin(url), origin) << url;
}

// Physical size is logical * dpi / 96, rounded to nearest with halves going up: 1587 at 144 is
// 2380.5, so 2381, and 1 at 72 is 0.75, so 1. A result too large for 32 bits stays at UINT32_MAX
// instead of wrapping.
TEST(WebViewParts, LogicalPixelsScaleWithTheWindowDpi) {
  const struct {
    std::uint32_t logical, dpi, physical;
  } cases[] = {
      {1587, 96, 1587}, {1587, 144, 2381}, {939, 120, 1174}, {939, 192, 1878},
      {0, 192, 0},      {1, 72, 1},        {UINT32_MAX, 192, UINT32_MAX},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::web_physical_pixels(c.logical, c.dpi), c.physical) << c.logical << " at " << c.dpi;
  }
}

// A position needs the exact prefix and then two numbers, each after a single space. A missing or
// third number, a doubled space and "nan" are all refused; fractions and negative values pass.
TEST(WebViewParts, DropMessages) {
  const std::pair<std::string_view, std::optional<std::pair<double, double>>> cases[] = {
      {"trelk-file-drop 10 20", std::pair{10.0, 20.0}},
      {"trelk-file-drop 10.5 -3.25", std::pair{10.5, -3.25}},
      {"trelk-file-drop 10", std::nullopt},
      {"trelk-file-drop 1 2 3", std::nullopt},
      {"trelk-file-drop a b", std::nullopt},
      {"trelk-file-drop nan 1", std::nullopt},
      {"trelk-file-drop  1 2", std::nullopt},
      {"other 1 2", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [message, position] : cases) {
    EXPECT_EQ(platform::parse_web_drop_message(message), position) << message;
  }
  // The page script posts what the view parses.
  EXPECT_NE(platform::kWebDropScript.find("'" + std::string(platform::kWebDropMessagePrefix) + "'"),
            std::string_view::npos);
}

#ifndef _WIN32
// The parent is non-null, so the refusal can't be put down to a missing parent.
TEST(WebView, RefusedWhereThereIsNone) {
  platform::WebViewSettings settings;
  int parent = 0;
  settings.parent = &parent;
  const auto view = platform::create_web_view(std::move(settings));
  ASSERT_FALSE(view.has_value());
  EXPECT_EQ(view.error(), "no web view on this platform");
}
#endif

#ifdef _WIN32
namespace wv = platform::webview2;

// Message-only: it needs no display, which the test machines may lack.
class HiddenWindow {
 public:
  HiddenWindow()
      : window_(CreateWindowExW(0, L"STATIC", L"web view test", 0, 0, 0, 400, 300, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr)) {}
  // A copy would destroy the same window a second time.
  HiddenWindow(const HiddenWindow&) = delete;
  HiddenWindow& operator=(const HiddenWindow&) = delete;
  ~HiddenWindow() {
    if (window_ != nullptr) DestroyWindow(window_);
  }
  HWND get() const { return window_; }
  int children() const {
    int count = 0;
    // The callback must convert to a plain function pointer, so it captures nothing and gets the
    // counter's address through LPARAM. The comma expression counts first, then yields TRUE,
    // without which the enumeration would stop at the first child.
    EnumChildWindows(
        window_, [](HWND, LPARAM counter) { return ++*reinterpret_cast<int*>(counter), TRUE; },
        reinterpret_cast<LPARAM>(&count));
    return count;
  }

 private:
  HWND window_;
};

// Holds only where WebView2Loader.dll can't be found. The child count shows that a failed creation
// leaves nothing in the parent, and the flag that the serve callback never ran.
TEST(WebView, WithoutTheLoaderCreationFailsAndMakesNoWindow) {
  HiddenWindow parent;
  ASSERT_NE(parent.get(), nullptr);
  platform::WebViewSettings settings;
  settings.parent = parent.get();
  settings.url = "trelkplugin://ui/vst.html";
  settings.width = 1587;
  settings.height = 939;
  bool served = false;
  settings.serve = [&served](std::string_view) {
    served = true;
    return platform::WebResponse{};
  };
  const auto view = platform::create_web_view(std::move(settings));
  ASSERT_FALSE(view.has_value());
  EXPECT_EQ(view.error(), "WebView2Loader.dll was not found beside the module or on the search path");
  EXPECT_EQ(parent.children(), 0);
  EXPECT_FALSE(served);
}

TEST(WebView, AParentThatIsNoWindowIsRefused) {
  // The inner scope destroys its window, which leaves a non-null handle that no longer names one.
  // Both this and null must be refused.
  HWND gone = nullptr;
  {
    HiddenWindow window;
    gone = window.get();
  }
  for (void* parent : {static_cast<void*>(nullptr), static_cast<void*>(gone)}) {
    platform::WebViewSettings settings;
    settings.parent = parent;
    EXPECT_FALSE(platform::create_web_view(std::move(settings)).has_value());
  }
}

// Takes ownership of a string returned by a COM getter: copies it, then frees it, so the pointer
// is dead afterwards. Null becomes an empty string.
std::wstring take(LPWSTR text) {
  std::wstring copy = text == nullptr ? L"" : text;
  CoTaskMemFree(text);
  return copy;
}

TEST(WebViewOptions, AnswerTheirInterfacesAndCountReferences) {
  wv::ICoreWebView2EnvironmentOptions* options = wv::new_environment_options(L"trelkplugin", L"trelkplugin://ui");
  ASSERT_NE(options, nullptr);
  constexpr GUID kIUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

  const struct {
    GUID iid;
    bool answered;
  } cases[] = {
      {kIUnknown, true},
      {wv::ICoreWebView2EnvironmentOptions::kIid, true},
      {wv::ICoreWebView2EnvironmentOptions4::kIid, true},
      {wv::ICoreWebView2CustomSchemeRegistration::kIid, false},
      {wv::ICoreWebView2Controller2::kIid, false},
  };
  // COM identifies an object by its IUnknown pointer, so this one is the yardstick for each
  // answered interface. It holds a reference until it is released after the loop.
  IUnknown* identity = nullptr;
  ASSERT_EQ(options->QueryInterface(kIUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  for (const auto& c : cases) {
    // Starts as a non-null dummy, so the null check below proves that a refused query cleared it.
    void* out = reinterpret_cast<void*>(1);
    const HRESULT result = options->QueryInterface(c.iid, &out);
    if (!c.answered) {
      EXPECT_EQ(result, E_NOINTERFACE);
      EXPECT_EQ(out, nullptr);
      continue;
    }
    ASSERT_EQ(result, S_OK);
    ASSERT_NE(out, nullptr);
    // Every interface of one object gives the same identity.
    IUnknown* again = nullptr;
    ASSERT_EQ(static_cast<IUnknown*>(out)->QueryInterface(kIUnknown, reinterpret_cast<void**>(&again)), S_OK);
    EXPECT_EQ(again, identity);
    again->Release();
    static_cast<IUnknown*>(out)->Release();
  }
  EXPECT_EQ(options->QueryInterface(kIUnknown, nullptr), E_POINTER);
  identity->Release();

  // A new object starts with one reference. Getting 2 here shows that every reference taken above
  // was given back; the two releases then go to 1 and 0, after which the pointer must not be used.
  EXPECT_EQ(options->AddRef(), 2u);
  EXPECT_EQ(options->Release(), 1u);
  EXPECT_EQ(options->Release(), 0u);
}

TEST(WebViewOptions, CarryTheSchemeRegistrationAndTheTargetVersion) {
  wv::ICoreWebView2EnvironmentOptions* options = wv::new_environment_options(L"trelkplugin", L"trelkplugin://ui");
  LPWSTR text = nullptr;
  ASSERT_EQ(options->get_TargetCompatibleBrowserVersion(&text), S_OK);
  EXPECT_EQ(take(text), wv::kTargetBrowserVersion);
  ASSERT_EQ(options->get_AdditionalBrowserArguments(&text), S_OK);
  EXPECT_EQ(take(text), L"");
  ASSERT_EQ(options->put_Language(L"de-DE"), S_OK);
  ASSERT_EQ(options->get_Language(&text), S_OK);
  EXPECT_EQ(take(text), L"de-DE");
  // Starts as TRUE so that reading FALSE proves the getter wrote it.
  BOOL flag = TRUE;
  ASSERT_EQ(options->get_AllowSingleSignOnUsingOSPrimaryAccount(&flag), S_OK);
  EXPECT_FALSE(flag);

  wv::ICoreWebView2EnvironmentOptions4* schemes = nullptr;
  ASSERT_EQ(options->QueryInterface(wv::ICoreWebView2EnvironmentOptions4::kIid, reinterpret_cast<void**>(&schemes)),
            S_OK);
  UINT32 count = 0;
  wv::ICoreWebView2CustomSchemeRegistration** registrations = nullptr;
  ASSERT_EQ(schemes->GetCustomSchemeRegistrations(&count, &registrations), S_OK);
  ASSERT_EQ(count, 1u);
  wv::ICoreWebView2CustomSchemeRegistration* registration = registrations[0];
  // Frees only the array. The registration pointer was copied out first and still carries the
  // reference that came with the list.
  CoTaskMemFree(registrations);

  ASSERT_EQ(registration->get_SchemeName(&text), S_OK);
  EXPECT_EQ(take(text), L"trelkplugin");
  ASSERT_EQ(registration->get_TreatAsSecure(&flag), S_OK);
  EXPECT_TRUE(flag);
  ASSERT_EQ(registration->get_HasAuthorityComponent(&flag), S_OK);
  EXPECT_TRUE(flag);
  UINT32 origin_count = 0;
  LPWSTR* origins = nullptr;
  ASSERT_EQ(registration->GetAllowedOrigins(&origin_count, &origins), S_OK);
  ASSERT_EQ(origin_count, 1u);
  // Each origin string is its own allocation, so it is taken before the array that holds its
  // pointer is freed.
  EXPECT_EQ(take(origins[0]), L"trelkplugin://ui");
  CoTaskMemFree(origins);

  // The list handed out holds its own references: the options keep theirs.
  EXPECT_EQ(registration->Release(), 1u);
  schemes->Release();
  // Querying for the second interface added a reference to the same object. With that one
  // released, the creation reference is the last, so the count reaches 0.
  EXPECT_EQ(options->Release(), 0u);
}
#endif

}  // namespace
