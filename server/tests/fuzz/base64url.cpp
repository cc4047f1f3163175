// base64 and base64url: any bytes survive a round trip; any text either is refused or decodes to
// bytes that encode back to a text decoding to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  for (auto [encode, decode] : {std::pair{quorvia::base64url_encode, quorvia::base64url_decode},
                                std::pair{quorvia::base64_encode, quorvia::base64_decode}}) {
    auto back = decode(encode(in));
    if (!back || *back != in) std::abort();
    if (auto bytes = decode(in)) {
      auto again = decode(encode(*bytes));
      if (!again || *again != *bytes) std::abort();
    }
  }
  return 0;
}
