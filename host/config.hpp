// Identity and window settings, fixed at build time.
#pragma once
#include <string_view>

#ifndef QUORVIA_APP_ID
#define QUORVIA_APP_ID "app.quorvia.desktop"
#endif
#ifndef QUORVIA_VERSION
#define QUORVIA_VERSION "0.3.0"
#endif

namespace quorvia::host {

inline constexpr std::string_view kProductName = "Quorvia";
inline constexpr std::string_view kCompanyName = "quorvia";
inline constexpr std::string_view kVersion = QUORVIA_VERSION;
// Names the web view's data folder: changing it orphans every user's stored session.
inline constexpr std::string_view kApplicationId = QUORVIA_APP_ID;

inline constexpr std::string_view kWindowLabel = "main";
inline constexpr int kInitialWidth = 420;
inline constexpr int kInitialHeight = 620;
inline constexpr int kMinWidth = 360;
inline constexpr int kMinHeight = 600;
inline constexpr int kMaxWidth = 520;
// The window icon: the application's own 32 × 32 icon from the stored pages.
inline constexpr std::string_view kWindowIconPath = "/icons/icon-32.png";

// The pages' scheme and origin. The host part belongs to the origin: never change it, or
// local storage and IndexedDB of existing installs are lost.
inline constexpr std::string_view kScheme = "quorvia";
// The stored "index.html" (the landing page), addressed as "/" so the pages' router sees its
// own root route rather than a file name.
inline constexpr std::string_view kStartUrl = "quorvia://localhost/";

// The person's own board service, which the pages talk to unless told otherwise; the app starts
// it when nothing answers there, and it stops by itself once no window has used it for a while.
inline constexpr std::string_view kServiceListen = "127.0.0.1:8787";
inline constexpr std::string_view kServiceIdleExit = "5m";
// While a window is open it asks the service this often, so a hidden window keeps it alive.
inline constexpr int kServiceKeepAliveSeconds = 60;

#ifdef NDEBUG
inline constexpr bool kDeveloperTools = false;
#else
inline constexpr bool kDeveloperTools = true;
#endif

}  // namespace quorvia::host
