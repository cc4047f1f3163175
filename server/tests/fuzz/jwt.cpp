// Splitting and checking JWTs: Google ID tokens (RS256, against a key set that never matches)
// and VAPID tokens (ES256). Any bytes are refused cleanly; nothing here may ever be accepted.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "google/id_token.hpp"
#include "push/crypto.hpp"

using namespace quorvia::server;

namespace {
// One RSA key of the usual shape; the fuzzer cannot sign with it, so no token may pass.
const char* kKeySet = R"({"keys":[{"kty":"RSA","alg":"RS256","use":"sig","kid":"k1","e":"AQAB",
 "n":"sXchDaQebHnPiGvyDOAT4saGEUetSyo9MKLOoWFsueri23bOdgWp4Dy1WlUzewbgBHod5pcM9H95GQRV3JDXboIRROSBigeC5yjU1hGzHHyXss8UDprecbAYxknTcQkhslANGRUZmdTOQ5qTRsLAt6BTYuyvVRdhS8exSZEy_c4gs_7svlJJQ4H9_NxsiIoLwAEk7-Q3UXERGYw_75IDrGA84-lA_-Ct4eTlXHBIY2EaV7t7LjJaynVJCpkv4LKjTTAumiGUIuQhrNhZLuF_RJLqHpM2kgWFLU7-VTdL1VbC2tejvcI2BlMkEpk1BzBZI0KQB0GaDWFLN-aEAw3vRw"}]})";

GoogleIdTokenVerifier& google() {
  static GoogleIdTokenVerifier v(
      {.jwks_url = "http://keys", .client_ids = {"client.apps.googleusercontent.com"}},
      [] { return quorvia::TimePoint(std::chrono::seconds(1'800'000'000)); },
      [](const OutboundRequest&) -> OutboundResult {
        return OutboundAnswer{200, {}, kKeySet};
      });
  return v;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  static const auto vapid = push::generate_key_pair();
  if (std::holds_alternative<GoogleIdentity>(google().verify(in))) std::abort();
  if (push::verify_es256_jwt(in, vapid.public_key)) std::abort();
  return 0;
}
