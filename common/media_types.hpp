// The one table of file types the programs answer with: the service's web build, the desktop
// app's stored pages and the benchmarks' page server all read it.
#pragma once
#include <string_view>

namespace quorvia {

struct MediaType {
  std::string_view extension;  // lower case, with its dot
  std::string_view web;        // what the service sends for a file of the web build
  // What the desktop app answers by name, after its own recognition of the bytes; empty where
  // its answering rules name no type (it then answers text/html). Those rules are fixed: this
  // column changes only with them.
  std::string_view desktop;
};

// One row a line, as `{".ext", "web type", "desktop type"},`: bench/front/paint.mjs reads them so.
inline constexpr MediaType kMediaTypes[] = {
    {".html", "text/html; charset=utf-8", "text/html"},
    {".js", "text/javascript; charset=utf-8", "text/javascript"},
    {".mjs", "text/javascript; charset=utf-8", ""},
    {".css", "text/css; charset=utf-8", "text/css"},
    {".woff2", "font/woff2", ""},
    {".woff", "font/woff", ""},
    {".svg", "image/svg+xml", "image/svg+xml"},
    {".png", "image/png", ""},
    {".ico", "image/x-icon", "image/vnd.microsoft.icon"},
    {".json", "application/json", "application/json"},
    {".webmanifest", "application/manifest+json", ""},
    {".txt", "text/plain; charset=utf-8", "text/plain"},
    {".xml", "application/xml", ""},
    {".map", "application/json", ""},
    {".jpg", "image/jpeg", ""},
    {".webp", "image/webp", ""},
};

// The row for a file name's last extension, in any case ("a.json.JS" is a script); nullptr when
// the table has none.
const MediaType* media_type_for(std::string_view file_name);

}  // namespace quorvia
