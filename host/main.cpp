// The desktop host: one window "main" whose web view shows the stored pages, with the host
// bridge and its one command, google_oauth_login.
//
// Start-up order: configuration and the stored-page table, then the window, then the event
// loop on this thread until the window closes.
//
// One window per person: a start while the window is open hands its request to that window and
// exits. The one option of the product, --new-task, opens the board with capture open (the menu
// entry's "New task" action, or a shortcut the desktop binds to it).
//
// A test build (QUORVIA_TEST_HOST) also lets WebDriver drive the window and takes a few options
// to point the sign-in command at fakes; it keeps to one window only with --single-instance.
//
// On Windows the app never starts a service: it talks to the one its build names
// (QUORVIA_SERVICE_URL), and a window that cannot start says so in a message box of its own.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <string>
#include <thread>

#include "common/file.hpp"
#include "host/assets/answer_cache.hpp"
#include "host/assets/asset_table.hpp"
#include "host/assets/resolve.hpp"
#include "host/bridge/bridge.hpp"
#include "host/config.hpp"
#include "host/google_oauth/google_oauth.hpp"
#include "host/runtime/blocking_pool.hpp"
#include "host/window/window.hpp"
#ifndef _WIN32
#include "host/service/service.hpp"
#include "host/window/gtk/instance.hpp"
#endif

namespace {

using namespace quorvia;

enum class AssetCacheMode { off, lazy, warm };

struct Configuration {
  window::WindowSettings window;
  window::WebViewSettings view;
  google_oauth::Environment sign_in;
  bridge::PageSettings page_settings;
  AssetCacheMode asset_cache = AssetCacheMode::warm;
  bool print_load_time = false;
  bool start_service = true;     // the product starts the person's service when none answers
  std::string request;           // what this start asks of the window: a page path, or nothing
  std::string notification_log;  // test builds: where shown notifications are noted
};

Configuration build_configuration([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
  Configuration c;
  c.window.label = host::kWindowLabel;
  c.window.title = host::kProductName;
  c.window.width = host::kInitialWidth;
  c.window.height = host::kInitialHeight;
  c.window.min_width = host::kMinWidth;
  c.window.min_height = host::kMinHeight;
  c.window.max_width = host::kMaxWidth;
  c.window.maximizable = false;
  c.window.developer_tools = host::kDeveloperTools;
  if (const assets::AssetEntry* icon = assets::embedded_table().find(host::kWindowIconPath))
    c.window.icon_png = assets::decompress(*icon);

  c.view.scheme = host::kScheme;
  c.view.start_url = host::kStartUrl;
  c.view.application_id = host::kApplicationId;
  // "Quorvia/0.3.0" in the user agent lets the service label this device as the desktop app.
  c.view.application_name = host::kProductName;
  c.view.application_version = host::kVersion;
  c.view.message_handler = bridge::kMessageHandler;
  c.view.page_origin = assets::kPageOrigin;
  [[maybe_unused]] bool single_instance = true;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--new-task") c.request = "/app?add=1";
  }
  if (!c.request.empty()) c.view.start_url = std::string(assets::kPageOrigin) + c.request;

#ifdef _WIN32
  // The service this build was made for.
  c.page_settings["apiBase"] = QUORVIA_SERVICE_URL;
  c.start_service = false;
#else
  // The pages talk to the person's own service, the one keep_service starts: its address is
  // written only in config.hpp and handed to the pages from here.
  c.page_settings["apiBase"] = "http://" + std::string(host::kServiceListen) + "/api";
#endif

#ifdef QUORVIA_TEST_HOST
  c.view.automation = true;
  c.start_service = false;  // tests bring their own service
  single_instance = false;
  // WebDriver appends an empty argument; unknown arguments are ignored.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string_view name) -> const char* {
      return arg.starts_with(name) ? arg.c_str() + name.size() : nullptr;
    };
    if (auto v = value("--google-authorization-endpoint="))
      c.sign_in.authorization_endpoint = v;
    else if (auto v = value("--google-token-endpoint="))
      c.sign_in.token_endpoint = v;
    else if (auto v = value("--browser="))
      c.sign_in.launch_browser = google_oauth::command_launcher(v);
    else if (auto v = value("--sign-in-wait-ms="))
      c.sign_in.wait_limit = std::chrono::milliseconds(std::stoll(v));
    else if (auto v = value("--page-setting=")) {
      // name=value, e.g. apiBase=http://127.0.0.1:4000/api
      std::string_view setting = v;
      auto eq = setting.find('=');
      if (eq != std::string_view::npos)
        c.page_settings[std::string(setting.substr(0, eq))] = std::string(setting.substr(eq + 1));
    } else if (auto v = value("--asset-cache=")) {
      // For the start-up benchmark: off (decompress on every request), lazy, warm.
      std::string_view mode = v;
      c.asset_cache = mode == "off"    ? AssetCacheMode::off
                      : mode == "lazy" ? AssetCacheMode::lazy
                                       : AssetCacheMode::warm;
    } else if (auto v = value("--downloads-folder=")) {
      c.view.downloads_folder = v;
    } else if (auto v = value("--notification-log=")) {
      c.notification_log = v;
    } else if (arg == "--print-load-time")
      c.print_load_time = true;
    else if (arg == "--single-instance")
      single_instance = true;
  }
#endif
#ifndef _WIN32
  if (single_instance) c.view.instance_socket = window::instance_socket_path(host::kApplicationId);
#endif
  c.view.bridge_script = bridge::script(c.page_settings);
  if (assets::embedded_table().entries().empty())
    throw std::runtime_error("the stored-page table is empty");
  return c;
}

#ifndef _WIN32
// Starts the person's service when nothing answers on its address, then keeps it from idling
// out while the window is open, and brings it back should it have gone (a suspended laptop).
// Runs beside the window: the page shows its loading placeholder until the service answers.
void keep_service(runtime::BlockingPool& pool) {
  std::string own(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", own.data(), own.size() - 1);
  own.resize(n > 0 ? static_cast<size_t>(n) : 0);
  auto program = service::service_program(
      own, [](const std::string& p) { return access(p.c_str(), X_OK) == 0; });
  if (!program) {
    std::fprintf(stderr, "quorvia: no quorvia-server beside %s; using a running service only\n",
                 own.c_str());
    return;
  }
  std::string data = data_folder().string();
  std::string listen(host::kServiceListen);
  service::Settings settings{"http://" + listen + "/api/health",
                             {*program, "serve", "--listen", listen, "--idle-exit",
                              std::string(host::kServiceIdleExit), "--quiet"},
                             data + "/service.lock",
                             data + "/service.log"};
  pool.submit([settings] {
    service::Seams seams = service::system_seams();
    for (;;) {
      auto result = service::ensure_running(settings, seams);
      if (result.outcome == service::Outcome::failed)
        std::fprintf(stderr, "quorvia: %s\n", result.error.c_str());
      do {
        std::this_thread::sleep_for(std::chrono::seconds(host::kServiceKeepAliveSeconds));
      } while (seams.answers(settings.health_url));
    }
  });
}
#endif

}  // namespace

int main(int argc, char** argv) {
  Configuration config;
  try {
    config = build_configuration(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvia: constructing the built-in configuration failed: %s\n", e.what());
    return 1;
  }

#ifndef _WIN32
  // The window already open takes this start's request; nothing more to do here.
  if (!config.view.instance_socket.empty() &&
      window::hand_over(config.view.instance_socket, config.request))
    return 0;
#endif

  runtime::BlockingPool pool;
#ifndef _WIN32
  if (config.start_service) keep_service(pool);
#endif
  bridge::Dispatcher dispatcher(pool, [env = config.sign_in](const google_oauth::LoginRequest& r) {
    return google_oauth::run_login(r, env);
  });

  window::Callbacks callbacks;
  // Each stored file is decompressed once. A worker decodes the whole table while GTK and the web
  // process start (a few milliseconds), so the first page's requests find it ready: bench/host
  // measured the UI thread's answering until the first load at 0.01 of decoding on first use
  // (--asset-cache=lazy|off in test builds for that comparison).
  static assets::AnswerCache cache(assets::embedded_table());
  if (config.asset_cache == AssetCacheMode::warm) pool.submit([] { cache.warm(); });
  // Time the UI thread spent answering page requests, reported beside each load (benchmark).
  static std::chrono::nanoseconds answering{0};
  callbacks.scheme = [mode = config.asset_cache](const std::string& url) {
    auto started = std::chrono::steady_clock::now();
    assets::AssetResponse a = mode == AssetCacheMode::off
                                  ? assets::answer(assets::embedded_table(), url)
                                  : cache.answer(url);
    answering += std::chrono::steady_clock::now() - started;
    return window::SchemeResponse{a.status, std::move(a.content_type), std::move(a.headers),
                                  std::move(a.body)};
  };
  callbacks.invoke = [&dispatcher](const std::string& message, window::InvokeReply reply) {
    dispatcher.invoke(
        message, [reply = std::move(reply)](bridge::Result r) { reply(r.ok, std::move(r.value)); });
  };
  // The launcher may wait a few seconds on the opener's verdict: never on the UI thread.
  callbacks.open_outside = [&pool, launch = config.sign_in.launch_browser](const std::string& url) {
    pool.submit([launch, url] {
      if (auto error = launch(url))
        std::fprintf(stderr, "quorvia: could not open %s in the browser: %s\n", url.c_str(),
                     error->c_str());
    });
  };
  if (!config.notification_log.empty()) {
    callbacks.notification_shown = [path = config.notification_log](const std::string& title,
                                                                    const std::string& body) {
      if (FILE* f = std::fopen(path.c_str(), "a")) {
        std::fprintf(f, "%s\t%s\n", title.c_str(), body.c_str());
        std::fclose(f);
      }
    };
  }
  if (config.print_load_time) {
    callbacks.load_finished = [] {
      timespec t{};
      clock_gettime(CLOCK_MONOTONIC, &t);
      std::printf("load-finished %lld answering-us %lld\n",
                  static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec,
                  static_cast<long long>(answering.count() / 1000));
      std::fflush(stdout);
    };
  }

  try {
    window::run(config.window, config.view, std::move(callbacks));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvia: running the application failed: %s\n", e.what());
    std::fflush(stderr);
    _exit(1);
  }
  // Closing the window ends the process and any sign-in run still waiting on its browser;
  // joining those workers would keep a closed window's process alive for minutes.
  std::fflush(stdout);
  _exit(0);
}
