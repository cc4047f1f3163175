# WebDriver smoke test of the Windows app, on a Windows machine with the WebView2 runtime:
# msedgedriver attaches to the test build (quorvia-test-host.exe) through its remote-debugging
# port and checks the window's pages, the bridge, notifications and storage across a restart.
# See README.md here for how to get the pieces. Ends with "N passed, N failed" and exit status 1
# when anything failed.
#
#   powershell -ExecutionPolicy Bypass -File smoke-test.ps1 -App .\quorvia-test-host.exe `
#     -Driver .\msedgedriver.exe [-ApiBase http://127.0.0.1:8787/api]
param(
  [Parameter(Mandatory = $true)][string]$App,
  [Parameter(Mandatory = $true)][string]$Driver,
  [string]$ApiBase = "",
  [int]$DebugPort = 9222,
  [int]$DriverPort = 9515
)
$ErrorActionPreference = "Stop"
$script:pass = 0
$script:fail = 0
function Check([string]$what, [bool]$good, $detail = "") {
  if ($good) { Write-Output "ok: $what"; $script:pass++ }
  else { Write-Output "FAIL: $what $detail"; $script:fail++ }
}

$base = "http://127.0.0.1:$DriverPort"
function Call([string]$method, [string]$path, $body = $null) {
  $json = if ($null -ne $body) { $body | ConvertTo-Json -Depth 10 -Compress } else { $null }
  $answer = Invoke-RestMethod -Method $method -Uri "$base$path" -ContentType "application/json" -Body $json -TimeoutSec 30
  return $answer.value
}

function Start-App {
  $env:QUORVIA_REMOTE_DEBUGGING_PORT = "$DebugPort"
  $arguments = @()
  if ($ApiBase) { $arguments += "--page-setting=apiBase=$ApiBase" }
  $process = if ($arguments.Count) { Start-Process -FilePath $App -ArgumentList $arguments -PassThru }
             else { Start-Process -FilePath $App -PassThru }
  # The port answers once the web view is up.
  for ($i = 0; $i -lt 100; $i++) {
    try { Invoke-RestMethod "http://127.0.0.1:$DebugPort/json/version" -TimeoutSec 1 | Out-Null; return $process }
    catch { Start-Sleep -Milliseconds 200 }
  }
  throw "the test build opened no remote-debugging port within 20 s"
}

function Attach {
  $caps = @{ capabilities = @{ alwaysMatch = @{ browserName = "webview2";
        "ms:edgeOptions" = @{ debuggerAddress = "127.0.0.1:$DebugPort" } } } }
  return (Call POST "/session" $caps).sessionId
}

function Run-Script([string]$session, [string]$code) {
  return Call POST "/session/$session/execute/async" @{ script = $code; args = @() }
}

$driverProcess = Start-Process -FilePath $Driver -ArgumentList "--port=$DriverPort" -PassThru -WindowStyle Hidden
$appProcess = $null
try {
  Start-Sleep -Seconds 1
  $appProcess = Start-App
  $session = Attach

  # The window shows the stored pages at their own origin.
  $url = Call GET "/session/$session/url"
  Check "the start page is quorvia://localhost/" ($url -like "quorvia://localhost/*") $url
  $page = Run-Script $session @'
const done = arguments[arguments.length - 1];
done({ origin: location.origin, agent: navigator.userAgent, text: document.body.innerText.length,
       bridge: typeof (window.__QUORVIA__ && window.__QUORVIA__.invoke),
       notifications: typeof Notification === 'undefined' ? 'none' : Notification.permission });
'@
  Check "the origin is quorvia://localhost" ($page.origin -eq "quorvia://localhost") $page.origin
  Check "the user agent ends with Quorvia/<version>" ($page.agent -match " Quorvia/\d+\.\d+\.\d+$") $page.agent
  Check "the page has content" ($page.text -gt 0)
  Check "the bridge is there before the page's scripts" ($page.bridge -eq "function") $page.bridge
  Check "the app's own pages may show notifications" ($page.notifications -eq "granted") $page.notifications

  # One call through the numbered WebView2 bridge, answered by the dispatcher.
  $answer = Run-Script $session @'
const done = arguments[arguments.length - 1];
window.__QUORVIA__.invoke('no_such_command', {}).then(
  (value) => done({ ok: true, value }), (error) => done({ ok: false, value: String(error) }));
'@
  Check "a bridge call is answered" ((-not $answer.ok) -and $answer.value -eq "unknown command: no_such_command") $answer.value

  # Storage survives a restart.
  $mark = [guid]::NewGuid().ToString()
  Run-Script $session "localStorage.setItem('quorvia-smoke', '$mark'); arguments[arguments.length - 1](true);" | Out-Null
  Call DELETE "/session/$session" | Out-Null
  Stop-Process -Id $appProcess.Id
  $appProcess.WaitForExit(10000) | Out-Null
  $appProcess = Start-App
  $session = Attach
  $kept = Run-Script $session "arguments[arguments.length - 1](localStorage.getItem('quorvia-smoke'));"
  Check "local storage is kept across a restart" ($kept -eq $mark) $kept

  # A link to another site opens in the browser, not in the window.
  Run-Script $session "location.href = 'https://example.org/'; setTimeout(() => arguments[arguments.length - 1](true), 1000);" | Out-Null
  $url = Call GET "/session/$session/url"
  Check "an outside link leaves the window on its own page" ($url -like "quorvia://localhost/*") $url
  Call DELETE "/session/$session" | Out-Null
}
catch {
  Check "the smoke test ran to its end" $false $_
}
finally {
  if ($appProcess -and -not $appProcess.HasExited) { Stop-Process -Id $appProcess.Id }
  if (-not $driverProcess.HasExited) { Stop-Process -Id $driverProcess.Id }
}
Write-Output "$script:pass passed, $script:fail failed"
if ($script:fail -gt 0) { exit 1 }
