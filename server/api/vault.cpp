/*
 * Serves the password vault over HTTP. The server stores only strings the client has already
 * sealed, plus a salt and a sealed verifier. It checks each value's form and length, then hands it
 * to the domain functions. Setup and config changes share config_from. New items, reseals and a
 * re-key share sealed_from, and a re-key lifts the length cap. Unlock info is rate-limited per
 * user inside the request's transaction. A re-key is parsed outside the write transaction while
 * holding a per-user turn.
 */
#include "domain/vault.hpp"

#include "api/context.hpp"
#include "api/json.hpp"

#include <cstdint>

namespace quorvia::server {

namespace {

// Both fields are required. A missing key comes back from value() as JSON null, so it fails the
// is_string test like any non-string.
Result<VaultConfig> config_from(const json& b) {
  const json salt = b.value("salt", json());
  if (!salt.is_string() || !is_vault_salt(salt.get<std::string>()))
    return invalid("salt must be 16 bytes in Base64 (24 characters).");
  const json verifier = b.value("verifier_encrypted", json());
  if (!verifier.is_string() || !is_sealed_string(verifier.get<std::string>()))
    return invalid("verifier_encrypted must be a sealed value.");
  return VaultConfig{salt.get<std::string>(), verifier.get<std::string>()};
}

// The bound is inclusive: a value exactly max_length long passes.
Result<Done> short_enough(const std::string& v, const char* name, size_t max_length) {
  if (v.size() <= max_length) return Done{};
  return invalid(std::string(name) + " is too long for the vault (at most " +
                 std::to_string(max_length) + " characters sealed). Shorten it.");
}

// Missing, null and "" all mean the field is empty.
Result<std::optional<std::string>> optional_sealed(const json& b, const char* name,
                                                   size_t max_length) {
  const json v = b.value(name, json());
  if (v.is_null() || (v.is_string() && v.get<std::string>().empty()))
    return std::optional<std::string>();
  // Anything other than null or a string, such as a number or an object, falls through to this
  // error.
  if (!v.is_string() || !is_sealed_string(v.get<std::string>()))
    return invalid(std::string(name) + " must be a sealed value.");
  // Length is checked only after the value has proved to be sealed, so an overlong value that is
  // not sealed reports the "sealed" error.
  if (auto ok = short_enough(v.get<std::string>(), name, max_length); !ok) return ok.error();
  return std::optional(v.get<std::string>());
}

// New and changed items are capped so a full vault always fits in one re-key; a re-key takes
// back whatever is stored, however long.
Result<VaultSealed> sealed_from(const json& b, size_t max_length = kMaxSealedLength) {
  VaultSealed out;
  // The pairs point into out, so one rule covers all three optional fields. The first failing
  // field's error is returned, and nothing after it is read.
  for (auto [name, field] :
       {std::pair{"username", &out.username}, std::pair{"url_encrypted", &out.url_encrypted},
        std::pair{"note_encrypted", &out.note_encrypted}}) {
    auto v = optional_sealed(b, name, max_length);
    if (!v) return v.error();
    *field = v.value();
  }
  // Unlike the three fields above, secret_encrypted is required: missing, null or non-text values
  // are rejected.
  const json secret = b.value("secret_encrypted", json());
  if (!secret.is_string() || !is_sealed_string(secret.get<std::string>()))
    return invalid("secret_encrypted must be a sealed value.");
  if (auto ok = short_enough(secret.get<std::string>(), "secret_encrypted", max_length); !ok)
    return ok.error();
  out.secret_encrypted = secret.get<std::string>();
  return out;
}

// Validates the whole re-key before any write. The new config gets the same checks as setup.
// current_verifier_encrypted only has to be text, and comparing it is left to rekey_vault. Any bad
// item rejects the entire request.
Result<VaultRekey> rekey_from(const json& b) {
  VaultRekey out;
  auto config = config_from(b);
  if (!config) return config.error();
  out.config = config.value();
  const json current = b.value("current_verifier_encrypted", json());
  if (!current.is_string()) return invalid("current_verifier_encrypted must be text.");
  out.current_verifier = current.get<std::string>();
  const json items = b.value("items", json());
  if (!items.is_array()) return invalid("items must be a list.");
  for (const auto& item : items) {
    if (!item.is_object()) return invalid("Each item must be an object.");
    // Item ids must lie from 1 to INT64_MAX, so zero and negative ids are refused here.
    auto id = int_field(item.value("id", json()), "id", 1, INT64_MAX);
    if (!id) return id.error();
    // SIZE_MAX removes the length cap, as the comment above sealed_from requires.
    auto sealed = sealed_from(item, SIZE_MAX);
    if (!sealed) return sealed.error();
    out.items.emplace_back(id.value(), sealed.value());
  }
  return out;
}

// Turns a domain result with no payload into the shared ok response or its error.
Response ok_or_error(const Result<Done>& r) {
  return r ? ok_response() : error_response(r.error());
}

}  // namespace

void add_vault_routes(Router& r, Api& api) {
  r.add("GET", "/vault/status", reads(api, [](Request&, Tx& tx, const Caller& caller) {
          // Reports only whether the vault exists, as a boolean.
          return json_response(200, json{{"set_up", vault_set_up(tx, caller)}});
        }));
  r.add("POST", "/vault/setup", writes(api, [&api](Request& req, Tx& tx, const Caller& caller) {
          auto body = json_body(req);
          if (!body) return error_response(body.error());
          auto config = config_from(body.value());
          if (!config) return error_response(config.error());
          // The 201 answer is given only when set_up_vault succeeds; its error is passed through
          // otherwise.
          auto done = set_up_vault(tx, caller, config.value(), api.now());
          return done ? json_response(201, json{{"ok", true}}) : error_response(done.error());
        }));
  // A write, though it changes no board: the hand-out is counted in the request's transaction.
  r.add("GET", "/vault/unlock-info",
        writes(
            api,
            [&api](Request&, Tx& tx, const Caller& caller) {
              // Whoever holds the verifier can try every 4-digit PIN offline, so it is handed out
              // sparingly.
              if (!api.vault_unlock_info.try_count(tx, std::to_string(caller.user.id), api.now()))
                return error_response({ErrorKind::too_many,
                                       "Too many unlock attempts. Wait a minute and try again."});
              // Runs only after the attempt was counted. A refused attempt never reaches the
              // verifier.
              return respond(vault_unlock_info(tx, caller), [](const VaultConfig& c) {
                return json{{"salt", c.salt}, {"verifier_encrypted", c.verifier_encrypted}};
              });
            },
            Replay::no));
  r.add("PATCH", "/vault/config", writes(api, [&api](Request& req, Tx& tx, const Caller& caller) {
          auto body = json_body(req);
          if (!body) return error_response(body.error());
          auto config = config_from(body.value());
          if (!config) return error_response(config.error());
          // Changes the salt and verifier only. Items are not touched here, unlike in a re-key.
          return ok_or_error(change_vault_config(tx, caller, config.value(), api.now()));
        }));
  // Registered without the writes wrapper, so the handler resolves the caller itself. A refusal
  // arrives as a ready Response inside the variant.
  r.add("POST", "/vault/rekey", [&api](Request& req) {
    // Up to 16 MiB of JSON is read and checked before the write transaction, so the database's
    // writer is held only for the updates; and one change of PIN per person at a time.
    auto who = api.caller_id(req);
    if (auto* refused = std::get_if<Response>(&who)) return *refused;
    // The turn is keyed by the caller's id and held by `turn` until the handler returns, so it
    // spans both the parse and the write. A second re-key by the same person during that time gets
    // a conflict.
    auto turn = api.take_turn("rekey", std::get<Id>(who));
    if (!turn)
      return error_response(conflict("A change of PIN is already under way. Wait for it to end."));
    // An immediately invoked lambda folds body and item errors into one Result, so a single check
    // follows.
    auto rekey = [&]() -> Result<VaultRekey> {
      auto body = json_body(req);
      if (!body) return body.error();
      return rekey_from(body.value());
    }();
    if (!rekey) return error_response(rekey.error());
    // The write transaction starts only now, with the already validated rekey captured by
    // reference.
    return api.write(req, [&](Tx& tx, const Caller& caller) {
      return ok_or_error(rekey_vault(tx, caller, rekey.value(), api.now()));
    });
  });
  r.add("GET", "/vault/items", reads(api, [](Request&, Tx& tx, const Caller& caller) {
          return respond(list_vault_items(tx, caller), [](const std::vector<VaultItem>& items) {
            json out = json::array();
            // Each item is rendered by to_json, which takes whatever rekey or reseal last stored.
            for (const auto& item : items) out.push_back(to_json(item));
            return out;
          });
        }));
  r.add("POST", "/vault/items", writes(api, [&api](Request& req, Tx& tx, const Caller& caller) {
          auto body = json_body(req);
          if (!body) return error_response(body.error());
          const json& b = body.value();
          const json type = b.value("type", json());
          // The type must be exactly the string "SITE" or "BANK". A missing type is JSON null and
          // fails here.
          if (type != "SITE" && type != "BANK")
            return error_response(invalid("type must be SITE or BANK."));
          // The title is limited to 200 characters by title_field. It is the one field the server
          // sees unsealed.
          auto title = title_field(b.value("title", json()), "title", "Title", 200);
          if (!title) return error_response(title.error());
          auto sealed = sealed_from(b);
          if (!sealed) return error_response(sealed.error());
          // The id given is 0; the stored id comes back from add_vault_item and is returned with
          // 201.
          VaultItem item{0, type.get<std::string>(), title.value(), sealed.value()};
          return respond(
              add_vault_item(tx, caller, item, api.now()),
              [](Id id) {
                return json{{"id", id}};
              },
              201);
        }));
  r.add("PATCH", "/vault/items/{}", writes(api, [](Request& req, Tx& tx, const Caller& caller) {
          auto body = json_body(req);
          if (!body) return error_response(body.error());
          // Only the sealed fields are read, with the usual length cap. Type and title stay as
          // stored.
          auto sealed = sealed_from(body.value());
          if (!sealed) return error_response(sealed.error());
          return ok_or_error(reseal_vault_item(tx, caller, req.params[0], sealed.value()));
        }));
  r.add("DELETE", "/vault/items/{}", writes(api, [](Request& req, Tx& tx, const Caller& caller) {
          // The item to delete is the path's "{}" segment, read as req.params[0].
          return ok_or_error(delete_vault_item(tx, caller, req.params[0]));
        }));
}

}  // namespace quorvia::server
