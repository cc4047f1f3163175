// The token request on Windows: one POST with a form body through WinHTTP, which checks the
// server's certificate against the system's store (nothing here turns that off).
#include <windows.h>
// after windows.h
#include <winhttp.h>

#include "host/google_oauth/google_oauth.hpp"
#include "host/runtime/windows_text.hpp"

namespace quorvia::google_oauth {
namespace {

struct Handle {
  HINTERNET h = nullptr;
  ~Handle() {
    if (h) WinHttpCloseHandle(h);
  }
};

std::string failure(DWORD code) {
  return runtime::error_text(code, GetModuleHandleW(L"winhttp.dll"));
}

}  // namespace

std::variant<HttpAnswer, std::string> post_form(const std::string& url, const std::string& body) {
  std::wstring wurl = runtime::wide(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wurl.c_str(), 0, 0, &parts) ||
      (parts.nScheme != INTERNET_SCHEME_HTTPS && parts.nScheme != INTERNET_SCHEME_HTTP))
    return std::string("not an http(s) URL: ") + url;
  std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.empty()) target = L"/";

  Handle session{WinHttpOpen(L"Quorvia", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0)};
  if (!session.h)  // before Windows 8.1 (and in some Wine versions): the configured proxy
    session.h = WinHttpOpen(L"Quorvia", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session.h) return failure(GetLastError());
  // The flow sets no limits of its own; these only stop a dead connection hanging the worker.
  WinHttpSetTimeouts(session.h, 0, 30000, 120000, 120000);
  Handle connection{WinHttpConnect(session.h, host.c_str(), parts.nPort, 0)};
  if (!connection.h) return failure(GetLastError());
  Handle request{
      WinHttpOpenRequest(connection.h, L"POST", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                         WINHTTP_DEFAULT_ACCEPT_TYPES,
                         parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0)};
  if (!request.h) return failure(GetLastError());
  // As on Linux: the token endpoint's answer is taken as it is, never followed elsewhere.
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(request.h, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
  static constexpr wchar_t kHeaders[] =
      L"Content-Type: application/x-www-form-urlencoded\r\nAccept: application/json\r\n";
  if (!WinHttpSendRequest(request.h, kHeaders, static_cast<DWORD>(-1),
                          const_cast<char*>(body.data()), static_cast<DWORD>(body.size()),
                          static_cast<DWORD>(body.size()), 0) ||
      !WinHttpReceiveResponse(request.h, nullptr))
    return failure(GetLastError());

  HttpAnswer answer;
  DWORD status = 0, size = sizeof status;
  if (!WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return failure(GetLastError());
  answer.status = static_cast<long>(status);
  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request.h, &available)) return failure(GetLastError());
    if (available == 0) break;
    size_t at = answer.body.size();
    answer.body.resize(at + available);
    DWORD read = 0;
    if (!WinHttpReadData(request.h, answer.body.data() + at, available, &read))
      return failure(GetLastError());
    answer.body.resize(at + read);
  }
  return answer;
}

}  // namespace quorvia::google_oauth
