// The platform layer: one window holding one web view. GTK 3 + WebKitGTK implements it in
// window/gtk/; a WebView2 implementation maps onto the same calls (see README.md here).
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorvia::window {

struct WindowSettings {
  std::string label;
  std::string title;
  int width = 0, height = 0;  // initial inner size, logical pixels
  int min_width = 0, min_height = 0;
  int max_width = 0;  // no height limit
  bool maximizable = false;
  bool developer_tools = false;
  std::string icon_png;  // the application icon, 32 × 32 RGBA; empty: no window icon
};

struct WebViewSettings {
  std::string scheme;     // served by the scheme handler, e.g. "quorvia"
  std::string start_url;  // first page
  // Names the per-user folders of persistent storage (local storage, IndexedDB, cookies):
  // $XDG_DATA_HOME/<id>/ and $XDG_CACHE_HOME/<id>/ on Linux, %LOCALAPPDATA%\<id>\ on Windows.
  std::string application_id;
  std::string application_name;  // added to the user agent as name/version
  std::string application_version;
  std::string bridge_script;    // injected at document start, top frame
  std::string message_handler;  // name the bridge script posts to
  // Bridge calls are taken only while the web view shows a page of this origin
  // ("quorvia://localhost"); any other page that reaches the handler is refused.
  std::string page_origin;
  bool automation = false;  // let WebDriver drive the window (test builds)
  // Where the save dialog for a page's download opens; empty: the person's Downloads folder.
  std::string downloads_folder;
  // Where this window hears later starts of the app (a page path to show, or nothing: come
  // forward); empty: it does not. Only the GTK window listens.
  std::string instance_socket;
};

struct SchemeResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::shared_ptr<const std::string> body;  // shared with the host's cache; never null
};

// Answers one request of the web view for its scheme, on the UI thread.
using SchemeHandler = std::function<SchemeResponse(const std::string& url)>;
// Completes one bridge call; callable from any thread, exactly once.
using InvokeReply = std::function<void(bool ok, std::string value)>;
// One bridge call: the posted message text and where the answer goes.
using InvokeHandler = std::function<void(const std::string& message, InvokeReply reply)>;

struct Callbacks {
  SchemeHandler scheme;
  InvokeHandler invoke;
  std::function<void()> load_finished;  // optional: each finished main-frame load
  // Opens a link to an outside site in the user's browser; called on the UI thread, so it must
  // not block. Unset: such links do nothing.
  std::function<void(const std::string& url)> open_outside;
  // Optional: each desktop notification a page shows (the test build records them).
  std::function<void(const std::string& title, const std::string& body)> notification_shown;
};

// Opens the window and runs its event loop on this thread until the window closes.
// Throws std::runtime_error when the window or its web view cannot be created.
void run(const WindowSettings& window, const WebViewSettings& view, Callbacks callbacks);

}  // namespace quorvia::window
