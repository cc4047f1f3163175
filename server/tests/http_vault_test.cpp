// The vault endpoints: the service checks only the shape of what it cannot read, never
// overwrites a vault, and applies a change of PIN whole or not at all.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <thread>

#include "domain/vault.hpp"
#include "test_server.hpp"

namespace quorvia::server::testing {
namespace {

using nlohmann::json;

// Shapes as the client writes them: a 16-byte salt, and sealed strings of a 12-byte IV and a
// ciphertext with its tag.
const std::string kSalt = "AAECAwQFBgcICQoLDA0ODw==";
// A second salt of the same shape as kSalt. Set-up and config changes replace kSalt with it, so a
// test can tell which salt the server handed back.
const std::string kSalt2 = "EBESExQVFhcYGRobHB0eHw==";
const std::string kSealed = "AAECAwQFBgcICQoL.AAECAwQFBgcICQoLDA0ODw==";  // 16 bytes
const std::string kVerifier = "AAECAwQFBgcICQoL.AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISI=";
// Differs from kVerifier, so a test can tell new verifier and item fields from old. It is also the
// "current" verifier that no longer matches when it is sent with the old config still stored.
const std::string kVerifier2 = "BBECAwQFBgcICQoL.BBECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISI=";

// A sealed string of exactly n characters (n - 17 a multiple of 4).
std::string sealed_of(size_t n) {
  // The prefix is 17 characters: a 16-character IV and the dot. For example, sealed_of(21) yields
  // the prefix followed by "AAAA".
  std::string iv = "AAECAwQFBgcICQoL.";
  return iv + std::string(n - iv.size(), 'A');
}

// Each bad salt breaks one rule: it is empty, one padding character short, a different length, has
// a character outside base64, or has extra padding. Each bad sealed string lacks the dot, has an
// empty part, has a short or padded-in-the-middle ciphertext, adds a third part, or holds a space.
TEST(VaultShapes, SaltsAndSealedStrings) {
  EXPECT_TRUE(is_vault_salt(kSalt));
  for (const char* bad : {"", "AAECAwQFBgcICQoLDA0ODw=", "AAECAwQFBgcICQoLDA0ODxA=",
                          "AAECAwQFBgcICQoLDA0OD$==", "AAECAwQFBgcICQoLDA0ODw==="})
    EXPECT_FALSE(is_vault_salt(bad)) << bad;

  EXPECT_TRUE(is_sealed_string(kSealed));
  EXPECT_TRUE(is_sealed_string(kVerifier));
  for (const char* bad :
       {"", ".", "AAECAwQFBgcICQoL", "AAECAwQFBgcICQoLAAECAwQFBgcICQoLDA0ODw==",
        ".AAECAwQFBgcICQoLDA0ODw==", "AAECAwQFBgcICQoL.AAECAwQFBgcICQoLDA0O",
        "AAECAwQFBgcICQoL.AAECAwQFBgcICQoLDA0O=w==", "AAECAwQFBgcICQoL.AAECAwQFBgcICQoLDA0ODw==.x",
        "AAEC AwQF.AAECAwQFBgcICQoLDA0ODw=="})
    EXPECT_FALSE(is_sealed_string(bad)) << bad;
}

// Each test gets its own TestServer through the member s. The helpers put "/api" in front of every
// path and send the caller's token. Tests mint each token with s.new_user.
class HttpVault : public ::testing::Test {
 protected:
  HttpResult call(const std::string& token, const std::string& method, const std::string& path,
                  const json& body = nullptr) {
    return s.call(method, "/api" + path, token, body);
  }
  void set_up(const std::string& token) {
    ASSERT_EQ(
        call(token, "POST", "/vault/setup", {{"salt", kSalt}, {"verifier_encrypted", kVerifier}})
            .status,
        201);
  }
  // Creates a minimal SITE item sealed with kSealed. It returns the new id, or 0 when the response
  // carries none.
  int64_t add(const std::string& token, const std::string& title) {
    auto r = call(token, "POST", "/vault/items",
                  {{"type", "SITE"}, {"title", title}, {"secret_encrypted", kSealed}});
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json.value("id", int64_t{0});
  }
  json items(const std::string& token) { return call(token, "GET", "/vault/items").json; }

  TestServer s;
};

// Set-up succeeds only once (409 after that), and the refused attempt leaves the stored salt and
// verifier as they were. Replacing them goes through PATCH /vault/config, which takes both fields
// together.
TEST_F(HttpVault, SetUpOnceThenUnlockInfo) {
  auto ada = s.new_user("ada@example.com");
  EXPECT_EQ(call(ada, "GET", "/vault/status").json, json({{"set_up", false}}));
  EXPECT_EQ(call(ada, "GET", "/vault/unlock-info").status, 404);
  set_up(ada);
  EXPECT_EQ(call(ada, "GET", "/vault/status").json, json({{"set_up", true}}));

  // A second set-up would strand every item sealed under the first PIN.
  auto again =
      call(ada, "POST", "/vault/setup", {{"salt", kSalt2}, {"verifier_encrypted", kVerifier2}});
  EXPECT_EQ(again.status, 409);
  EXPECT_FALSE(again.message().empty());
  EXPECT_EQ(call(ada, "GET", "/vault/unlock-info").json,
            json({{"salt", kSalt}, {"verifier_encrypted", kVerifier}}));

  EXPECT_EQ(
      call(ada, "PATCH", "/vault/config", {{"salt", kSalt2}, {"verifier_encrypted", kVerifier2}})
          .status,
      200);
  EXPECT_EQ(call(ada, "GET", "/vault/unlock-info").json,
            json({{"salt", kSalt2}, {"verifier_encrypted", kVerifier2}}));
}

// Before set-up an item is refused with 409, not 400. After it, every case in the table must get
// 400 with a non-empty message.
TEST_F(HttpVault, BadShapesAreRefusedWithAMessage) {
  auto ada = s.new_user("ada@example.com");
  EXPECT_EQ(call(ada, "POST", "/vault/items",
                 {{"type", "SITE"}, {"title", "x"}, {"secret_encrypted", kSealed}})
                .status,
            409);  // no vault to seal under yet
  set_up(ada);
  int64_t id = add(ada, "Mail");
  const json item = {{"type", "BANK"}, {"title", "  Melli  "}, {"secret_encrypted", kSealed}};
  struct Case {
    const char* method;
    std::string path;
    json body;
  };
  // Returns a copy of b with key k set to v. Passing the discarded sentinel removes the key
  // instead, which lets one table express both "missing" and "wrong value".
  auto with = [](json b, const char* k, json v) {
    if (v.is_discarded())
      b.erase(k);
    else
      b[k] = v;
    return b;
  };
  const json gone = json::value_t::discarded;
  const Case cases[] = {
      {"POST", "/vault/setup", {{"salt", "short=="}, {"verifier_encrypted", kVerifier}}},
      {"POST", "/vault/setup", {{"salt", kSalt}, {"verifier_encrypted", "plain text"}}},
      {"PATCH", "/vault/config", {{"salt", kSalt}}},
      {"POST", "/vault/items", with(item, "type", "NOTE")},
      {"POST", "/vault/items", with(item, "title", "   ")},
      {"POST", "/vault/items", with(item, "title", std::string(201, 'x'))},
      {"POST", "/vault/items", with(item, "secret_encrypted", gone)},
      {"POST", "/vault/items", with(item, "secret_encrypted", "")},
      {"POST", "/vault/items", with(item, "username", "ada@example.com")},  // not sealed
      {"POST", "/vault/items", with(item, "url_encrypted", 42)},
      {"POST", "/vault/items", with(item, "note_encrypted", "AAECAwQFBgcICQoL.AAEC")},
      {"PATCH", "/vault/items/" + std::to_string(id), {{"username", kSealed}}},
      // Longer than a full vault's re-key leaves room for.
      {"POST", "/vault/items", with(item, "note_encrypted", sealed_of(kMaxSealedLength + 5))},
      {"PATCH",
       "/vault/items/" + std::to_string(id),
       {{"secret_encrypted", sealed_of(kMaxSealedLength + 5)}}},
  };
  for (const auto& c : cases) {
    auto r = call(ada, c.method, c.path, c.body);
    EXPECT_EQ(r.status, 400) << c.method << " " << c.path << " " << c.body.dump();
    EXPECT_FALSE(r.message().empty()) << c.body.dump();
  }
  // About 70,000 characters of note gets 413 rather than the 400 of the shape checks. Body size is
  // answered with its own status.
  auto big = call(ada, "POST", "/vault/items",
                  with(item, "note_encrypted", "AAECAwQFBgcICQoL." + std::string(70000, 'A')));
  EXPECT_EQ(big.status, 413);

  // Missing, null and empty optional fields all mean none; the title is stored trimmed.
  EXPECT_EQ(
      call(ada, "POST", "/vault/items", with(with(item, "username", nullptr), "note_encrypted", ""))
          .status,
      201);
  // list[1] is the second item created, "Melli", because "Mail" was added first.
  auto list = items(ada);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]["title"], "Melli");
  EXPECT_TRUE(list[1]["username"].is_null());
  EXPECT_TRUE(list[1]["note_encrypted"].is_null());
}

// "Zebra", "apple", "Mango" is neither alphabetical nor case-folded order. So an equal list shows
// that items come back in creation order.
TEST_F(HttpVault, ItemsComeInCreationOrderAndAreResealedOrDeleted) {
  auto ada = s.new_user("ada@example.com");
  set_up(ada);
  int64_t z = add(ada, "Zebra");
  int64_t a = add(ada, "apple");
  int64_t m = add(ada, "Mango");
  auto titles = [&] {
    std::vector<std::string> out;
    for (const auto& i : items(ada)) out.push_back(i["title"]);
    return out;
  };
  EXPECT_EQ(titles(), (std::vector<std::string>{"Zebra", "apple", "Mango"}));

  // A PATCH replaces only the sealed fields it names. The item keeps its id and its place in the
  // list.
  EXPECT_EQ(call(ada, "PATCH", "/vault/items/" + std::to_string(a),
                 {{"username", kVerifier}, {"secret_encrypted", kVerifier2}})
                .status,
            200);
  auto list = items(ada);
  EXPECT_EQ(list[1]["username"], kVerifier);
  EXPECT_EQ(list[1]["secret_encrypted"], kVerifier2);
  EXPECT_EQ(list[1]["id"], a);

  // Deleting twice gives 200 then 404, so a repeated delete is reported rather than silently
  // accepted.
  EXPECT_EQ(call(ada, "DELETE", "/vault/items/" + std::to_string(z)).status, 200);
  EXPECT_EQ(call(ada, "DELETE", "/vault/items/" + std::to_string(z)).status, 404);
  int64_t n = add(ada, "New");
  EXPECT_GT(n, m);  // ids are never reused
  EXPECT_EQ(titles(), (std::vector<std::string>{"apple", "Mango", "New"}));
}

TEST_F(HttpVault, UnlockInfoIsHandedOutTenTimesAMinutePerUser) {
  auto ada = s.new_user("ada@example.com");
  auto bob = s.new_user("bob@example.com");
  set_up(ada);
  set_up(bob);
  // Moves the server clock to a fixed instant, so the ten calls below all fall in one window.
  s.set_now(TimePoint(std::chrono::hours(24 * 20000)));
  // The first ten unlock-info calls in the window succeed. The eleventh gets 429, Bob's own count
  // is untouched, and 61 seconds later Ada is served again.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(call(ada, "GET", "/vault/unlock-info").status, 200) << i;
  auto r = call(ada, "GET", "/vault/unlock-info");
  EXPECT_EQ(r.status, 429);
  EXPECT_FALSE(r.message().empty());
  EXPECT_EQ(call(bob, "GET", "/vault/unlock-info").status, 200);  // counted per user
  s.set_now(s.now() + std::chrono::seconds(61));
  EXPECT_EQ(call(ada, "GET", "/vault/unlock-info").status, 200);
}

class HttpVaultRekey : public HttpVault {
 protected:
  // Every re-key test starts with Ada's vault set up under kSalt/kVerifier and three items, whose
  // ids are kept in creation order in ids.
  void SetUp() override {
    ada = s.new_user("ada@example.com");
    set_up(ada);
    for (const char* t : {"one", "two", "three"}) ids.push_back(add(ada, t));
  }
  // Builds a re-key body giving each listed id kVerifier2 as both secret and username, plus the
  // new salt and verifier. The default current verifier matches the one set up in SetUp. Passing
  // another value makes the server see a stale client.
  json rekey(const std::vector<int64_t>& with_ids, const std::string& current = kVerifier) {
    json list = json::array();
    for (auto id : with_ids)
      list.push_back({{"id", id}, {"secret_encrypted", kVerifier2}, {"username", kVerifier2}});
    return {{"salt", kSalt2},
            {"verifier_encrypted", kVerifier2},
            {"current_verifier_encrypted", current},
            {"items", list}};
  }
  // A snapshot of config and items, so a test can compare the whole visible vault before and after
  // a refused request.
  json state() {
    return {{"info", call(ada, "GET", "/vault/unlock-info").json}, {"items", items(ada)}};
  }
  std::string ada;
  std::vector<int64_t> ids;
};

TEST_F(HttpVaultRekey, AppliesConfigAndEveryItemTogether) {
  // The ids are sent out of creation order, so a match must not depend on the order of items.
  ASSERT_EQ(call(ada, "POST", "/vault/rekey", rekey({ids[2], ids[0], ids[1]})).status, 200);
  auto now = state();
  EXPECT_EQ(now["info"]["salt"], kSalt2);
  EXPECT_EQ(now["info"]["verifier_encrypted"], kVerifier2);
  for (const auto& item : now["items"]) {
    EXPECT_EQ(item["secret_encrypted"], kVerifier2);
    EXPECT_EQ(item["username"], kVerifier2);
  }
}

TEST_F(HttpVaultRekey, RefusesWhenTheVaultMovedOn) {
  auto bob = s.new_user("bob@example.com");
  set_up(bob);
  int64_t bobs = add(bob, "bob's");
  auto before = state();
  const std::pair<const char*, json> cases[] = {
      {"an item missing", rekey({ids[0], ids[1]})},
      {"an item unknown", rekey({ids[0], ids[1], ids[2], ids[2] + 1000})},
      {"an item twice", rekey({ids[0], ids[1], ids[1]})},
      {"another user's item", rekey({ids[0], ids[1], bobs})},
      {"an old verifier", rekey({ids[0], ids[1], ids[2]}, kVerifier2)},
  };
  // All five bodies are refused with 409 and a message. The single comparison after the loop shows
  // that none of them changed the config or any item.
  for (const auto& [what, body] : cases) {
    auto r = call(ada, "POST", "/vault/rekey", body);
    EXPECT_EQ(r.status, 409) << what;
    EXPECT_FALSE(r.message().empty()) << what;
  }
  EXPECT_EQ(state(), before);
  // Bob's item is still sealed as he wrote it, so naming it in Ada's re-key did not touch it.
  EXPECT_EQ(items(bob)[0]["secret_encrypted"], kSealed);
}

TEST_F(HttpVaultRekey, AFailureBetweenItemsLeavesEverythingAsItWas) {
  const std::string& url = s.database_url();
  if (url.rfind("sqlite:", 0) != 0) GTEST_SKIP() << "the fault is planted through SQLite";
  auto before = state();
  // The second item's update fails after the first one's went through.
  sqlite3* db = nullptr;
  // substr(7) drops the "sqlite:" prefix, leaving the database path that the test opens beside the
  // server.
  ASSERT_EQ(sqlite3_open(url.substr(7).c_str(), &db), SQLITE_OK);
  // The trigger aborts any update of the row for ids[1]. rekey(ids) sends ids[0] first, so its
  // update has already run when the fault hits.
  std::string sql = "CREATE TRIGGER fail_second BEFORE UPDATE ON vault_items WHEN OLD.id = " +
                    std::to_string(ids[1]) + " BEGIN SELECT RAISE(ABORT, 'planted'); END;";
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  // The server fails with a 5xx, and the unchanged state shows that the first item's update and
  // the config change were rolled back with it.
  EXPECT_GE(call(ada, "POST", "/vault/rekey", rekey(ids)).status, 500);
  EXPECT_EQ(state(), before);
}

TEST_F(HttpVaultRekey, AFullVaultAlwaysFitsOneRekeyWhileAnotherPersonKeepsWriting) {
  auto bob = s.new_user("bob@example.com");
  set_up(bob);
  // Every item as large as one request may carry, and as many as the vault takes.
  const std::string big = sealed_of(15985);
  const json fields = {{"username", big},
                       {"url_encrypted", big},
                       {"secret_encrypted", big},
                       {"note_encrypted", big}};
  json item = fields;
  item["type"] = "SITE";
  item["title"] = "full";
  // Fills Ada's vault to exactly kMaxVaultItems, adding to the three items from SetUp.
  while (ids.size() < static_cast<size_t>(kMaxVaultItems)) {
    auto r = call(ada, "POST", "/vault/items", item);
    ASSERT_EQ(r.status, 201) << r.body;
    ids.push_back(r.json["id"]);
  }
  auto over = call(ada, "POST", "/vault/items", item);
  EXPECT_EQ(over.status, 409);
  // The refusal message must name the cap, so the user learns the limit.
  EXPECT_NE(over.message().find(std::to_string(kMaxVaultItems)), std::string::npos);
  EXPECT_EQ(items(ada).size(), static_cast<size_t>(kMaxVaultItems));
  EXPECT_GT(add(bob, "bob's own"), 0) << "the cap is per person";

  // rekey({}) supplies the new salt, verifier and current verifier with an empty item list. Every
  // item is then appended with the full-size fields, making the largest re-key one full vault can
  // need.
  json body = rekey({});
  for (auto id : ids) {
    json one = fields;
    one["id"] = id;
    body["items"].push_back(one);
  }
  // The re-key is read before its transaction: Bob's writes meanwhile never find the database
  // held.
  std::atomic<bool> done{false};
  std::vector<int> bobs;
  // Bob posts tasks until the re-key returns or 2000 requests are sent. The done flag is atomic
  // because two threads use it. bobs is read only after join, so no lock is needed.
  std::thread writer([&] {
    for (int i = 0; i < 2000 && !done; ++i)
      bobs.push_back(call(bob, "POST", "/tasks", {{"title", "b"}}).status);
  });
  auto r = call(ada, "POST", "/vault/rekey", body);
  done = true;
  writer.join();
  EXPECT_EQ(r.status, 200) << r.body.substr(0, 200);
  EXPECT_EQ(state()["info"]["salt"], kSalt2);
  // Every one of Bob's writes during the re-key must succeed with 201.
  for (int status : bobs) EXPECT_EQ(status, 201);
}

}  // namespace
}  // namespace quorvia::server::testing
