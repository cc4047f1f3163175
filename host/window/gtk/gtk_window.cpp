// GTK 3 + WebKitGTK 4.1 implementation of the window layer.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/window/gtk/instance.hpp"
#include "host/window/navigation.hpp"
#include "host/window/window.hpp"

namespace quorvia::window {
namespace {

// State that every handler below reaches through its user-data pointer: the settings and callbacks
// given to run, the two widgets, the time of the last crash reload and the socket service. run
// keeps one static instance for the whole event loop.
struct App {
  WindowSettings window;
  WebViewSettings view;
  Callbacks callbacks;
  GtkWidget* toplevel = nullptr;
  WebKitWebView* web_view = nullptr;
  gint64 last_crash_reload = 0;        // monotonic µs; 0: none yet
  GSocketService* instance = nullptr;  // hears later starts of the app
};

// One bridge answer on its way from a worker thread back to the UI thread.
struct PendingReply {
  // Both references are taken in on_script_message and given up in deliver_reply, so the reply and
  // its script context outlive the handler that received the message.
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  bool ok = false;
  std::string value;
};

// Runs once on the UI thread from g_idle_add and owns the PendingReply. On success it returns
// value to the page as a string; on failure it returns value as the error message.
gboolean deliver_reply(gpointer data) {
  std::unique_ptr<PendingReply> p(static_cast<PendingReply*>(data));
  if (p->ok) {
    JSCValue* value = jsc_value_new_string(p->context, p->value.c_str());
    webkit_script_message_reply_return_value(p->reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(p->reply, p->value.c_str());
  }
  webkit_script_message_reply_unref(p->reply);
  g_object_unref(p->context);
  return G_SOURCE_REMOVE;
}

// Checks that the view shows one of the app's pages, then passes the message text to
// callbacks.invoke, whose answer may arrive later from any thread.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* app = static_cast<App*>(data);
  std::string text;
  // A message that is not a string is passed on as empty text.
  if (jsc_value_is_string(message)) {
    char* s = jsc_value_to_string(message);
    text = s;
    g_free(s);
  }
  // A page the view navigated to elsewhere (a link out of the app) gets no host commands.
  const char* shown = webkit_web_view_get_uri(app->web_view);
  std::string own = app->view.page_origin + "/";
  if (!shown || std::string_view(shown).substr(0, own.size()) != own) {
    webkit_script_message_reply_return_error_message(
        reply, "host calls are accepted only from the app's own pages");
    return TRUE;
  }
  // Extra references keep the reply and its context valid after this handler returns TRUE;
  // deliver_reply drops them.
  webkit_script_message_reply_ref(reply);
  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  // The lambda only queues the answer, so it can run on any thread and never calls WebKit itself.
  app->callbacks.invoke(text, [reply, context](bool ok, std::string value) {
    // Replies may come from a pool thread: the web view is touched only on the UI thread.
    g_idle_add(deliver_reply, new PendingReply{reply, context, ok, std::move(value)});
  });
  return TRUE;
}

// The web view holds the bytes as long as it needs them: a reference to the shared body.
void release_body(gpointer data) { delete static_cast<std::shared_ptr<const std::string>*>(data); }

// Answers a request for the app's scheme with what callbacks.scheme returns. The body goes to
// WebKit without a copy, as a GBytes whose free function drops a heap-held reference to it. The
// bytes therefore stay valid for as long as the stream needs them.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<App*>(data);
  SchemeResponse r = app->callbacks.scheme(webkit_uri_scheme_request_get_uri(request));
  auto* body = new std::shared_ptr<const std::string>(std::move(r.body));
  GBytes* bytes = g_bytes_new_with_free_func((*body)->data(), (*body)->size(), release_body, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, r.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Content-Type goes into the HTTP header set as well; each extra header from the callback is
  // then appended.
  soup_message_headers_replace(headers, "Content-Type", r.content_type.c_str());
  for (const auto& [name, value] : r.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Drops this function's own references; the bytes are freed through release_body once nothing
  // holds them.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Only editing and spelling entries stay: the pages decide where a menu appears at all
// (text fields), and navigation, reload or inspector entries make no sense in the app.
bool allowed_menu_action(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return true;
    default:
      return false;
  }
}

// Removes every entry that is not on the editing and spelling list. Items are gathered first and
// removed afterwards, so the menu's item list is not changed while it is being walked.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  std::vector<WebKitContextMenuItem*> unwanted;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    if (!allowed_menu_action(webkit_context_menu_item_get_stock_action(item)))
      unwanted.push_back(item);
  }
  for (auto* item : unwanted) webkit_context_menu_remove(menu, item);
  return webkit_context_menu_get_n_items(menu) == 0;  // TRUE: show nothing
}

// No zoom: Ctrl+wheel is swallowed and any zoom change is undone.
gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer) {
  // TRUE stops the event here, so Ctrl+wheel never reaches the web view; plain scrolling goes on.
  return (event->state & GDK_CONTROL_MASK) ? TRUE : FALSE;
}

void on_zoom_changed(WebKitWebView* view, GParamSpec*, gpointer) {
  // Setting the level fires this handler again; the check makes that second call do nothing.
  if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* app = static_cast<App*>(data);
  if (event == WEBKIT_LOAD_FINISHED && app->callbacks.load_finished) app->callbacks.load_finished();
}

// Links to outside sites open in the user's browser; the window keeps showing the app.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  // Only navigation and new-window requests are decided here. Other decision types, and requests
  // without a URI, are left to WebKit by returning FALSE.
  auto* app = static_cast<App*>(data);
  bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  if (!new_window && type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!uri) return FALSE;
  switch (decide_navigation(uri, app->view.page_origin, new_window)) {
    case Navigation::Stay:
      // An own page in the same window loads as WebKit would load it.
      if (!new_window) return FALSE;
      webkit_policy_decision_ignore(decision);
      webkit_web_view_load_uri(view, uri);  // one window: the page opens here instead
      return TRUE;
    case Navigation::OpenOutside:
      webkit_policy_decision_ignore(decision);
      // The request is ignored either way; the address reaches the outside browser only when an
      // open_outside callback is set.
      if (app->callbacks.open_outside) app->callbacks.open_outside(uri);
      return TRUE;
    case Navigation::Refuse:
      webkit_policy_decision_ignore(decision);
      return TRUE;
  }
  return FALSE;
}

// A crashed web process leaves a blank view: bring the page back once. A page that crashes it
// again within a minute stays blank rather than reloading in a loop.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  // Reloads after the web process ends, unless it was ended through the API, and at most once per
  // 60 s.
  auto* app = static_cast<App*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const char* what =
      reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory" : "crashed";
  gint64 now = g_get_monotonic_time();
  // Example: a crash at 10 s reloads and records 10 s. A crash at 40 s is only 30 s later, so it
  // is only logged. A crash at 75 s is 65 s after the recorded reload and reloads again. The
  // recorded time moves only when a reload happens.
  if (app->last_crash_reload != 0 && now - app->last_crash_reload < 60 * G_USEC_PER_SEC) {
    std::fprintf(stderr, "quorvia: the web process %s again within a minute; not reloading\n",
                 what);
    return;
  }
  app->last_crash_reload = now;
  const char* shown = webkit_web_view_get_uri(view);
  // Reloads the page shown at the crash if it was one of the app's own, and the start page
  // otherwise.
  std::string page =
      shown && is_own_page(shown, app->view.page_origin) ? shown : app->view.start_url;
  // Only the part before any '?' or '#' is logged; an address with neither is logged whole.
  std::fprintf(stderr, "quorvia: the web process %s; reloading %s\n", what,
               page.substr(0, page.find_first_of("?#")).c_str());
  webkit_web_view_load_uri(view, page.c_str());
}

// The app's own pages may show desktop notifications (its reminders) without a prompt; every
// other origin is refused. Set for each new web process, so it holds after a crash too.
void on_initialize_notification_permissions(WebKitWebContext* context, gpointer data) {
  // Gives WebKit a list holding only the app's origin as allowed and no denied list, then releases
  // the list and the origin.
  auto* app = static_cast<App*>(data);
  std::string own_uri = app->view.page_origin + "/";
  WebKitSecurityOrigin* own = webkit_security_origin_new_for_uri(own_uri.c_str());
  GList* allowed = g_list_append(nullptr, own);
  webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
  g_list_free(allowed);
  webkit_security_origin_unref(own);
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                               gpointer data) {
  // Any other permission request gets WebKit's default handling by returning FALSE.
  if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return FALSE;
  auto* app = static_cast<App*>(data);
  const char* shown = webkit_web_view_get_uri(view);
  // Decided by what the view shows at the moment of the request, with the same origin test as
  // navigation uses.
  if (shown && is_own_page(shown, app->view.page_origin))
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

// A click on a notification brings the window forward, as long as the window still exists.
void on_notification_clicked(WebKitNotification*, gpointer data) {
  auto* app = static_cast<App*>(data);
  if (app->toplevel) gtk_window_present(GTK_WINDOW(app->toplevel));
}

gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification, gpointer data) {
  auto* app = static_cast<App*>(data);
  // The click handler is connected for each notification, and then the optional notification_shown
  // callback gets its title and body.
  g_signal_connect(notification, "clicked", G_CALLBACK(on_notification_clicked), app);
  if (app->callbacks.notification_shown)
    app->callbacks.notification_shown(webkit_notification_get_title(notification),
                                      webkit_notification_get_body(notification));
  return FALSE;  // WebKit's own handler hands it to the desktop
}

// Files a page saves (the export buttons) go where the person says: the system's save dialog,
// opened in the Downloads folder with the page's name for the file. The page hears where the
// file went, or that saving failed, through a "quorvia:saved" event (detail: path or error).
void tell_page(App* app, const char* key, const std::string& value) {
  // Calls a fixed script with one named argument, path or error. The other name is never passed,
  // and typeof reads an undeclared name as undefined without throwing, so the detail's other field
  // is undefined.
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", key, g_variant_new_string(value.c_str()));
  // The value arrives as an argument of the function, never as script text.
  webkit_web_view_call_async_javascript_function(
      app->web_view,
      "window.dispatchEvent(new CustomEvent('quorvia:saved', { detail: {"
      " path: typeof path === 'string' ? path : undefined,"
      " error: typeof error === 'string' ? error : undefined } }));",
      -1, g_variant_builder_end(&args), nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Uses the folder from the settings first, then the user's XDG download folder, then Downloads
// under the home folder.
std::string downloads_folder(const App* app) {
  if (!app->view.downloads_folder.empty()) return app->view.downloads_folder;
  if (const char* d = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return d;
  gchar* fallback = g_build_filename(g_get_home_dir(), "Downloads", nullptr);
  std::string out = fallback;
  g_free(fallback);
  return out;
}

// The folder as people read it: ~/Downloads/… rather than /home/ada/Downloads/….
std::string readable_path(const std::string& path) {
  std::string home = g_get_home_dir();
  // Home plus '/' must be a prefix. With home /home/u, /home/u/Downloads/x.csv becomes
  // ~/Downloads/x.csv, while /home/u2/x.csv is left unchanged.
  if (!home.empty() && path.rfind(home + "/", 0) == 0) return "~" + path.substr(home.size());
  return path;
}

// Asks for the destination in the system save dialog. It returns TRUE in every case, so WebKit
// takes what is set here.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* app = static_cast<App*>(data);
  std::string folder = downloads_folder(app);
  // The folder is created first, owner-only when new, so the dialog can open in it.
  g_mkdir_with_parents(folder.c_str(), 0700);
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      "Save File", GTK_WINDOW(app->toplevel), GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
  gtk_file_chooser_set_current_folder(files, folder.c_str());
  // An empty or missing suggested name becomes "download".
  gtk_file_chooser_set_current_name(files, suggested && *suggested ? suggested : "download");
  // The native dialog runs modally and blocks here until the person answers.
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    gchar* uri = gtk_file_chooser_get_uri(files);
    webkit_download_set_allow_overwrite(download, TRUE);  // the dialog asked already
    webkit_download_set_destination(download, uri);
    g_free(uri);
  } else {
    // Cancelling fails the download with the cancelled-by-user error, which on_download_failed
    // does not report.
    webkit_download_cancel(download);
  }
  g_object_unref(chooser);
  return TRUE;
}

void on_download_finished(WebKitDownload* download, gpointer data) {
  auto* app = static_cast<App*>(data);
  // The mark is set by on_download_failed: a failed download also ends with this signal and must
  // not announce a file.
  if (g_object_get_data(G_OBJECT(download), "quorvia-failed")) return;
  const char* uri = webkit_download_get_destination(download);
  // The destination is a file URI; its local path is reported in ~ form, and nothing is reported
  // when there is no local path.
  gchar* path = uri ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr;
  if (path) tell_page(app, "path", readable_path(path));
  g_free(path);
}

void on_download_failed(WebKitDownload* download, GError* error, gpointer data) {
  auto* app = static_cast<App*>(data);
  // "finished" follows every failure: it must not report a file.
  g_object_set_data(G_OBJECT(download), "quorvia-failed", GINT_TO_POINTER(1));
  // The person's own cancel is not reported as an error.
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
    return;
  // A fixed message is sent when no error object is given.
  tell_page(app, "error", error ? error->message : "the file could not be saved");
}

// Each download gets all three handlers, each with the same App.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), data);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), data);
}

// A page's request to close destroys the toplevel, which ends the event loop through on_destroy.
void on_view_close(WebKitWebView*, gpointer data) {
  auto* app = static_cast<App*>(data);
  if (app->toplevel) gtk_widget_destroy(app->toplevel);
}

void on_realize(GtkWidget* widget, gpointer data) {
  auto* app = static_cast<App*>(data);
  // Runs at realize because only then does the GdkWindow exist; a maximizable window keeps the
  // default functions.
  if (app->window.maximizable) return;
  // Window managers that read these (xfwm4, mutter) show no maximize button.
  gdk_window_set_functions(gtk_widget_get_window(widget),
                           static_cast<GdkWMFunction>(GDK_FUNC_RESIZE | GDK_FUNC_MOVE |
                                                      GDK_FUNC_MINIMIZE | GDK_FUNC_CLOSE));
}

// Others (openbox) maximize anyway on a double click: undo it.
gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer data) {
  auto* app = static_cast<App*>(data);
  if (!app->window.maximizable && (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED))
    gtk_window_unmaximize(GTK_WINDOW(widget));
  return FALSE;
}

// A later start's request: the page it names, shown the way the app's own links move (no
// reload, so nothing typed in the window is lost), and the window brought forward.
void open_request(App* app, const std::string& path) {
  // An empty path only brings the window forward.
  if (!path.empty()) {
    const gchar* shown = webkit_web_view_get_uri(app->web_view);
    if (shown && is_own_page(shown, app->view.page_origin)) {
      GVariantBuilder args;
      g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&args, "{sv}", "path", g_variant_new_string(path.c_str()));
      // pushState changes the address without loading, and the popstate event lets the page react
      // to the new path.
      webkit_web_view_call_async_javascript_function(
          app->web_view,
          "history.pushState(null, '', path);"
          " window.dispatchEvent(new PopStateEvent('popstate'));",
          -1, g_variant_builder_end(&args), nullptr, nullptr, nullptr, nullptr, nullptr);
    } else {
      webkit_web_view_load_uri(app->web_view, (app->view.page_origin + path).c_str());
    }
  }
  if (app->toplevel) gtk_window_present(GTK_WINDOW(app->toplevel));
}

// One pending read of a later start's request. on_request_line takes ownership when the read ends,
// and the struct holds its own reference to the connection.
struct Incoming {
  App* app;
  GSocketConnection* connection;
};

// A line that parse_instance_request accepts opens that page here and gets "ok"; a failed read or
// a rejected line gets "no". The connection is then closed and its reference dropped.
void on_request_line(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Incoming> incoming(static_cast<Incoming*>(data));
  gsize length = 0;
  gchar* line =
      g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, &length, nullptr);
  auto request =
      line ? parse_instance_request(std::string_view(line, length)) : std::optional<std::string>();
  g_free(line);
  if (request) open_request(incoming->app, *request);
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(incoming->connection));
  const char* answer = request ? "ok\n" : "no\n";
  // Both answers are exactly three bytes.
  g_output_stream_write_all(out, answer, 3, nullptr, nullptr, nullptr);
  g_io_stream_close(G_IO_STREAM(incoming->connection), nullptr, nullptr);
  g_object_unref(incoming->connection);
}

// Starts an asynchronous read of one LF-ended line. The connection gets an extra reference because
// the socket service drops its own once this handler returns.
gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
  GDataInputStream* lines =
      g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection)));
  g_data_input_stream_set_newline_type(lines, G_DATA_STREAM_NEWLINE_TYPE_LF);
  auto* incoming =
      new Incoming{static_cast<App*>(data), G_SOCKET_CONNECTION(g_object_ref(connection))};
  g_data_input_stream_read_line_async(lines, G_PRIORITY_DEFAULT, nullptr, on_request_line,
                                      incoming);
  g_object_unref(lines);  // the read holds it until it ends
  return TRUE;
}

// Reached only when no window answered on the socket: a file left there is a closed window's.
void listen_for_starts(App* app) {
  // Listens on instance_socket for later starts of the app. No listener is made when the path is
  // empty or too long for a Unix socket address.
  const std::string& path = app->view.instance_socket;
  if (path.empty()) return;
  sockaddr_un native{};
  native.sun_family = AF_UNIX;
  // Greater-or-equal leaves room for the terminating zero that memcpy copies along with the path.
  if (path.size() >= sizeof(native.sun_path)) return;
  std::memcpy(native.sun_path, path.c_str(), path.size() + 1);
  // Removes the leftover file, which would otherwise make binding fail.
  unlink(path.c_str());
  GSocketAddress* address = g_socket_address_new_from_native(&native, sizeof native);
  GSocketService* service = g_socket_service_new();
  GError* error = nullptr;
  // On failure the window runs on without a listener, and app->instance stays null.
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                     G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error)) {
    std::fprintf(stderr, "quorvia: later starts will open windows of their own: %s\n",
                 error->message);
    g_error_free(error);
    g_object_unref(service);
  } else {
    g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), app);
    g_socket_service_start(service);
    app->instance = service;
  }
  g_object_unref(address);
}

// Stops and closes the listener and removes its socket file; it does nothing when no listener was
// made.
void stop_listening(App* app) {
  if (!app->instance) return;
  g_socket_service_stop(app->instance);
  g_socket_listener_close(G_SOCKET_LISTENER(app->instance));
  g_object_unref(app->instance);
  app->instance = nullptr;
  unlink(app->view.instance_socket.c_str());
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* app = static_cast<App*>(data);
  // At once: a start from now on opens a window of its own instead of handing over to this one.
  stop_listening(app);
  app->toplevel = nullptr;
  gtk_main_quit();
}

// Automation is given the window's existing web view instead of a new one.
GtkWidget* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  return GTK_WIDGET(static_cast<App*>(data)->web_view);
}

// Names the application to the automation session and routes its view requests to this window.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* app = static_cast<App*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app->view.application_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), app);
}

// The window icon from its PNG bytes, as 32 × 32 RGBA; null when there is none or it is unreadable.
GdkPixbuf* load_icon(const std::string& png) {
  if (png.empty()) return nullptr;
  constexpr int kSize = 32;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  // The loader is closed exactly once, also after a failed write.
  bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()),
                                         png.size(), nullptr);
  // close runs even after a failed write, and a pixbuf is taken only when both the write and the
  // close succeeded.
  bool read = gdk_pixbuf_loader_close(loader, nullptr) && written;
  GdkPixbuf* icon = nullptr;
  if (GdkPixbuf* image = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr) {
    // Adds an alpha channel, giving a copy this function owns; the loader's own pixbuf goes away
    // with the loader.
    GdkPixbuf* rgba = gdk_pixbuf_add_alpha(image, FALSE, 0, 0, 0);
    if (gdk_pixbuf_get_width(rgba) == kSize && gdk_pixbuf_get_height(rgba) == kSize) {
      icon = rgba;
    } else {
      // Any other size is scaled to 32 × 32 without keeping the aspect ratio, so 64 × 64 and 48 ×
      // 16 both end at 32 × 32; the unscaled copy is then dropped.
      icon = gdk_pixbuf_scale_simple(rgba, kSize, kSize, GDK_INTERP_BILINEAR);
      g_object_unref(rgba);
    }
  }
  g_object_unref(loader);
  return icon;
}

}  // namespace

// Builds the single window and runs the GTK loop until the window is destroyed. It throws when no
// display opens or the web view cannot be made. Every handler is connected before the first load
// starts.
void run(const WindowSettings& window, const WebViewSettings& view, Callbacks callbacks) {
  if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open the display");
  g_set_prgname(view.application_id.c_str());
  g_set_application_name(window.title.c_str());

  static App app;  // lives as long as the event loop; signal handlers point at it
  app.window = window;
  app.view = view;
  app.callbacks = std::move(callbacks);

  // Web data and cache are kept in folders named after application_id, under the user's XDG data
  // and cache folders.
  gchar* data_dir = g_build_filename(g_get_user_data_dir(), view.application_id.c_str(), nullptr);
  gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), view.application_id.c_str(), nullptr);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
  g_free(data_dir);
  g_free(cache_dir);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);

  // Every request for the app's scheme goes to on_scheme_request, and the scheme is registered as
  // secure and CORS-enabled.
  webkit_web_context_register_uri_scheme(context, view.scheme.c_str(), on_scheme_request, &app,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, view.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, view.scheme.c_str());
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), &app);
  g_signal_connect(context, "initialize-notification-permissions",
                   G_CALLBACK(on_initialize_notification_permissions), &app);
  // Automation is allowed only when the settings ask for it.
  if (view.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &app);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The bridge script is injected into the top frame at document start, so it exists before any
  // page script runs.
  WebKitUserScript* bridge =
      webkit_user_script_new(view.bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);
  // The signal's detail is the handler name, matching the handler registered with reply support
  // just below.
  std::string signal = "script-message-with-reply-received::" + view.message_handler;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), &app);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content, view.message_handler.c_str(), nullptr);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, window.developer_tools);
  webkit_settings_set_user_agent_with_application_details(settings, view.application_name.c_str(),
                                                          view.application_version.c_str());

  // The view is built with this context, content manager and settings; the local references to
  // them are dropped afterwards.
  app.web_view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, "settings",
      settings, "is-controlled-by-automation", view.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  if (!app.web_view) throw std::runtime_error("the web view could not be created");

  g_signal_connect(app.web_view, "context-menu", G_CALLBACK(on_context_menu), &app);
  g_signal_connect(app.web_view, "scroll-event", G_CALLBACK(on_scroll), &app);
  g_signal_connect(app.web_view, "notify::zoom-level", G_CALLBACK(on_zoom_changed), &app);
  g_signal_connect(app.web_view, "load-changed", G_CALLBACK(on_load_changed), &app);
  g_signal_connect(app.web_view, "close", G_CALLBACK(on_view_close), &app);
  g_signal_connect(app.web_view, "permission-request", G_CALLBACK(on_permission_request), &app);
  g_signal_connect(app.web_view, "show-notification", G_CALLBACK(on_show_notification), &app);
  g_signal_connect(app.web_view, "decide-policy", G_CALLBACK(on_decide_policy), &app);
  g_signal_connect(app.web_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   &app);

  app.toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* toplevel = GTK_WINDOW(app.toplevel);
  gtk_window_set_title(toplevel, window.title.c_str());
  gtk_window_set_role(toplevel, window.label.c_str());
  gtk_window_set_default_size(toplevel, window.width, window.height);
  GdkGeometry limits{};
  limits.min_width = window.min_width;
  limits.min_height = window.min_height;
  limits.max_width = window.max_width;
  // Only the width has a maximum; the height is unbounded.
  limits.max_height = G_MAXINT;
  gtk_window_set_geometry_hints(toplevel, nullptr, &limits,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  if (GdkPixbuf* icon = load_icon(window.icon_png)) {
    gtk_window_set_icon(toplevel, icon);
    g_object_unref(icon);
  }
  g_signal_connect(app.toplevel, "realize", G_CALLBACK(on_realize), &app);
  g_signal_connect(app.toplevel, "window-state-event", G_CALLBACK(on_window_state), &app);
  g_signal_connect(app.toplevel, "destroy", G_CALLBACK(on_destroy), &app);

  gtk_container_add(GTK_CONTAINER(app.toplevel), GTK_WIDGET(app.web_view));
  // The start page begins loading before the window is shown.
  webkit_web_view_load_uri(app.web_view, view.start_url.c_str());
  // Set up after the load starts and before the window appears; if it fails, the window only logs
  // a message.
  listen_for_starts(&app);
  gtk_widget_show_all(app.toplevel);
  gtk_window_present(toplevel);
  // Blocks until on_destroy calls gtk_main_quit.
  gtk_main();
}

}  // namespace quorvia::window
