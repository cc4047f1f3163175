// The token request: one HTTPS POST with a form body, certificate verification on.
#include <curl/curl.h>

#include <mutex>

#include "host/google_oauth/google_oauth.hpp"

namespace quorvia::google_oauth {
namespace {

// libcurl's write callback: appends each chunk to the std::string given as CURLOPT_WRITEDATA and
// reports every byte taken, since returning less makes curl abort the transfer with a write error.
size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

}  // namespace

std::variant<HttpAnswer, std::string> post_form(const std::string& url, const std::string& body) {
  // curl_global_init must run once before any handle is made; call_once keeps two workers posting
  // at the same time from both running it.
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  CURL* curl = curl_easy_init();
  if (!curl) return std::string("could not start an HTTP client");
  char error[CURL_ERROR_SIZE] = "";
  HttpAnswer answer;
  curl_slist* headers =
      curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
  headers = curl_slist_append(headers, "Accept: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https,http");
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  // curl does not copy POSTFIELDS, so body must outlive curl_easy_perform, which the caller's
  // reference does; the explicit size means no strlen of the body.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // The flow sets no limits of its own; these only stop a dead connection hanging the worker.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  CURLcode rc = curl_easy_perform(curl);
  // Only read on success; after a failure answer.status keeps its default and answer is not
  // returned.
  if (rc == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  // curl fills the error buffer with a detailed message when it has one; an empty buffer falls
  // back to the generic text for rc, and cleanup has already run on this path.
  if (rc != CURLE_OK) return std::string(error[0] ? error : curl_easy_strerror(rc));
  return answer;
}

}  // namespace quorvia::google_oauth
