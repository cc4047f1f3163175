/*
 * Turns a task title (and optional note) into a short list of concrete steps by asking a chat
 * completions endpoint and cleaning its free-text answer. AiProvider::break_down builds the
 * request, sends it through the injected fetch function, takes the first choice's message content
 * and hands it to clean_steps. clean_steps unwraps code fences or a JSON list, strips list markers
 * and markup, drops chatter and headings, deduplicates and caps the count. read_ai_key loads the
 * bearer key from a one-line file whose permissions give group and others no access.
 */
#include "ai/breakdown.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "log.hpp"

namespace quorvia::server {

using json = nlohmann::json;

namespace {

// Longer steps are dropped whole by clean_steps, not shortened; the count is in code points.
constexpr size_t kMaxStepChars = 200;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim_view(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Only s is lowered, so prefix must already be lower-case ASCII.
bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "café" (5 bytes) counts
// 4.
size_t utf8_chars(std::string_view s) {
  return static_cast<size_t>(std::count_if(
      s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Removes one leading list marker: "1.", "1)", "(1)", "Step 1:", "-", "*", "•", "[ ]"…
// Answers whether there was one.
bool strip_marker(std::string_view& s) {
  bool marked = false;
  // Only the first matching bullet is removed, then the rest is trimmed.
  for (std::string_view bullet : {"- ", "* ", "+ ", "\u2022 ", "\u2013 ", "\u2014 "}) {
    if (s.substr(0, bullet.size()) == bullet) {
      s = trim_view(s.substr(bullet.size()));
      marked = true;
      break;
    }
  }
  // Checked after bullets, so "- [ ] Wash up" loses both prefixes.
  for (std::string_view box : {"[ ] ", "[x] ", "[X] "})
    if (s.substr(0, box.size()) == box) s = trim_view(s.substr(box.size())), marked = true;
  std::string_view rest = s;
  // The "step " prefix is removed from s only if a numbered separator follows; a bare "Step" stays
  // as text.
  if (starts_with_ci(rest, "step ")) rest.remove_prefix(5);
  bool paren = !rest.empty() && rest.front() == '(';
  if (paren) rest.remove_prefix(1);
  // At most three digits, so "1234. x" is not treated as a marker.
  size_t digits = 0;
  while (digits < rest.size() && digits < 3 &&
         std::isdigit(static_cast<unsigned char>(rest[digits])))
    ++digits;
  // Digits with nothing after them, such as a bare "12", stay as text.
  if (digits > 0 && digits < rest.size()) {
    char after = rest[digits];
    // Inside "(" only ")" closes the number; otherwise ".", ")", ":" or " -" do, so "2 - Buy milk"
    // becomes "Buy milk".
    bool sep = paren ? after == ')'
                     : after == '.' || after == ')' || after == ':' ||
                           (after == ' ' && rest.size() > digits + 1 && rest[digits + 1] == '-');
    if (sep) {
      rest.remove_prefix(digits + 1);
      while (!rest.empty() && (blank(rest.front()) || rest.front() == '-')) rest.remove_prefix(1);
      s = rest;
      marked = true;
    }
  }
  return marked;
}

struct Line {
  std::string text;
  bool marked;
};

// Example: "> 1. **Fill** the kettle" becomes {"Fill the kettle", marked}; quote and heading signs
// go before the marker check.
Line clean_line(std::string_view raw) {
  std::string_view s = trim_view(raw);
  while (!s.empty() && (s.front() == '#' || s.front() == '>')) s = trim_view(s.substr(1));
  bool marked = strip_marker(s);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '*' || c == '`') continue;  // emphasis and code markup
    // Only paired underscores are removed; a single "_" as in snake_case is kept.
    if (c == '_' && i + 1 < s.size() && s[i + 1] == '_') {
      ++i;
      continue;
    }
    // Control bytes become spaces; bytes from 0x80 pass through, keeping UTF-8 intact.
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    out.push_back(c);
  }
  std::string_view t = trim_view(out);
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"')
    t = trim_view(t.substr(1, t.size() - 2));
  return {std::string(t), marked};
}

// Lower-cased, final full stop ignored: "Call Bob." and "call bob" are one step.
std::string dedupe_key(const std::string& s) {
  std::string k = s;
  while (!k.empty() && (k.back() == '.' || k.back() == '!')) k.pop_back();
  std::transform(k.begin(), k.end(), k.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return k;
}

}  // namespace

std::vector<std::string> clean_steps(std::string_view answer) {
  std::string_view text = trim_view(answer);
  // A fenced block: keep what is inside.
  if (text.substr(0, 3) == "```") {
    auto nl = text.find('\n');
    // A fence with no newline leaves nothing to parse.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    // The last fence closes the block, so text after it is dropped.
    auto fence = text.rfind("```");
    if (fence != std::string_view::npos) text = text.substr(0, fence);
    text = trim_view(text);
  }
  std::vector<Line> lines;
  bool listed = false;  // lines came as a JSON list: each is a step, marked or not
  // Parsing without exceptions yields a discarded value on bad JSON, which is not an array, so the
  // text falls back to line-by-line reading.
  json array = text.substr(0, 1) == "[" ? json::parse(text, nullptr, false) : json();
  if (array.is_array()) {
    listed = true;
    for (const auto& item : array)
      if (item.is_string()) lines.push_back(clean_line(item.get<std::string>()));
  } else {
    std::istringstream in{std::string(text)};
    for (std::string raw; std::getline(in, raw);) {
      // Fence lines left inside the text are skipped.
      if (trim_view(raw).substr(0, 3) == "```") continue;
      lines.push_back(clean_line(raw));
    }
  }
  // When the answer is a list, the lines around it ("Here are your steps", "Good luck!") are
  // talk, not steps.
  bool any_marked =
      !listed && std::any_of(lines.begin(), lines.end(), [](const Line& l) { return l.marked; });
  std::vector<std::string> steps;
  std::set<std::string> seen;
  for (auto& l : lines) {
    // Stops at kMaxAiSteps kept steps; later lines are ignored.
    if (steps.size() == kMaxAiSteps) break;
    if (any_marked && !l.marked) continue;
    // A line ending in ":" is taken as a heading such as "Steps:".
    if (l.text.empty() || l.text.back() == ':') continue;  // a heading
    if (utf8_chars(l.text) > kMaxStepChars) continue;
    // The first spelling of a duplicate wins.
    if (!seen.insert(dedupe_key(l.text)).second) continue;
    steps.push_back(std::move(l.text));
  }
  return steps;
}

std::optional<std::string> read_ai_key(const std::string& path, std::string& why) {
  // A secret others on the machine could read is refused outright, like the push key.
  struct stat st {};
  // A failed stat falls through to the open below, which then reports the file as unreadable.
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO))) {
    why = "the AI key file " + path + " must not be readable by others (chmod 600)";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = "can't read the AI key file " + path;
    return std::nullopt;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  // Trimming lets a trailing newline through; any line break left inside means more than one line.
  std::string key(trim_view(ss.str()));
  if (key.find_first_of("\r\n") != std::string::npos) {
    why = "the AI key file " + path + " must hold the key on one line";
    return std::nullopt;
  }
  return key;
}

AiProvider::AiProvider(AiSettings settings, Fetch fetch)
    : settings_(std::move(settings)), fetch_(std::move(fetch)) {}

Result<std::vector<std::string>> AiProvider::break_down(
    const std::string& title, const std::optional<std::string>& note) const {
  // The internal reason goes only to the log; the caller gets the user-facing message as a
  // bad-gateway error.
  auto failed = [](const std::string& reason, const char* message) -> Error {
    log_event({{"event", "ai_breakdown_failed"}, {"reason", reason}});
    return {ErrorKind::bad_gateway, message};
  };
  // Without configuration no request is sent.
  if (!configured())
    return Error{ErrorKind::unavailable, "AI breakdown isn't set up on this server."};

  std::string task = "Task: " + title;
  if (note && !trim_view(*note).empty()) task += "\nNote: " + *note;
  json body = {
      {"model", settings_.model},
      {"temperature", 0.2},
      {"messages",
       json::array(
           {{{"role", "system"},
             {"content",
              "You help someone who finds it hard to get started. Break the task into 3 to 7 "
              "short, concrete steps, each one small physical action of a few minutes, in the "
              "order to do them. Answer with the steps only, one per line, nothing else."}},
            {{"role", "user"}, {"content", task}}})}};
  OutboundRequest req;
  req.method = "POST";
  std::string base = settings_.base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  req.url = base + "/chat/completions";
  req.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  // With an empty key no Authorization header is sent.
  if (!settings_.api_key.empty())
    req.headers.emplace_back("Authorization", "Bearer " + settings_.api_key);
  req.body = body.dump();
  req.timeout = settings_.timeout;

  auto result = fetch_(req);
  // A string in the result is a transport failure; otherwise it holds the HTTP answer.
  if (auto* err = std::get_if<std::string>(&result))
    return failed(*err, "The AI service didn't answer. Try again later.");
  const auto& answer = std::get<OutboundAnswer>(result);
  if (answer.status < 200 || answer.status >= 300)
    return failed("provider answered " + std::to_string(answer.status),
                  "The AI service couldn't break this task down. Try again later.");
  // Non-throwing parse; content stays null unless choices[0].message.content is a string.
  json reply = json::parse(answer.body, nullptr, false);
  const json* content = nullptr;
  if (reply.is_object() && reply.contains("choices") && reply["choices"].is_array() &&
      !reply["choices"].empty()) {
    const json& choice = reply["choices"][0];
    if (choice.is_object() && choice.contains("message") && choice["message"].is_object() &&
        choice["message"].contains("content") && choice["message"]["content"].is_string())
      content = &choice["message"]["content"];
  }
  if (!content)
    return failed("answer is not a chat completion", "The AI answer made no sense. Try again.");
  auto steps = clean_steps(content->get<std::string>());
  // Too few usable steps is a failure; too many were already capped in clean_steps.
  if (steps.size() < kMinAiSteps)
    return failed("answer held " + std::to_string(steps.size()) + " usable steps",
                  "The AI answer made no sense. Try again.");
  return steps;
}

}  // namespace quorvia::server
