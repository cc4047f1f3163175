/*
 * Makes one outbound HTTP(S) request through libcurl and collects the status, headers and body.
 * send_request builds a fresh easy handle for each call and points both callbacks at one
 * Collected. After curl_easy_perform it returns either the answer or an error string. on_body
 * enforces the size limit, on_header rebuilds a lower-cased header list, and header() later looks
 * names up in that list.
 */
#include "net/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace quorvia::server {
namespace {

struct Collected {
  OutboundAnswer answer;
  size_t limit = 0;
  bool too_large = false;
};

// Returning fewer bytes than given aborts the transfer, and too_large records the reason. With a 1
// MiB limit, a chunk that would bring the body to one byte over is refused whole.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* c = static_cast<Collected*>(user);
  size_t n = size * count;
  if (c->answer.body.size() + n > c->limit) {
    c->too_large = true;
    return 0;  // makes curl stop with a write error
  }
  c->answer.body.append(data, n);
  return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* c = static_cast<Collected*>(user);
  size_t n = size * count;
  // curl also passes the header lines of an interim answer such as 100 Continue; clearing at each
  // status line keeps only the final answer's headers.
  std::string_view line(data, n);
  // A new status line (after a 100 Continue) starts the header list afresh.
  if (line.rfind("HTTP/", 0) == 0) c->answer.headers.clear();
  auto colon = line.find(':');
  // Status lines and the blank line ending the headers have no ':' and are skipped.
  if (colon == std::string_view::npos) return n;
  std::string name(line.substr(0, colon));
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  // Leading spaces and tabs go, as do the trailing CRLF and spaces.
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
    value.remove_suffix(1);
  c->answer.headers.emplace_back(std::move(name), std::string(value));
  return n;
}

}  // namespace

// Linear scan with an exact compare, so name must be given lower-case to match.
std::string_view OutboundAnswer::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (k == name) return v;
  return {};
}

OutboundResult send_request(const OutboundRequest& request) {
  // curl_global_init must not race other curl calls, so call_once runs it a single time across all
  // threads.
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::string("could not start an HTTP client");
  curl_slist* list = nullptr;
  // curl_slist_append copies each "Name: value" line, so the temporary string may go.
  for (const auto& [k, v] : request.headers) list = curl_slist_append(list, (k + ": " + v).c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(list,
                                                                          curl_slist_free_all);
  Collected collected;
  collected.limit = request.max_answer_bytes;
  char error[CURL_ERROR_SIZE] = {0};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  // URLs with any scheme other than http or https are refused by curl.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https,http");
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  // POSTFIELDS doesn't copy: the body must outlive perform, which holds because request is
  // borrowed for the whole call.
  if (request.method == "POST" || !request.body.empty()) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  // Keeps curl from using signals for timeouts, which matters when calls run on several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &collected);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &collected);
  CURLcode rc = curl_easy_perform(h);
  // Checked before rc, because an oversized answer also leaves rc as a write error.
  if (collected.too_large) return std::string("the answer is too large");
  if (rc != CURLE_OK) return std::string(error[0] ? error : curl_easy_strerror(rc));
  // Any HTTP status, 500 included, is returned as an answer rather than a failure.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &collected.answer.status);
  return std::move(collected.answer);
}

}  // namespace quorvia::server
