// base64 and base64url: any bytes survive a round trip; any text either is refused or decodes to
// bytes that encode back to a text decoding to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "common/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  using Encode = std::string (*)(std::string_view);
  using Decode = std::optional<std::string> (*)(std::string_view);
  const std::pair<Encode, Decode> codings[] = {
      {quorvia::base64url_encode, quorvia::base64url_decode},
      {quorvia::base64_encode, quorvia::base64_decode}};
  for (auto [encode, decode] : codings) {
    auto back = decode(encode(in));
    if (!back || *back != in) std::abort();
    if (auto bytes = decode(in)) {
      auto again = decode(encode(*bytes));
      if (!again || *again != *bytes) std::abort();
    }
  }
  return 0;
}
