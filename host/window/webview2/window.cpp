// WebView2 implementation of the window layer (README.md in the folder above maps each call).
// Everything WebView2 does happens on the UI thread; bridge answers from workers come back
// through a private window message.
#include <windows.h>
// after windows.h
#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <WebView2.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/bridge/bridge.hpp"
#include "host/runtime/windows_text.hpp"
#include "host/window/navigation.hpp"
#include "host/window/webview2/resources.h"
#include "host/window/window.hpp"

namespace quorvia::window {
namespace {

using runtime::utf8;
using runtime::wide;

// A bridge answer posted from a worker: lParam holds a std::string* with the JSON.
constexpr UINT kReplyMessage = WM_APP + 1;
// The class name registered in run and the one passed to CreateWindowExW must be the same.
constexpr wchar_t kWindowClass[] = L"QuorviaWindow";

// Holds a COM interface and releases it.
template <class T>
class Com {
 public:
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() { reset(); }
  // Takes `p` without AddRef: the caller hands over a reference it already owns. The previously
  // held interface is released first.
  void reset(T* p = nullptr) {
    if (p_) p_->Release();
    p_ = p;
  }
  // Empties the holder before an out-parameter call writes into it, so a reused holder does not
  // keep its old reference.
  T** put() {
    reset();
    return &p_;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Another interface of the same object, or empty when it has none (an older runtime).
  template <class U>
  void query(const IID& iid, Com<U>& out) const {
    // The output is cleared first, so a failed QueryInterface or an empty source leaves it empty,
    // and callers test it with operator bool.
    out.reset();
    if (p_) p_->QueryInterface(iid, reinterpret_cast<void**>(out.put()));
  }

 private:
  T* p_ = nullptr;
};

// A string WebView2 allocated, freed with CoTaskMemFree.
struct CoText {
  LPWSTR p = nullptr;
  ~CoText() { CoTaskMemFree(p); }
  // Getters write into `p` through &p. A getter that left it null reads as an empty string.
  std::string text() const { return p ? utf8(p) : std::string(); }
};

// A COM object around a std::function: what WRL's Callback<> gives MSVC builds.
template <class Interface, const IID& kIid, class... Args>
class Handler final : public Interface {
 public:
  // The count starts at 1, the reference held by whoever called make.
  explicit Handler(std::function<HRESULT(Args...)> f) : f_(std::move(f)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    // Only IUnknown and the one handler interface are answered; any other IID gets E_NOINTERFACE
    // and a null pointer.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, kIid)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // The atomic count lets references be dropped from any thread; the last Release deletes the
  // handler together with its function.
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  // The function's HRESULT is what WebView2 receives from the event or completion.
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return f_(args...); }

 private:
  std::atomic<ULONG> refs_{1};
  std::function<HRESULT(Args...)> f_;
};

// Makes a handler; the caller passes it to WebView2 and then drops its own reference.
template <class Interface, const IID& kIid, class... Args>
struct Callback {
  template <class F>
  static Interface* make(F f) {
    // The new handler carries one reference, which the caller must Release once after handing it
    // over.
    return new Handler<Interface, kIid, Args...>(std::function<HRESULT(Args...)>(std::move(f)));
  }
};

using EnvironmentDone = Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                 IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                 HRESULT, ICoreWebView2Environment*>;
using ControllerDone = Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                HRESULT, ICoreWebView2Controller*>;
using ResourceRequested = Callback<ICoreWebView2WebResourceRequestedEventHandler,
                                   IID_ICoreWebView2WebResourceRequestedEventHandler,
                                   ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*>;
using MessageReceived = Callback<ICoreWebView2WebMessageReceivedEventHandler,
                                 IID_ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                 ICoreWebView2WebMessageReceivedEventArgs*>;
using NavigationStarting = Callback<ICoreWebView2NavigationStartingEventHandler,
                                    IID_ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                    ICoreWebView2NavigationStartingEventArgs*>;
using NavigationCompleted = Callback<ICoreWebView2NavigationCompletedEventHandler,
                                     IID_ICoreWebView2NavigationCompletedEventHandler,
                                     ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*>;
using NewWindowRequested = Callback<ICoreWebView2NewWindowRequestedEventHandler,
                                    IID_ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                    ICoreWebView2NewWindowRequestedEventArgs*>;
using PermissionRequested = Callback<ICoreWebView2PermissionRequestedEventHandler,
                                     IID_ICoreWebView2PermissionRequestedEventHandler,
                                     ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs*>;
using ProcessFailed =
    Callback<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler,
             ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;
using ContextMenuRequested = Callback<ICoreWebView2ContextMenuRequestedEventHandler,
                                      IID_ICoreWebView2ContextMenuRequestedEventHandler,
                                      ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs*>;
using NotificationReceived = Callback<ICoreWebView2NotificationReceivedEventHandler,
                                      IID_ICoreWebView2NotificationReceivedEventHandler,
                                      ICoreWebView2*, ICoreWebView2NotificationReceivedEventArgs*>;

// Registers one handler and drops our reference (WebView2 keeps its own).
template <class Add, class Handler>
void subscribe(Add add, Handler* handler) {
  // The registration token is discarded, so handlers are never removed; they stay while the web
  // view holds them.
  EventRegistrationToken token{};
  add(handler, &token);
  // Drops the reference make gave us; from here the handler lives on the reference the add call
  // kept.
  handler->Release();
}

// The page scheme ("quorvia"), registered as secure with an authority, so "quorvia://localhost"
// is an origin with storage and the same CORS standing as on Linux.
class SchemeRegistration final : public ICoreWebView2CustomSchemeRegistration {
 public:
  // Starts with one reference, which the Options object takes over and releases in its destructor.
  SchemeRegistration(std::wstring scheme, std::wstring origin)
      : scheme_(std::move(scheme)), origin_(std::move(origin)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) ||
        IsEqualIID(riid, IID_ICoreWebView2CustomSchemeRegistration)) {
      *out = static_cast<ICoreWebView2CustomSchemeRegistration*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override { return copy(scheme_, name); }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) override {
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return S_OK; }
  // Only the app's own pages may load from the scheme.
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    *origins = static_cast<LPWSTR*>(CoTaskMemAlloc(sizeof(LPWSTR)));
    // On failure the count is left unset and no origin is allocated.
    if (!*origins) return E_OUTOFMEMORY;
    *count = 1;
    // A one-element array whose single string is allocated by copy; both are allocated with
    // CoTaskMemAlloc for the receiver to free.
    return copy(origin_, *origins);
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) override {
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return S_OK; }

 private:
  // Allocates size + 1 wide characters for the terminator. For example, "quorvia" takes 8 wchar_t,
  // 16 bytes.
  static HRESULT copy(const std::wstring& s, LPWSTR* out) {
    *out = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
    if (!*out) return E_OUTOFMEMORY;
    wcscpy(*out, s.c_str());
    return S_OK;
  }
  std::atomic<ULONG> refs_{1};
  std::wstring scheme_, origin_;
};

// The environment's options: the scheme registration, and the remote-debugging port a test
// build opens for msedgedriver.
class Options final : public ICoreWebView2EnvironmentOptions,
                      public ICoreWebView2EnvironmentOptions4 {
 public:
  Options(std::wstring arguments, SchemeRegistration* scheme)
      : arguments_(std::move(arguments)), scheme_(scheme) {}
  // Releases the scheme registration's reference taken over in the constructor.
  ~Options() { scheme_->Release(); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    // Both options interfaces belong to this one object. Whichever is asked for gets an AddRef, so
    // the two casts share one count.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions))
      *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
    else if (IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions4))
      *out = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
    else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    // Each call returns a fresh CoTaskMemAlloc copy, owned by the caller.
    return text(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    // A null value is stored as no arguments.
    arguments_ = value ? value : L"";
    return S_OK;
  }
  // The language and target browser version are always empty, and their setters ignore input.
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return text(L"", value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return text(L"", value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    *allow = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
    *registrations = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        CoTaskMemAlloc(sizeof(ICoreWebView2CustomSchemeRegistration*)));
    if (!*registrations) return E_OUTOFMEMORY;
    // The array's entry is a new reference that the receiver owns. scheme_ keeps the reference
    // Options holds.
    scheme_->AddRef();
    (*registrations)[0] = scheme_;
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) override {
    return S_OK;
  }

 private:
  static HRESULT text(const std::wstring& s, LPWSTR* out) {
    *out = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
    // Same allocation rule as SchemeRegistration::copy.
    if (!*out) return E_OUTOFMEMORY;
    wcscpy(*out, s.c_str());
    return S_OK;
  }
  std::atomic<ULONG> refs_{1};
  std::wstring arguments_;
  SchemeRegistration* scheme_;
};

// Lives on run's stack for the whole message loop. Every event lambda captures it by reference,
// and the window keeps its address in GWLP_USERDATA.
struct App {
  WindowSettings window;
  WebViewSettings view;
  Callbacks callbacks;
  HWND hwnd = nullptr;
  Com<ICoreWebView2Environment> environment;
  Com<ICoreWebView2Controller> controller;
  Com<ICoreWebView2> webview;
  ULONGLONG last_crash_reload = 0;  // GetTickCount64; 0: none yet
  // Set by fail during start-up and read by run only after the message loop ends.
  std::string failure;              // set when the web view could not be made
};

// Logical pixels → this window's physical pixels.
int scaled(HWND hwnd, int logical) { return MulDiv(logical, GetDpiForWindow(hwnd), 96); }

// The outer size of a window whose client area is `width` × `height` logical pixels.
SIZE outer_size(HWND hwnd, int width, int height) {
  // Converts logical to physical pixels at the window's DPI: 800 logical at 144 DPI gives
  // MulDiv(800, 144, 96) = 1200.
  RECT r{0, 0, scaled(hwnd, width), scaled(hwnd, height)};
  // Grows the client rectangle by the frame that the window's current style and DPI add. FALSE
  // means there is no menu bar.
  AdjustWindowRectExForDpi(&r, static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)),
                           GetDpiForWindow(hwnd));
  return {r.right - r.left, r.bottom - r.top};
}

void fit_web_view(App& app) {
  // No controller exists until controller_ready runs, and WM_SIZE can arrive before that.
  if (!app.controller) return;
  RECT bounds;
  // Client coordinates start at 0,0, so the view covers the whole client area.
  GetClientRect(app.hwnd, &bounds);
  app.controller->put_Bounds(bounds);
}

std::string header_block(const SchemeResponse& r) {
  // Content-Type comes first, then each header on its own CRLF line: "text/html" plus
  // {"Cache-Control", "no-store"} gives "Content-Type: text/html\r\nCache-Control: no-store".
  std::string out = "Content-Type: " + r.content_type;
  for (const auto& [name, value] : r.headers) out += "\r\n" + name + ": " + value;
  return out;
}

const char* reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    default:
      // Statuses that are not listed map by range: 418 gives an empty phrase, and 503 gives
      // "Internal Server Error".
      return status >= 500 ? "Internal Server Error" : "";
  }
}

// Runs for each request matched by the scheme filter in subscribe_all. The host's scheme callback
// builds the answer from the full URI.
HRESULT answer_resource(App& app, ICoreWebView2WebResourceRequestedEventArgs* args) {
  Com<ICoreWebView2WebResourceRequest> request;
  // Without a request object nothing is set on args, and WebView2 handles the request itself.
  if (FAILED(args->get_Request(request.put()))) return S_OK;
  CoText uri;
  request->get_Uri(&uri.p);
  SchemeResponse r = app.callbacks.scheme(uri.text());
  // SHCreateMemStream copies: the body stays the host cache's.
  Com<IStream> stream;
  stream.reset(SHCreateMemStream(reinterpret_cast<const BYTE*>(r.body->data()),
                                 static_cast<UINT>(r.body->size())));
  Com<ICoreWebView2WebResourceResponse> response;
  // If the response cannot be built, no response is put, and the request gets WebView2's default
  // handling.
  if (SUCCEEDED(app.environment->CreateWebResourceResponse(
          stream.get(), r.status, wide(reason_phrase(r.status)).c_str(),
          wide(header_block(r)).c_str(), response.put())))
    args->put_Response(response.get());
  return S_OK;
}

HRESULT take_message(App& app, ICoreWebView2WebMessageReceivedEventArgs* args) {
  CoText posted, source;
  // Messages posted as JSON objects rather than strings fail here and are ignored.
  if (FAILED(args->TryGetWebMessageAsString(&posted.p))) return S_OK;
  args->get_Source(&source.p);
  auto call = bridge::posted_call(posted.text());
  if (!call) return S_OK;  // not the bridge script's: nothing to answer
  HWND hwnd = app.hwnd;
  // Captures the window handle and call id by value, not the App, so the host can call it later
  // from any thread. The UI thread posts the JSON into the page.
  auto reply = [hwnd, id = call->id](bool ok, std::string value) {
    auto json = std::make_unique<std::string>(bridge::reply_message(id, ok, value));
    if (PostMessageW(hwnd, kReplyMessage, 0, reinterpret_cast<LPARAM>(json.get())))
      json.release();  // the window procedure deletes it
  };
  // The sender's URL is checked with the same origin rule as navigation. A message from any other
  // origin gets a refusal reply and never reaches invoke.
  if (is_own_page(source.text(), app.view.page_origin))
    app.callbacks.invoke(call->message, std::move(reply));
  else
    reply(false, "host calls are accepted only from the app's own pages");
  return S_OK;
}

// Turns the shared navigation rule into WebView2's cancel flag. OpenOutside both cancels and hands
// the URL over.
void decide(App& app, const std::string& url, bool new_window, bool& cancel) {
  switch (decide_navigation(url, app.view.page_origin, new_window)) {
    case Navigation::Stay:
      cancel = false;
      break;
    case Navigation::OpenOutside:
      cancel = true;
      // Without an open_outside callback, an outside link simply loads nothing.
      if (app.callbacks.open_outside) app.callbacks.open_outside(url);
      break;
    case Navigation::Refuse:
      cancel = true;
      break;
  }
}

// The edit entries only: cut, copy, paste, select all.
HRESULT filter_context_menu(ICoreWebView2ContextMenuRequestedEventArgs* args) {
  Com<ICoreWebView2ContextMenuItemCollection> items;
  if (FAILED(args->get_MenuItems(items.put()))) return S_OK;
  UINT32 count = 0;
  items->get_Count(&count);
  // Walks from the end so that removing an item does not shift the indexes still to visit: a count
  // of 3 visits 2, 1, 0.
  for (UINT32 i = count; i-- > 0;) {
    Com<ICoreWebView2ContextMenuItem> item;
    if (FAILED(items->GetValueAtIndex(i, item.put()))) continue;
    CoText name;
    item->get_Name(&name.p);
    std::string n = name.text();
    // Items are matched by their exact names; anything else is removed.
    if (n != "cut" && n != "copy" && n != "paste" && n != "selectAll") items->RemoveValueAtIndex(i);
  }
  return S_OK;
}

// Requires app.webview. controller_ready calls it once, before the first navigation.
void configure(App& app) {
  Com<ICoreWebView2Settings> settings;
  app.webview->get_Settings(settings.put());
  settings->put_AreDevToolsEnabled(app.window.developer_tools ? TRUE : FALSE);
  settings->put_IsZoomControlEnabled(FALSE);
  // The default menus stay on so filter_context_menu has edit items to keep.
  settings->put_AreDefaultContextMenusEnabled(TRUE);
  settings->put_IsStatusBarEnabled(FALSE);
  // The bridge depends on web messages; take_message receives them.
  settings->put_IsWebMessageEnabled(TRUE);
  Com<ICoreWebView2Settings2> settings2;
  // Newer settings interfaces are optional. On a runtime without them, query leaves the holder
  // empty and the step is skipped.
  settings.query(IID_ICoreWebView2Settings2, settings2);
  if (settings2) {
    CoText agent;
    settings2->get_UserAgent(&agent.p);
    // The runtime's own user agent is kept, followed by " <name>/<version>".
    std::string ua =
        agent.text() + " " + app.view.application_name + "/" + app.view.application_version;
    settings2->put_UserAgent(wide(ua).c_str());
  }
  Com<ICoreWebView2Settings5> settings5;
  settings.query(IID_ICoreWebView2Settings5, settings5);
  if (settings5) settings5->put_IsPinchZoomEnabled(FALSE);
  // Reload, print, find and the like belong to a browser; editing keys stay.
  Com<ICoreWebView2Settings3> settings3;
  settings.query(IID_ICoreWebView2Settings3, settings3);
  // With developer tools on, browser keys such as reload stay available.
  if (settings3 && !app.window.developer_tools)
    settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
}

void subscribe_all(App& app) {
  ICoreWebView2* view = app.webview.get();
  std::wstring filter = wide(app.view.scheme) + L"*";
  view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  // The lambdas hold &app. run resets the view and closes the controller before app goes out of
  // scope.
  subscribe([view](auto h, auto t) { return view->add_WebResourceRequested(h, t); },
            ResourceRequested::make(
                [&app](ICoreWebView2*, auto* args) { return answer_resource(app, args); }));
  subscribe([view](auto h, auto t) { return view->add_WebMessageReceived(h, t); },
            MessageReceived::make(
                [&app](ICoreWebView2*, auto* args) { return take_message(app, args); }));
  subscribe([view](auto h, auto t) { return view->add_NavigationStarting(h, t); },
            NavigationStarting::make([&app](ICoreWebView2*, auto* args) {
              CoText uri;
              args->get_Uri(&uri.p);
              bool cancel = false;
              // Navigations inside the view pass new_window false, so schemes such as about: or
              // data: stay.
              decide(app, uri.text(), false, cancel);
              if (cancel) args->put_Cancel(TRUE);
              return S_OK;
            }));
  subscribe([view](auto h, auto t) { return view->add_NewWindowRequested(h, t); },
            NewWindowRequested::make([&app](ICoreWebView2* sender, auto* args) {
              CoText uri;
              args->get_Uri(&uri.p);
              // Marking the request handled stops WebView2 from opening a window of its own. An
              // own-page URL is loaded into this view by the Navigate below.
              args->put_Handled(TRUE);  // one window: never a second one
              bool cancel = false;
              decide(app, uri.text(), true, cancel);
              if (!cancel) sender->Navigate(uri.p);
              return S_OK;
            }));
  subscribe([view](auto h, auto t) { return view->add_NavigationCompleted(h, t); },
            NavigationCompleted::make([&app](ICoreWebView2*, auto*) {
              // The event arguments are ignored, so load_finished runs on each completed
              // navigation, whether or not it succeeded.
              if (app.callbacks.load_finished) app.callbacks.load_finished();
              return S_OK;
            }));
  // Notifications from the app's own pages only (its reminders); nothing else is granted.
  subscribe([view](auto h, auto t) { return view->add_PermissionRequested(h, t); },
            PermissionRequested::make([&app](ICoreWebView2*, auto* args) {
              COREWEBVIEW2_PERMISSION_KIND kind{};
              args->get_PermissionKind(&kind);
              CoText uri;
              args->get_Uri(&uri.p);
              bool own = is_own_page(uri.text(), app.view.page_origin);
              // Only a notification request from an own page is allowed. A camera request from an
              // own page, or a notification request from another origin, is denied.
              args->put_State(kind == COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS && own
                                  ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                  : COREWEBVIEW2_PERMISSION_STATE_DENY);
              return S_OK;
            }));
  // A crashed renderer reloads the page, once a minute at most: one that crashes again stays
  // blank rather than reloading in a loop.
  subscribe([view](auto h, auto t) { return view->add_ProcessFailed(h, t); },
            ProcessFailed::make([&app](ICoreWebView2* sender, auto* args) {
              COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
              args->get_ProcessFailedKind(&kind);
              // Only an exited renderer is handled; every other failure kind is left alone.
              if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) return S_OK;
              ULONGLONG now = GetTickCount64();
              // With a crash at 10,000 ms the page reloads. One at 50,000 ms gives 40,000 <
              // 60,000, so the page stays blank. One at 75,000 ms reloads again.
              if (app.last_crash_reload != 0 && now - app.last_crash_reload < 60000) return S_OK;
              app.last_crash_reload = now;
              sender->Reload();
              return S_OK;
            }));
  Com<ICoreWebView2_11> view11;
  // Context menu filtering needs ICoreWebView2_11. Without it, the default menus stay whole.
  app.webview.query(IID_ICoreWebView2_11, view11);
  if (view11) {
    ICoreWebView2_11* v = view11.get();
    subscribe([v](auto h, auto t) { return v->add_ContextMenuRequested(h, t); },
              ContextMenuRequested::make(
                  [](ICoreWebView2*, auto* args) { return filter_context_menu(args); }));
  }
  // Each shown notification is reported; Windows shows it (the event is left unhandled).
  Com<ICoreWebView2_24> view24;
  app.webview.query(IID_ICoreWebView2_24, view24);
  // The subscription is made only when the host wants the reports.
  if (view24 && app.callbacks.notification_shown) {
    ICoreWebView2_24* v = view24.get();
    subscribe([v](auto h, auto t) { return v->add_NotificationReceived(h, t); },
              NotificationReceived::make([&app](ICoreWebView2*, auto* args) {
                Com<ICoreWebView2Notification> n;
                if (SUCCEEDED(args->get_Notification(n.put()))) {
                  CoText title, body;
                  n->get_Title(&title.p);
                  n->get_Body(&body.p);
                  app.callbacks.notification_shown(title.text(), body.text());
                }
                return S_OK;
              }));
  }
}

// A start-up step failed: the window closes and the run answers why. The callback itself has
// done its part, so it answers S_OK.
HRESULT fail(App& app, const char* what, HRESULT result) {
  // The stored text is the step's prefix followed by the error text for the HRESULT.
  app.failure = what + runtime::error_text(result);
  // WM_CLOSE's default handling destroys the window. WM_DESTROY then posts quit, the loop in run
  // ends, and run reports this failure.
  PostMessageW(app.hwnd, WM_CLOSE, 0, 0);
  return S_OK;
}

HRESULT controller_ready(App& app, HRESULT result, ICoreWebView2Controller* controller) {
  if (FAILED(result) || !controller)
    return fail(app, "the web view could not be created: ", result);
  // Com::reset adopts without AddRef, so a reference of our own is taken before storing the
  // argument.
  controller->AddRef();
  app.controller.reset(controller);
  app.controller->get_CoreWebView2(app.webview.put());
  // Settings and handlers are in place before Navigate, so even the first page is filtered and
  // answered.
  configure(app);
  subscribe_all(app);
  // Added before the first navigation so the bridge script runs in every document, including the
  // first. No completion handler is passed.
  app.webview->AddScriptToExecuteOnDocumentCreated(wide(app.view.bridge_script).c_str(), nullptr);
  // The view gets its bounds before the first page loads.
  fit_web_view(app);
  app.webview->Navigate(wide(app.view.start_url).c_str());
  return S_OK;
}

HRESULT environment_ready(App& app, HRESULT result, ICoreWebView2Environment* environment) {
  if (FAILED(result) || !environment)
    return fail(app, "the WebView2 runtime could not start: ", result);
  environment->AddRef();
  app.environment.reset(environment);
  // The HRESULT returned is that of starting controller creation; the result arrives later in
  // controller_ready.
  return environment->CreateCoreWebView2Controller(
      app.hwnd, ControllerDone::make([&app](HRESULT r, ICoreWebView2Controller* c) {
        return controller_ready(app, r, c);
      }));
}

LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Stays null until WM_NCCREATE stores the pointer, so any earlier message falls through to
  // default handling.
  auto* app = reinterpret_cast<App*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE: {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      // lpCreateParams is the &app that run passes to CreateWindowExW.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_GETMINMAXINFO:
      if (app) {
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        // The minimum client size is converted to an outer size at the current DPI.
        SIZE min = outer_size(hwnd, app->window.min_width, app->window.min_height);
        info->ptMinTrackSize = {min.cx, min.cy};
        // A max_width of 0 leaves the width unlimited. Only the tracking width is capped; the
        // height cap from Windows is kept.
        if (app->window.max_width > 0) {
          SIZE max = outer_size(hwnd, app->window.max_width, app->window.min_height);
          info->ptMaxTrackSize.x = max.cx;
        }
        return 0;
      }
      break;
    case WM_DPICHANGED: {
      auto* suggested = reinterpret_cast<RECT*>(lparam);
      // Uses the rectangle Windows suggests for the new DPI. The WM_SIZE that follows refits the
      // view.
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      if (app) fit_web_view(*app);
      return 0;
    case kReplyMessage: {
      // Takes ownership of the string posted by the reply lambda, so it is freed even when no view
      // exists yet.
      std::unique_ptr<std::string> json(reinterpret_cast<std::string*>(lparam));
      if (app && app->webview) app->webview->PostWebMessageAsJson(wide(*json).c_str());
      return 0;
    }
    case WM_DESTROY:
      // The quit message ends the GetMessageW loop in run.
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

std::wstring data_folder(const std::string& application_id) {
  PWSTR local = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)))
    throw std::runtime_error("no local application data folder");
  // The user data lives at "<local app data>\<application id>\WebView2". The call throws when the
  // known folder cannot be found.
  std::wstring folder = std::wstring(local) + L"\\" + wide(application_id) + L"\\WebView2";
  CoTaskMemFree(local);
  return folder;
}

// WebView2Loader.dll from beside the exe, never from elsewhere on the search path.
HMODULE load_loader() {
  std::wstring path(MAX_PATH, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  // Trims the MAX_PATH buffer down to the n characters actually written.
  path.resize(n);
  // Keeps the executable's folder, up to and including the last backslash, and adds the loader's
  // name.
  path = path.substr(0, path.find_last_of(L'\\') + 1) + L"WebView2Loader.dll";
  // With a full path, this flag also looks for the DLL's dependencies in its own folder.
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

using GetVersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
using CreateEnvironmentFn =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// Says what is missing in one message box, then stops `run` with the same text.
[[noreturn]] void fail_with_box(const std::string& text) {
  MessageBoxW(nullptr, wide(text).c_str(), L"Quorvia", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  // Throwing ends run, so no caller continues past a failed start.
  throw std::runtime_error(text);
}

}  // namespace

// Loads the WebView2 loader and checks that a runtime exists, then creates the window and starts
// environment creation. It runs the message loop until the window closes and then tears the view
// down. Start-up errors are raised as exceptions.
void run(const WindowSettings& window, const WebViewSettings& view, Callbacks callbacks) {
  HMODULE loader = load_loader();
  if (!loader)
    fail_with_box("WebView2Loader.dll is missing beside quorvia.exe. Install Quorvia again.");
  // Entry points are looked up by name. The cast goes through void* to turn the FARPROC into the
  // exact function-pointer type.
  auto get_version = reinterpret_cast<GetVersionFn>(reinterpret_cast<void*>(
      GetProcAddress(loader, "GetAvailableCoreWebView2BrowserVersionString")));
  auto create_environment = reinterpret_cast<CreateEnvironmentFn>(
      reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
  if (!get_version || !create_environment)
    fail_with_box("WebView2Loader.dll beside quorvia.exe is damaged. Install Quorvia again.");
  CoText version;
  // A failed query or a null version string means no WebView2 runtime is available.
  if (FAILED(get_version(nullptr, &version.p)) || !version.p)
    fail_with_box(QUORVIA_NO_RUNTIME_TEXT);

  // WebView2 needs a single-threaded apartment on the thread that runs the window.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
    throw std::runtime_error("COM could not start on the UI thread");
  App app;
  app.window = window;
  app.view = view;
  app.callbacks = std::move(callbacks);

  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = window_procedure;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(QUORVIA_ICON));
  // The small icon is loaded at the system's small-icon size.
  wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(QUORVIA_ICON), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), 0));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&wc)) throw std::runtime_error("the window class could not be registered");
  DWORD style = WS_OVERLAPPEDWINDOW;
  // A window that is not maximizable loses only its maximize box; the rest of the overlapped style
  // stays.
  if (!window.maximizable) style &= ~static_cast<DWORD>(WS_MAXIMIZEBOX);
  app.hwnd = CreateWindowExW(0, kWindowClass, wide(window.title).c_str(), style, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                             instance, &app);
  if (!app.hwnd) throw std::runtime_error("the window could not be created");
  // The window is first created at the default size and then resized: outer_size needs an existing
  // window for its DPI and styles.
  SIZE size = outer_size(app.hwnd, window.width, window.height);
  SetWindowPos(app.hwnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);

  std::wstring arguments;
  if (view.automation) {
    // msedgedriver attaches here (host/window/webview2/README.md).
    const char* port = std::getenv("QUORVIA_REMOTE_DEBUGGING_PORT");
    // An unset or empty variable falls back to port 9222.
    arguments = L"--remote-debugging-port=" + wide(port && *port ? port : "9222");
  }
  auto* options =
      new Options(arguments, new SchemeRegistration(wide(view.scheme), wide(view.page_origin)));
  // A null browser folder means the installed runtime is used. The completion runs later on this
  // thread, during the message loop.
  HRESULT created =
      create_environment(nullptr, data_folder(view.application_id).c_str(), options,
                         EnvironmentDone::make([&app](HRESULT r, ICoreWebView2Environment* e) {
                           return environment_ready(app, r, e);
                         }));
  // Drops this function's reference to options once the call has returned.
  options->Release();
  if (FAILED(created)) {
    // Destroying the window first keeps it from lingering behind the message box.
    DestroyWindow(app.hwnd);
    fail_with_box(std::string(QUORVIA_NO_RUNTIME_TEXT) + "\n\n(" + runtime::error_text(created) +
                  ")");
  }
  // Shown only after environment creation has started successfully.
  ShowWindow(app.hwnd, SW_SHOWNORMAL);

  MSG message;
  // GetMessageW returns 0 on WM_QUIT and -1 on error; either one ends the loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // The view is released first, then the controller is closed, then the environment is released,
  // all while app is still alive for the handlers.
  app.webview.reset();
  if (app.controller) app.controller->Close();
  app.controller.reset();
  app.environment.reset();
  // A start-up failure recorded during the loop is shown and raised only now, after teardown.
  if (!app.failure.empty()) fail_with_box(app.failure);
}

}  // namespace quorvia::window
