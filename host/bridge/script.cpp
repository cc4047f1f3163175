#include <nlohmann/json.hpp>

#include "host/bridge/bridge.hpp"

namespace quorvia::bridge {

std::string script(const PageSettings& settings) {
  // Runs at document start in the top frame, before any script of the page. The handler is
  // captured now, so a page cannot redirect later calls; the object cannot be replaced.
  static constexpr std::string_view kScript = R"JS((function () {
  'use strict';
  if (window.__QUORVIA__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.quorvia;
  var webview = window.chrome && window.chrome.webview;
  var post;
  if (handler) {
    post = handler.postMessage.bind(handler);
  } else if (webview) {
    // WebView2 has no replies: each call is numbered, and the host's answer names its number.
    var send = webview.postMessage.bind(webview);
    var pending = Object.create(null);
    var next = 1;
    webview.addEventListener('message', function (event) {
      var answer = event.data;
      if (!answer || typeof answer.id !== 'number' || !(answer.id in pending)) return;
      var settle = pending[answer.id];
      delete pending[answer.id];
      settle(answer);
    });
    post = function (message) {
      var id = next++;
      return new Promise(function (resolve, reject) {
        pending[id] = function (answer) {
          if (answer.ok) resolve(answer.value);
          else reject(answer.value);
        };
        send(JSON.stringify({ id: id, call: message }));
      });
    };
  } else {
    return;
  }
  function asText(error) {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  }
  function invoke(command, args) {
    var message;
    try {
      message = JSON.stringify({ command: String(command), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(asText(error));
    }
    return post(message).then(
      function (value) { return value; },
      function (error) { throw asText(error); });
  }
  Object.defineProperty(window, '__QUORVIA__', {
    value: Object.freeze({ invoke: invoke, settings: Object.freeze(@SETTINGS@) }),
    enumerable: false, configurable: false, writable: false
  });
})();
)JS";
  nlohmann::json values = nlohmann::json::object();
  for (const auto& [name, value] : settings) values[name] = value;
  std::string out(kScript);
  // ASCII only: the text lands in a script, where a raw U+2028 once ended a string literal.
  out.replace(out.find("@SETTINGS@"), 10, values.dump(-1, ' ', true));
  return out;
}

}  // namespace quorvia::bridge
