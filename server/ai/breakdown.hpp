// Breaking a task into small steps with any OpenAI-compatible chat-completions endpoint (a hosted
// one or a local model server).
#pragma once
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/error.hpp"
#include "net/http_client.hpp"

namespace quorvia::server {

struct AiSettings {
  std::string base_url;  // e.g. https://api.example.com/v1 — /chat/completions is appended
  std::string model;
  std::string api_key;  // from --ai-key-file; may be empty for a local server; never logged
  std::chrono::milliseconds timeout{20000};
};

// Reads the key from a file (surrounding blanks and the final newline removed); nullopt with a
// reason in why when it can't be read.
std::optional<std::string> read_ai_key(const std::string& path, std::string& why);

// The steps in a model's answer: numbering, bullets and markup stripped; each 1–200 characters;
// duplicates dropped; at most 7. A JSON array of strings is read as well as one step a line.
std::vector<std::string> clean_steps(std::string_view answer);

constexpr size_t kMinAiSteps = 3;
constexpr size_t kMaxAiSteps = 7;

class AiProvider {
 public:
  using Fetch = std::function<OutboundResult(const OutboundRequest&)>;
  explicit AiProvider(AiSettings settings, Fetch fetch = send_request);
  bool configured() const { return !settings_.base_url.empty() && !settings_.model.empty(); }

  // 3–7 steps for the task, or an error (bad_gateway) whose message is for the user; the
  // technical reason goes to the log. Only the title and the note leave this server.
  Result<std::vector<std::string>> break_down(const std::string& title,
                                              const std::optional<std::string>& note) const;

 private:
  AiSettings settings_;
  Fetch fetch_;
};

}  // namespace quorvia::server
