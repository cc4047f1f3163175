// A downloaded file brought back: export on one store, import on the other, export again.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "common/uuid.hpp"
#include "domain/import.hpp"
#include "domain/tasks.hpp"
#include "domain/vault.hpp"
#include "test_server.hpp"

namespace quorvia::server::testing {
namespace {

using nlohmann::json;

const std::string kSalt = "AAECAwQFBgcICQoLDA0ODw==";
const std::string kOtherSalt = "DwAAAAAAAAAAAAAAAAAAAA==";
const std::string kSealed = "AAECAwQFBgcICQoL.AAECAwQFBgcICQoLDA0ODw==";

struct Account {
  TestServer& s;
  std::string token;
  HttpResult call(const std::string& method, const std::string& path, const json& body = nullptr,
                  Headers extra = {}) {
    return s.call(method, "/api" + path, token, body, std::move(extra));
  }
  json post(const std::string& path, const json& body = json::object()) {
    auto r = call("POST", path, body);
    EXPECT_TRUE(r.status == 200 || r.status == 201) << path << " " << r.status << " " << r.body;
    return r.json;
  }
  json exported() {
    auto r = call("GET", "/export");
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json;
  }
  HttpResult import(const json& file, Headers extra = {}) {
    return call("POST", "/import", file, std::move(extra));
  }
};

// n characters of two bytes each: the bound counts characters.
std::string persian_title(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += "\xdb\x8c";
  return out;
}

std::string task_path(const json& task, const std::string& rest = "") {
  return "/tasks/" + std::to_string(task["id"].get<int64_t>()) + rest;
}

// A board with one of everything a restore must bring back, some of it in Persian.
void fill(TestServer& s, Account& a, const std::string& who) {
  auto home = a.post("/categories", {{"name", who + " Home"}, {"icon", "Home"}});
  a.post("/categories", {{"name", "خرید"}, {"icon", "ShoppingCart"}});

  auto bread = a.post("/tasks", {{"title", who + " خرید نان"},
                                 {"day", "2026-12-16"},
                                 {"is_important", true},
                                 {"type", "SHOPPING"},
                                 {"category_id", home["id"]}});
  EXPECT_EQ(a.call("PATCH", task_path(bread), {{"note", "نان سنگک\nو شیر"}}).status, 200);
  EXPECT_EQ(a.call("PATCH", task_path(bread), {{"estimate_min", 25}}).status, 200);
  EXPECT_EQ(a.call("PATCH", task_path(bread), {{"cue", "وقتی از کار برگشتم"}}).status, 200);
  // Steps in an order with gaps: the first one deleted, one added after the others.
  auto first = a.post(task_path(bread, "/steps"), {{"title", "کیف"}});
  auto wallet = a.post(task_path(bread, "/steps"), {{"title", "wallet"}});
  a.post(task_path(bread, "/steps"), {{"title", "shoes"}});
  EXPECT_EQ(a.call("DELETE", task_path(bread, "/steps/" + first["id"].dump())).status, 200);
  EXPECT_EQ(
      a.call("PATCH", task_path(bread, "/steps/" + wallet["id"].dump()), {{"done", true}}).status,
      200);
  a.post(task_path(bread, "/steps"), {{"title", "کیف"}});
  EXPECT_EQ(
      a.call("POST", task_path(bread, "/reminder"), {{"remind_at", "2026-12-20T08:30:00Z"}}).status,
      200);

  // Worked on twice, then done.
  auto report = a.post("/tasks", {{"title", who + " report"}, {"day", "2026-12-14"}});
  a.post(task_path(report, "/start"));
  s.set_now(s.now() + std::chrono::minutes(25));
  a.post(task_path(report, "/stop"));
  a.post(task_path(report, "/start"));
  s.set_now(s.now() + std::chrono::minutes(10));
  a.post(task_path(report, "/complete"));

  // A reminder that has gone out must not fire again after a restore.
  auto call = a.post("/tasks", {{"title", who + " call dentist"}, {"day", "2026-12-14"}});
  EXPECT_EQ(
      a.call("POST", task_path(call, "/reminder"), {{"remind_at", "2026-12-14T13:00:00Z"}}).status,
      200);
  s.set_now(s.now() + std::chrono::hours(2));
  s.store().transact(Store::Mode::write, [&](Tx& tx) {
    EXPECT_EQ(tx.claim_due_reminders(s.now() - std::chrono::hours(24), s.now(), 10).size(), 1u);
    return true;
  });

  a.post("/tasks", {{"title", who + " someday"}});
  a.post("/tasks", {{"title", who + " یک روز"}});
  EXPECT_EQ(
      a.call("POST", "/vault/setup", {{"salt", kSalt}, {"verifier_encrypted", kSealed}}).status,
      201);
  a.post("/vault/items", {{"type", "SITE"}, {"title", "ایمیل"}, {"secret_encrypted", kSealed}});
  a.post("/vault/items", {{"type", "BANK"},
                          {"title", who + " bank"},
                          {"username", kSealed},
                          {"secret_encrypted", kSealed},
                          {"note_encrypted", kSealed}});
}

// The export without what differs between accounts by design: ids, the export's own time and
// the profile. Category references become names.
json comparable(json e) {
  std::map<int64_t, std::string> names;
  for (auto& c : e["categories"]) {
    names[c["id"].get<int64_t>()] = c["name"];
    c.erase("id");
  }
  for (auto& t : e["tasks"]) {
    t.erase("id");
    if (!t["category_id"].is_null()) t["category_id"] = names.at(t["category_id"].get<int64_t>());
    if (t["category"].is_object()) t["category"].erase("id");
    for (auto& st : t["steps"]) st.erase("id");
    for (auto& h : t["history"]) h.erase("id");
  }
  if (e["vault"].is_object())
    for (auto& item : e["vault"]["items"]) item.erase("id");
  e.erase("exported_at");
  e.erase("user");
  return e;
}

// A board filled on SQLite whatever the tests run on.
std::unique_ptr<TestServer> sqlite_server() {
  DatabaseServerOverride sqlite("");
  return std::make_unique<TestServer>();
}

TEST(HttpImport, RoundTripsFromSqliteToTheOtherStore) {
  auto source = sqlite_server();
  TestServer& from = *source;
  Account ada{from, from.new_user("ada@example.com")};
  fill(from, ada, "ada");
  json file = ada.exported();

  // The complete file: tracked time, step order and age, category age, delivery state.
  // Tasks with a day by day and place, then the inbox.
  const json& bread = file["tasks"][2];
  ASSERT_EQ(bread["title"], "ada خرید نان");
  EXPECT_EQ(bread["steps"].size(), 3u);
  EXPECT_EQ(bread["steps"][0]["title"], "wallet");
  EXPECT_EQ(bread["steps"][0]["position"], 1);
  EXPECT_EQ(bread["steps"][0]["done"], true);
  EXPECT_EQ(bread["steps"][2]["title"], "کیف");
  EXPECT_EQ(bread["steps"][2]["position"], 3);
  EXPECT_TRUE(bread["steps"][0]["created_at"].is_string());
  EXPECT_TRUE(bread["reminder"]["sent_at"].is_null());
  EXPECT_TRUE(file["categories"][0]["created_at"].is_string());
  const json& report = file["tasks"][0];
  ASSERT_EQ(report["title"], "ada report");
  ASSERT_EQ(report["work_spans"].size(), 2u);
  EXPECT_EQ(report["work_spans"][0]["ended_at"], "2026-12-14T12:25:00.000Z");
  EXPECT_EQ(file["tasks"][1]["reminder"]["sent_at"], "2026-12-14T14:35:00.000Z");
  EXPECT_EQ(file["format"], "quorvia-export");
  EXPECT_EQ(file["version"], 1);

  // PostgreSQL when the tests have a server, else a second SQLite database.
  TestServer to;
  Account bob{to, to.new_user("bob@example.com")};
  fill(to, bob, "bob");
  const json bob_before = bob.exported();
  Account ada2{to, to.new_user("ada2@example.com")};

  auto r = ada2.import(file, {{"Idempotency-Key", "restore-1"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json, (json{{"tasks", 5}, {"categories", 2}, {"vault_items", 2}}));
  EXPECT_EQ(comparable(ada2.exported()), comparable(file));

  // The reminder that went out stays out; the pending one is still due.
  to.set_now(from.now());
  to.store().transact(Store::Mode::write, [&](Tx& tx) {
    auto due = tx.claim_due_reminders(to.now() - std::chrono::hours(24),
                                      to.now() + std::chrono::hours(200), 10);
    std::set<std::string> titles;
    for (const auto& d : due) titles.insert(d.title);
    // bob's own pending reminder and ada's pending one; neither sent one again.
    EXPECT_EQ(titles, (std::set<std::string>{"bob خرید نان", "ada خرید نان"}));
    return false;
  });

  // A repeat with the key changes nothing and answers the same.
  auto again = ada2.import(file, {{"Idempotency-Key", "restore-1"}});
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.json, r.json);
  EXPECT_EQ(again.header("Idempotent-Replayed"), "true");
  EXPECT_EQ(ada2.exported()["tasks"].size(), 5u);

  // Without a key it is a second import: categories merge by name, the same vault takes items.
  file["categories"][0]["name"] = "ADA HOME";
  auto twice = ada2.import(file);
  ASSERT_EQ(twice.status, 200) << twice.body;
  EXPECT_EQ(twice.json, (json{{"tasks", 5}, {"categories", 0}, {"vault_items", 2}}));
  json after = ada2.exported();
  EXPECT_EQ(after["categories"].size(), 2u);
  EXPECT_EQ(after["tasks"].size(), 10u);
  EXPECT_EQ(after["vault"]["items"].size(), 4u);

  EXPECT_EQ(bob.exported(), bob_before);
}

class HttpImportRefusals : public ::testing::Test {
 protected:
  void SetUp() override {
    fill(s, bob, "bob");
    fill(s, ada, "ada");
    file = ada.exported();
    bob_before = bob.exported();
  }
  void expect_unchanged(Account& a, const json& before) {
    EXPECT_EQ(a.exported(), before);
    EXPECT_EQ(bob.exported(), bob_before);
  }

  TestServer s;
  Account bob{s, s.new_user("bob@example.com")};
  Account ada{s, s.new_user("ada@example.com")};
  Account cy{s, s.new_user("cy@example.com")};
  json file;
  json bob_before;
};

TEST_F(HttpImportRefusals, TooManyCategoriesChangeNothing) {
  for (const char* name : {"one", "two", "three", "four", "ada home"})
    cy.post("/categories", {{"name", name}, {"icon", "Star"}});
  const json before = cy.exported();
  // "ada Home" merges with "ada home"; "خرید" would be the sixth.
  auto r = cy.import(file);
  EXPECT_EQ(r.status, 409) << r.body;
  EXPECT_NE(r.message().find("up to 5 categories"), std::string::npos) << r.message();
  expect_unchanged(cy, before);

  file["categories"].erase(1);
  for (auto& t : file["tasks"])
    if (t["category"].is_object() && t["category"]["name"] == "خرید") t["category_id"] = nullptr;
  auto ok = cy.import(file);
  EXPECT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.json["categories"], 0);
}

TEST_F(HttpImportRefusals, AVaultUnderAnotherPinChangesNothing) {
  ASSERT_EQ(cy.call("POST", "/vault/setup", {{"salt", kOtherSalt}, {"verifier_encrypted", kSealed}})
                .status,
            201);
  cy.post("/tasks", {{"title", "cy's own"}});
  const json before = cy.exported();
  auto r = cy.import(file);
  EXPECT_EQ(r.status, 409) << r.body;
  EXPECT_EQ(r.message(),
            "This file's vault was sealed with another PIN. Import it into an account without a "
            "vault, or change that vault's PIN first.");
  expect_unchanged(cy, before);
}

TEST_F(HttpImportRefusals, MalformedFilesNameTheFieldAndChangeNothing) {
  struct Case {
    std::function<void(json&)> spoil;
    std::string message_has;
  };
  const Case cases[] = {
      {[](json& f) { f.erase("format"); }, "format"},
      {[](json& f) { f["format"] = "other-app"; }, "format"},
      {[](json& f) { f["version"] = 2; }, "version 2"},
      {[](json& f) { f["version"] = "1"; }, "version"},
      {[](json& f) { f["tasks"] = json::object(); }, "tasks must be a list"},
      {[](json& f) { f["tasks"][3].erase("title"); }, "tasks[3].title"},
      {[](json& f) { f["tasks"][3]["title"] = persian_title(kMaxTitleLength + 1); },
       "tasks[3].title"},
      {[](json& f) { f["tasks"][3]["title"] = std::string("\0lead", 5); }, "tasks[3].title"},
      {[](json& f) { f["tasks"][2]["steps"][1]["title"] = "a\x1b"; }, "tasks[2].steps[1].title"},
      {[](json& f) { f["categories"][0]["name"] = std::string("c\0", 2); }, "categories[0].name"},
      {[](json& f) { f["tasks"][2]["steps"][2]["done"] = "yes"; }, "tasks[2].steps[2].done"},
      {[](json& f) { f["tasks"][1]["category_id"] = 999999; }, "tasks[1].category_id"},
      {[](json& f) { f["tasks"][0]["work_spans"][1]["ended_at"] = "soon"; },
       "tasks[0].work_spans[1].ended_at"},
      {[](json& f) { f["tasks"][2]["reminder"]["remind_at"] = nullptr; },
       "tasks[2].reminder.remind_at"},
      {[](json& f) { f["tasks"][0]["day"] = "2026-13-01"; }, "tasks[0].day"},
      // History is read back as the list of actions the service records, so only those come in.
      {[](json& f) { f["tasks"][0]["history"][0]["action"] = "TELEPORTED"; },
       "tasks[0].history[0].action"},
      {[](json& f) { f["categories"][1]["icon"] = "Rocket"; }, "categories[1].icon"},
      {[](json& f) { f["vault"]["salt"] = "short"; }, "vault.salt"},
      {[](json& f) { f["vault"]["items"][0]["secret_encrypted"] = "plain text"; },
       "vault.items[0].secret_encrypted"},
  };
  const json before = cy.exported();
  for (const auto& c : cases) {
    json spoiled = file;
    c.spoil(spoiled);
    auto r = cy.import(spoiled);
    EXPECT_EQ(r.status, 400) << c.message_has << ": " << r.body;
    EXPECT_NE(r.message().find(c.message_has), std::string::npos) << r.message();
  }
  auto not_json =
      s.call("POST", "/api/import", cy.token, nullptr, {{"Content-Type", "application/json"}});
  EXPECT_EQ(not_json.status, 400);
  expect_unchanged(cy, before);

  // A title as long as the board takes comes in whole.
  file["tasks"][3]["title"] = persian_title(kMaxTitleLength);
  auto r = cy.import(file);
  ASSERT_EQ(r.status, 200) << r.body;
  json after = cy.exported();
  EXPECT_TRUE(std::any_of(after["tasks"].begin(), after["tasks"].end(),
                          [&](const json& t) { return t["title"] == file["tasks"][3]["title"]; }));
}

// Sealed text of n characters.
std::string sealed_of(size_t n) {
  std::string iv = "AAECAwQFBgcICQoL.";
  return iv + std::string(n - iv.size(), 'A');
}

TEST_F(HttpImportRefusals, TheVaultsLimitsHoldAndAVaultFilledByFileCanStillChangeItsPin) {
  const json before = cy.exported();
  struct Case {
    std::function<void(json&)> spoil;
    int status;
    std::string message_has;
  };
  const Case cases[] = {
      {[](json& f) {
         while (f["vault"]["items"].size() <= static_cast<size_t>(kMaxVaultItems))
           f["vault"]["items"].push_back(f["vault"]["items"][0]);
       },
       400, "vault.items must hold at most 250"},
      {[](json& f) { f["vault"]["items"][1]["note_encrypted"] = sealed_of(kMaxSealedLength + 1); },
       400, "vault.items[1].note_encrypted is too long for the vault (at most 16384"},
      {[](json& f) { f["vault"]["items"][0]["secret_encrypted"] = sealed_of(1 << 20); }, 400,
       "vault.items[0].secret_encrypted"},
  };
  for (const auto& c : cases) {
    json spoiled = file;
    c.spoil(spoiled);
    auto r = cy.import(spoiled);
    EXPECT_EQ(r.status, c.status) << c.message_has << ": " << r.body.substr(0, 300);
    EXPECT_NE(r.message().find(c.message_has), std::string::npos) << r.message();
  }
  expect_unchanged(cy, before);

  // A vault filled to the cap by a file, every field as long as the vault takes (the longest
  // whole Base64 within the limit)...
  const std::string big = sealed_of(kMaxSealedLength - 3);
  json full = file;
  full["tasks"] = json::array();
  full["categories"] = json::array();
  full["vault"]["items"] = json::array();
  for (int i = 0; i < kMaxVaultItems; ++i)
    full["vault"]["items"].push_back({{"type", "SITE"},
                                      {"title", "item " + std::to_string(i)},
                                      {"username", big},
                                      {"url_encrypted", big},
                                      {"secret_encrypted", big},
                                      {"note_encrypted", big}});
  auto r = cy.import(full);
  ASSERT_EQ(r.status, 200) << r.body.substr(0, 300);
  // ...takes no more, by file or by hand...
  full["vault"]["items"] = json::array({full["vault"]["items"][0]});
  r = cy.import(full);
  EXPECT_EQ(r.status, 409) << r.body.substr(0, 300);
  EXPECT_NE(r.message().find("at most 250 items"), std::string::npos) << r.message();
  auto items = cy.call("GET", "/vault/items").json;
  ASSERT_EQ(items.size(), static_cast<size_t>(kMaxVaultItems));

  // ...and its PIN can always be changed: every item re-sealed in one request.
  json rekey = {{"salt", kOtherSalt},
                {"verifier_encrypted", kSealed},
                {"current_verifier_encrypted", file["vault"]["verifier_encrypted"]},
                {"items", json::array()}};
  for (const auto& item : items)
    rekey["items"].push_back({{"id", item["id"]},
                              {"username", big},
                              {"url_encrypted", big},
                              {"secret_encrypted", big},
                              {"note_encrypted", big}});
  r = cy.call("POST", "/vault/rekey", rekey);
  EXPECT_EQ(r.status, 200) << r.body.substr(0, 300);
  EXPECT_EQ(cy.call("GET", "/vault/unlock-info").json["salt"], kOtherSalt);
  EXPECT_EQ(bob.exported(), bob_before);
}

TEST_F(HttpImportRefusals, AFileOlderThanTheCompleteExportStillImports) {
  // Files written before spans, step times and delivery state were exported.
  for (auto& c : file["categories"]) c.erase("created_at");
  for (auto& t : file["tasks"]) {
    t.erase("work_spans");
    for (auto& st : t["steps"]) {
      st.erase("created_at");
      st.erase("position");
    }
    if (t["reminder"].is_object()) t["reminder"].erase("sent_at");
  }
  auto r = cy.import(file);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json["tasks"], 5);
  json e = cy.exported();
  EXPECT_EQ(e["tasks"][2]["steps"][2]["title"], "کیف");
}

// A task keeps its uid from the file where that uid is a UUID its new owner does not hold yet;
// otherwise it comes in with a new one, never refused, never merged into another task.
TEST_F(HttpImportRefusals, UidsAreKeptWhereTheyNameNothingOfTheImporters) {
  auto& tasks = file["tasks"];
  tasks[0].erase("uid");  // a file from before uids
  tasks[1]["uid"] = "not a uuid";
  std::string kept = tasks[3]["uid"];
  for (char& c : kept) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  tasks[2]["uid"] = kept;  // the same UUID twice in one file, once in capitals
  auto r = cy.import(file);
  ASSERT_EQ(r.status, 200) << r.body;
  json e = cy.exported();
  ASSERT_EQ(e["tasks"].size(), 5u);
  std::set<std::string> uids;
  for (const auto& t : e["tasks"]) {
    uids.insert(t["uid"].get<std::string>());
    EXPECT_EQ(canonical_uuid(t["uid"].get<std::string>()), t["uid"]);
  }
  EXPECT_EQ(uids.size(), 5u);
  EXPECT_EQ(e["tasks"][2]["uid"], tasks[3]["uid"]);  // the first of the two got it
  EXPECT_NE(e["tasks"][3]["uid"], tasks[3]["uid"]);
  EXPECT_EQ(e["tasks"][4]["uid"], tasks[4]["uid"]);

  // Bringing one's own file back adds every task again, each under a new uid; the originals
  // keep theirs.
  const json before = ada.exported();
  ASSERT_EQ(ada.import(before).status, 200);
  json after = ada.exported();
  ASSERT_EQ(after["tasks"].size(), 10u);
  uids.clear();
  for (const auto& t : after["tasks"]) uids.insert(t["uid"].get<std::string>());
  EXPECT_EQ(uids.size(), 10u);
  for (const auto& t : before["tasks"]) EXPECT_TRUE(uids.count(t["uid"].get<std::string>()));
  EXPECT_EQ(bob.exported(), bob_before);
}

TEST_F(HttpImportRefusals, TakesLargeFilesOnlyFromASignedInCaller) {
  // A board of a few thousand tasks is far above the ordinary request limit.
  json big = file;
  big["vault"] = nullptr;
  json task = file["tasks"][3];
  for (int i = 0; i < 3000; ++i) {
    task["title"] = "task " + std::to_string(i) + std::string(100, 'x');
    big["tasks"].push_back(task);
  }
  ASSERT_GT(big.dump().size(), 300'000u);
  auto anonymous = s.call("POST", "/api/import", "", big);
  EXPECT_TRUE(anonymous.status == 401 || anonymous.status == 413) << anonymous.status;
  auto r = cy.import(big);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json["tasks"], 3005);
}

TEST_F(HttpImportRefusals, AnImportIsCappedAndTheRefusalNamesTheCap) {
  const json before = cy.exported();
  const json minimal = {{"title", "t"}, {"status", "INBOX"}};
  struct Case {
    size_t tasks;
    json each;
    std::string message_has;
  };
  json stepped = minimal;
  stepped["steps"] = json::array();
  for (size_t i = 0; i < kMaxSteps; ++i) stepped["steps"].push_back({{"title", "s"}});
  const Case cases[] = {
      {kMaxImportTasks + 1, minimal, "tasks must hold at most 30000 entries"},
      {kMaxImportSteps / kMaxSteps + 1, stepped, "tasks must hold at most 100000 steps in all"},
  };
  for (const auto& c : cases) {
    json big = file;
    big["tasks"] = json::array();
    for (size_t i = 0; i < c.tasks; ++i) big["tasks"].push_back(c.each);
    auto r = cy.import(big);
    EXPECT_EQ(r.status, 400) << r.body.substr(0, 300);
    EXPECT_NE(r.message().find(c.message_has), std::string::npos) << r.message();
  }
  expect_unchanged(cy, before);
}

TEST_F(HttpImportRefusals, AnotherPersonWritesWhileALargeFileIsReadAndTheBoardMovesOnce) {
  // 2,000 tasks with long notes and a few steps, about 18 MB: most of the time goes to reading
  // the file, which holds no one's writes; the inserts are few.
  json big = file;
  big["categories"] = json::array();
  big.erase("vault");
  big["tasks"] = json::array();
  const std::string note(9000, 'n');
  for (int i = 0; i < 2000; ++i) {
    json t = {{"title", "imported " + std::to_string(i)},
              {"status", "INBOX"},
              {"note", note},
              {"steps", json::array()}};
    for (int k = 0; k < 5; ++k) t["steps"].push_back({{"title", "step " + std::to_string(k)}});
    big["tasks"].push_back(std::move(t));
  }
  auto version = [&](const std::string& email) {
    return s.store().read([&](Tx& tx) {
      auto u = tx.find_user_by_email(email);
      return tx.find_user(u->user.id)->board_version;
    });
  };
  const int64_t cys = version("cy@example.com");
  std::atomic<bool> done{false};
  std::vector<int> bobs;
  std::thread writer([&] {
    for (int i = 0; i < 2000 && !done; ++i)
      bobs.push_back(bob.call("POST", "/tasks", {{"title", "b"}}).status);
  });
  auto r = cy.import(big);
  done = true;
  writer.join();
  ASSERT_EQ(r.status, 200) << r.body.substr(0, 300);
  EXPECT_EQ(r.json["tasks"], 2000);
  EXPECT_FALSE(bobs.empty());
  for (int status : bobs) EXPECT_EQ(status, 201);
  // One change of the board for the whole file, however many rows it brought.
  if (s.database_url().rfind("postgres", 0) == 0) {
    EXPECT_EQ(version("cy@example.com"), cys + 1);
  } else {
    EXPECT_GT(version("cy@example.com"), cys);
  }
}

}  // namespace
}  // namespace quorvia::server::testing
