// Opening a URL in the user's browser on Windows: the shell's handler for http(s) URLs.
#include <windows.h>
// after windows.h
#include <objbase.h>
#include <shellapi.h>

#include "host/google_oauth/google_oauth.hpp"
#include "host/runtime/windows_text.hpp"

namespace quorvia::google_oauth {
namespace {

std::string base_name(const std::string& program) {
  auto slash = program.find_last_of("/\\");
  return slash == std::string::npos ? program : program.substr(slash + 1);
}

std::wstring quoted(const std::wstring& arg) { return L"\"" + arg + L"\""; }

}  // namespace

// The program runs as `program "url"`. Its stderr is not collected (Windows openers report in
// windows of their own), so a failure within `grace` is told by its exit status.
BrowserLauncher command_launcher(std::string program, std::chrono::milliseconds grace) {
  return [program = std::move(program),
          grace](const std::string& url) -> std::optional<std::string> {
    std::wstring line = quoted(runtime::wide(program)) + L" " + quoted(runtime::wide(url));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // No handle of ours is inherited: a sign-in listener kept by the browser would outlive us.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
      return runtime::error_text(GetLastError());
    CloseHandle(process.hThread);
    std::optional<std::string> error;
    if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(grace.count())) == WAIT_OBJECT_0) {
      DWORD status = 0;
      if (GetExitCodeProcess(process.hProcess, &status) && status != 0)
        error = base_name(program) + " exited with status " + std::to_string(status);
    }
    CloseHandle(process.hProcess);
    return error;
  };
}

// ShellExecuteW hands any text to whatever the shell associates with it, programs included: only
// web addresses go there.
BrowserLauncher default_browser_launcher() {
  return [](const std::string& url) -> std::optional<std::string> {
    if (!url.starts_with("https://") && !url.starts_with("http://"))
      return std::string("not a web address");
    // Some shell handlers are COM objects: the shell asks for COM on the calling thread.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(
        nullptr, L"open", runtime::wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (SUCCEEDED(com)) CoUninitialize();
    // Values up to 32 are errors, most of them Win32 codes.
    if (result <= 32) return runtime::error_text(static_cast<DWORD>(result));
    return std::nullopt;
  };
}

}  // namespace quorvia::google_oauth
