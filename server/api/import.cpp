// POST /import: a file from GET /export added to the caller's account. The file is read whole
// into typed values first, so a malformed one is refused (400, naming the field's path) before
// anything is written.
#include "domain/import.hpp"

#include <set>
#include <span>
#include <tuple>

#include "api/context.hpp"
#include "api/json.hpp"
#include "common/text.hpp"
#include "common/uuid.hpp"
#include "domain/categories.hpp"
#include "domain/routine_rule.hpp"
#include "domain/tasks.hpp"
#include "domain/vault.hpp"

namespace quorvia::server {

namespace {

// The highest file version read_file accepts. A "version" above it is refused before any section
// is read; any whole number from 1 up to it is read the same way.
constexpr int kImportVersion = 1;

// Thrown by Field::fail and caught only in read_file, which turns the message into an invalid
// result. A reader deep inside nested lists can stop the whole parse without passing errors back
// by hand.
struct BadField {
  std::string message;
};

// One value of the file with its path ("tasks[3].steps[0].title"), read with messages that name
// that path.
class Field {
 public:
  // Keeps a reference to the json value, not a copy. The document given to read_file must outlive
  // every Field made from it, including those returned by operator[] and list.
  Field(const json& v, std::string path) : v_(v), path_(std::move(path)) {}

  // A missing key gives the static null, so every optional reader treats a left-out field the same
  // as an explicit null. Paths build up as fields are read: "" with "tasks" gives "tasks", and
  // "tasks[3]" with "steps" gives "tasks[3].steps".
  Field operator[](const char* key) const {
    static const json absent;
    // Indexing a null field fails too, since null is not an object. This is why readers test
    // null() before reading "reminder" or "vault".
    if (!v_.is_object()) fail("must be an object.");
    auto it = v_.find(key);
    return {it == v_.end() ? absent : *it, path_.empty() ? key : path_ + "." + key};
  }
  bool null() const { return v_.is_null(); }

  // The size is checked before any child is made. Each child's path gets its index, such as
  // "tasks[2]".
  std::vector<Field> list(size_t max = SIZE_MAX) const {
    if (!v_.is_array()) fail("must be a list.");
    if (v_.size() > max) fail("must hold at most " + std::to_string(max) + " entries.");
    std::vector<Field> out;
    for (size_t i = 0; i < v_.size(); ++i)
      out.emplace_back(v_[i], path_ + "[" + std::to_string(i) + "]");
    return out;
  }
  // A list that older files may not have.
  std::vector<Field> optional_list(size_t max = SIZE_MAX) const {
    // Only missing or null gives the empty list. Any other value that is not a list still fails in
    // list.
    return null() ? std::vector<Field>{} : list(max);
  }

  // Returns a reference into the json tree, valid as long as the document is.
  const std::string& text() const {
    if (!v_.is_string()) fail("must be text.");
    return v_.get_ref<const std::string&>();
  }
  std::optional<std::string> optional_text(size_t max) const {
    if (null()) return std::nullopt;
    // The untrimmed text is counted in UTF-8 characters, not bytes.
    if (utf8_length(text()) > max) fail("must be at most " + std::to_string(max) + " characters.");
    return text();
  }
  std::optional<std::string> optional_trimmed(size_t max) const {
    if (null()) return std::nullopt;
    // The text is trimmed before it is counted, so surrounding spaces do not count against max,
    // and the trimmed form is the one returned.
    std::string t = trim(text());
    if (utf8_length(t) > max) fail("must be at most " + std::to_string(max) + " characters.");
    return t;
  }
  // Trimmed, 1..max characters.
  std::string title(size_t max) const {
    // Text of only spaces trims to empty and is refused. For example, "  Buy milk " becomes "Buy
    // milk", which is 8 characters.
    std::string t = trim(text());
    size_t n = utf8_length(t);
    if (n == 0 || n > max) fail("must be 1 to " + std::to_string(max) + " characters.");
    return t;
  }
  std::string one_of(std::initializer_list<const char*> values) const {
    return one_of(std::span<const char* const>(values.begin(), values.size()));
  }
  std::string one_of(std::span<const char* const> values) const {
    std::string all;
    for (const char* v : values) {
      // A non-string value never matches, but the loop still runs to the end so the message can
      // list every choice. With {"SITE", "BANK"}, any other value fails with "must be one of SITE,
      // BANK."
      if (v_.is_string() && v_ == v) return v;
      all += std::string(all.empty() ? "" : ", ") + v;
    }
    fail("must be one of " + all + ".");
  }
  int64_t integer(int64_t min, int64_t max) const {
    // The unsigned test runs first, so a number above INT64_MAX is refused instead of being read
    // as int64_t. Floats fail is_number_integer. For example, integer(1, 1440) given 0 fails with
    // "must be a whole number from 1 to 1440."
    if (!v_.is_number_integer() || (v_.is_number_unsigned() && v_.get<uint64_t>() > INT64_MAX) ||
        v_.get<int64_t>() < min || v_.get<int64_t>() > max)
      fail("must be a whole number from " + std::to_string(min) + " to " + std::to_string(max) +
           ".");
    return v_.get<int64_t>();
  }
  int64_t integer_or(int64_t fallback, int64_t min, int64_t max) const {
    // The fallback is returned without a range check; only a present value is checked.
    return null() ? fallback : integer(min, max);
  }
  bool boolean_or(bool fallback) const {
    if (null()) return fallback;
    if (!v_.is_boolean()) fail("must be true or false.");
    return v_.get<bool>();
  }
  TimePoint time() const {
    // A non-string value and a string that parse_iso8601 rejects get the same message.
    auto t = v_.is_string() ? parse_iso8601(v_.get_ref<const std::string&>()) : std::nullopt;
    if (!t) fail("must be a time like 2026-12-14T09:05:00Z.");
    return *t;
  }
  // The canonical form of a UUID, or nothing when the value is none.
  std::optional<std::string> uuid() const {
    // This never fails. A non-string value gives nullopt, and a string gives whatever
    // canonical_uuid returns, so the caller decides what a bad value means.
    return v_.is_string() ? canonical_uuid(v_.get_ref<const std::string&>()) : std::nullopt;
  }
  std::optional<TimePoint> optional_time() const {
    return null() ? std::nullopt : std::optional(time());
  }
  TimePoint time_or(TimePoint fallback) const { return null() ? fallback : time(); }
  std::optional<DayNumber> optional_day() const {
    if (null()) return std::nullopt;
    // The length must be exactly 10 before parse_day_key is tried. Null gives nullopt here, so
    // callers that need a day must refuse nullopt themselves.
    auto d = v_.is_string() && text().size() == 10 ? parse_day_key(text()) : std::nullopt;
    if (!d) fail("must be a date like 2026-12-14, or null.");
    return d;
  }
  std::string sealed() const {
    if (!v_.is_string() || !is_sealed_string(text())) fail("must be a sealed value.");
    return text();
  }
  // A vault item's field: as long as POST /vault/items takes, so the vault fits one re-key.
  std::string item_sealed() const {
    // The length is measured in bytes of sealed text, not in characters.
    std::string v = sealed();
    if (v.size() > kMaxSealedLength)
      fail("is too long for the vault (at most " + std::to_string(kMaxSealedLength) +
           " characters sealed).");
    return v;
  }
  // Missing, null and "" mean empty, as the vault's own requests read them.
  std::optional<std::string> optional_item_sealed() const {
    // An empty string is turned into nullopt before item_sealed runs, so it never reaches
    // is_sealed_string.
    if (null() || (v_.is_string() && text().empty())) return std::nullopt;
    return item_sealed();
  }

  [[noreturn]] void fail(const std::string& what) const {
    // The message is the field's path followed by the complaint, for example
    // "tasks[0].steps[1].title must be 1 to 200 characters." At the root, the path is "The file".
    throw BadField{(path_.empty() ? "The file" : path_) + " " + what};
  }

 private:
  // A reference into the document: see the constructor.
  const json& v_;
  std::string path_;
};

ImportCategory read_category(const Field& f) {
  ImportCategory c;
  // Ids must be at least 1. read_file checks that they are unique across the file, and it also
  // sets created_at after this returns.
  c.id = f["id"].integer(1, INT64_MAX);
  c.name = f["name"].title(50);
  const std::string& icon = f["icon"].text();
  // The icon is indexed again, so the message names the "icon" path.
  if (!is_category_icon(icon)) f["icon"].fail("must be one of the category icons.");
  c.icon = icon;
  return c;
}

ImportRoutine read_routine(const Field& f, const json& v, TimePoint now) {
  ImportRoutine out;
  // f["id"] is read first, and it refuses anything that is not an object. That means v.value below
  // is only reached on an object. v must be the same element that f wraps, because parse_rule
  // reads raw json.
  out.id = f["id"].integer(1, INT64_MAX);
  auto rule = parse_rule(v.value("rule", json()));
  if (!rule) f["rule"].fail("is not a rule this service reads: " + rule.error().message);
  out.rule = *rule;
  out.created_at = f["created_at"].time_or(now);
  out.ended_at = f["ended_at"].optional_time();
  for (const Field& day : f["skipped"].optional_list()) {
    auto d = day.optional_day();
    // optional_day lets null through as nullopt, so a null entry in the list is refused here with
    // a message that does not offer null.
    if (!d) day.fail("must be a date like 2026-12-14.");
    out.skipped.push_back(*d);
  }
  return out;
}

// category_ids and routine_ids must already hold every id of the file's categories and routines.
// read_file fills both before it reads any task.
ImportTask read_task(const Field& f, const std::set<Id>& category_ids,
                     const std::set<Id>& routine_ids, TimePoint now) {
  ImportTask out;
  Task& t = out.task;
  // A uid that is no UUID is not refused: the task gets a new one, as it does in a file from
  // before uids.
  if (auto uid = f["uid"].uuid()) t.uid = *uid;
  t.title = f["title"].title(kMaxTitleLength);
  // The note is kept untrimmed, up to 10000 characters.
  t.note = f["note"].optional_text(10000);
  // Files from before start cues have none; it is trimmed, then counted, and an empty one means
  // none, as the task's request reads it.
  if (auto cue = f["cue"].optional_trimmed(kMaxCueLength); cue && !cue->empty()) t.cue = *cue;
  t.day = f["day"].optional_day();
  t.is_important = f["is_important"].boolean_or(false);
  // A missing or null type becomes "TASK".
  t.type = f["type"].null() ? "TASK" : f["type"].one_of(kTaskTypes);
  if (!f["category_id"].null()) {
    t.category_id = f["category_id"].integer(1, INT64_MAX);
    if (category_ids.count(*t.category_id) == 0)
      f["category_id"].fail("must be the id of one of the file's categories, or null.");
  }
  if (!f["routine_id"].null()) {
    t.routine_id = f["routine_id"].integer(1, INT64_MAX);
    if (routine_ids.count(*t.routine_id) == 0)
      f["routine_id"].fail("must be the id of one of the file's routines, or null.");
    // routine_due is only read when a routine is set, so it is ignored on a task without one. When
    // left out, it copies the task's day.
    t.routine_due = f["routine_due"].null() ? t.day : f["routine_due"].optional_day();
  }
  if (!f["estimate_min"].null()) t.estimate_min = f["estimate_min"].integer(1, 1440);
  t.status = f["status"].one_of(kTaskStatuses);
  // The position defaults to 0 and must fit in an int32.
  t.position = f["position"].integer_or(0, INT32_MIN, INT32_MAX);
  // The range 0..INT32_MAX makes the cast to int lossless.
  t.migrated_count = static_cast<int>(f["migrated_count"].integer_or(0, 0, INT32_MAX));
  // Files from before the count existed: every push still waits for a rescue.
  t.pushes_since_rescue =
      static_cast<int>(f["pushes_since_rescue"].integer_or(t.migrated_count, 0, t.migrated_count));
  t.started_at = f["started_at"].optional_time();
  t.start_count = static_cast<int>(f["start_count"].integer_or(0, 0, INT32_MAX));
  t.completed_at = f["completed_at"].optional_time();
  t.created_at = f["created_at"].time_or(now);

  // At most kMaxSteps per task. read_file separately caps the total across all tasks.
  auto steps = f["steps"].optional_list(kMaxSteps);
  for (size_t i = 0; i < steps.size(); ++i) {
    const Field& s = steps[i];
    TaskStep step;
    step.title = s["title"].title(200);
    step.done = s["done"].boolean_or(false);
    // A step with no position takes its index, so the third step gets 2 and file order is kept.
    step.position = s["position"].integer_or(static_cast<int64_t>(i), INT32_MIN, INT32_MAX);
    // This falls back to the task's created_at, which is why that time is read before the steps.
    step.created_at = s["created_at"].time_or(t.created_at);
    out.steps.push_back(std::move(step));
  }
  // Null is tested before indexing, since indexing a null field would fail as "must be an object".
  if (Field r = f["reminder"]; !r.null()) {
    out.reminder = TaskReminder{r["remind_at"].time(),
                                r["repeat"].null() ? "NONE" : r["repeat"].one_of({"NONE"})};
    out.reminder_sent_at = r["sent_at"].optional_time();
  }
  for (const Field& h : f["history"].optional_list()) {
    HistoryEntry e;
    // Only what the service itself records: the history is read back as that list.
    e.action = h["action"].one_of(kHistoryActions);
    e.details = h["details"].optional_text(10000);
    // Each history entry needs its own time; there is no fallback.
    e.created_at = h["created_at"].time();
    out.history.push_back(std::move(e));
  }
  for (const Field& w : f["work_spans"].optional_list()) {
    WorkSpan span{w["started_at"].time(), w["ended_at"].time()};
    // Equal start and end times pass, so a span of zero length is accepted.
    if (span.ended_at < span.started_at) w["ended_at"].fail("must not be before started_at.");
    if (span.ended_at - span.started_at > kMaxWorkSpan)
      w["ended_at"].fail("must be at most 24 hours after started_at.");
    out.work_spans.push_back(span);
  }
  return out;
}

ImportVault read_vault(const Field& f) {
  ImportVault out;
  const std::string& salt = f["salt"].text();
  // The salt must pass is_vault_salt, and a verifier sealed value is required as well.
  if (!is_vault_salt(salt)) f["salt"].fail("must be 16 bytes in Base64 (24 characters).");
  out.config = VaultConfig{salt, f["verifier_encrypted"].sealed()};
  for (const Field& i : f["items"].optional_list(kMaxVaultItems)) {
    VaultItem item;
    item.type = i["type"].one_of({"SITE", "BANK"});
    item.title = i["title"].title(200);
    item.sealed.username = i["username"].optional_item_sealed();
    item.sealed.url_encrypted = i["url_encrypted"].optional_item_sealed();
    // The secret is required, unlike the username, url and note.
    item.sealed.secret_encrypted = i["secret_encrypted"].item_sealed();
    item.sealed.note_encrypted = i["note_encrypted"].optional_item_sealed();
    out.items.push_back(std::move(item));
  }
  return out;
}

// Categories and routines are read before tasks so that the id sets read_task checks against are
// complete. Every refusal, whether from the explicit checks or from a thrown BadField, comes back
// as an invalid result.
Result<ImportFile> read_file(const json& body, TimePoint now) {
  try {
    Field root(body, "");
    // The format is checked before the version, so a file that is not an export gets the format
    // message.
    if (body.value("format", json()) != "quorvia-export")
      return invalid("format must be \"quorvia-export\": this isn't a Quorvia export file.");
    int64_t version = root["version"].integer(1, INT64_MAX);
    if (version > kImportVersion)
      return invalid("version " + std::to_string(version) +
                     " is newer than this service reads (up to " + std::to_string(kImportVersion) +
                     ").");
    ImportFile file;
    std::set<Id> category_ids;
    for (const Field& c : root["categories"].optional_list()) {
      file.categories.push_back(read_category(c));
      // insert reports false for a repeated id. For example, two categories with id 5 make
      // "categories[1].id is used by another category of the file."
      if (!category_ids.insert(file.categories.back().id).second)
        c["id"].fail("is used by another category of the file.");
      file.categories.back().created_at = c["created_at"].time_or(now);
    }
    std::set<Id> routine_ids;
    // The list is copied as raw json for parse_rule. Its indexes line up with listed, which wraps
    // the same elements in body.
    const json routines = body.value("routines", json());
    auto listed = root["routines"].optional_list();
    for (size_t i = 0; i < listed.size(); ++i) {
      file.routines.push_back(read_routine(listed[i], routines[i], now));
      if (!routine_ids.insert(file.routines.back().id).second)
        listed[i]["id"].fail("is used by another routine of the file.");
    }
    // Running totals across all tasks, checked after each task. The read stops at the first task
    // that takes a total past its cap, rather than after the whole file.
    size_t steps = 0, history = 0, spans = 0;
    for (const Field& t : root["tasks"].optional_list(kMaxImportTasks)) {
      file.tasks.push_back(read_task(t, category_ids, routine_ids, now));
      steps += file.tasks.back().steps.size();
      history += file.tasks.back().history.size();
      spans += file.tasks.back().work_spans.size();
      for (auto [count, cap, what] : {std::tuple{steps, kMaxImportSteps, "steps"},
                                      std::tuple{history, kMaxImportHistory, "history entries"},
                                      std::tuple{spans, kMaxImportSpans, "work spans"}})
        if (count > cap)
          root["tasks"].fail("must hold at most " + std::to_string(cap) + " " + what +
                             " in all: import the file in parts.");
    }
    // The vault section is optional; null or missing leaves file.vault unset.
    if (Field v = root["vault"]; !v.null()) file.vault = read_vault(v);
    return file;
  } catch (const BadField& bad) {
    return invalid(bad.message);
  }
}

}  // namespace

// The handler first identifies the caller, then takes the per-person import turn, then reads the
// body into an ImportFile outside any transaction, and only then opens the write.
void add_import_routes(Router& r, Api& api) {
  r.add("POST", "/import", [&api](Request& req) {
    // The file (up to 64 MiB of JSON) is read and checked before the write transaction, so the
    // database's writer is held only for the inserts; and one import per person at a time.
    auto who = api.caller_id(req);
    // A refused caller gets the Response that caller_id produced, unchanged.
    if (auto* refused = std::get_if<Response>(&who)) return *refused;
    // turn stays alive until the handler returns, covering both the read and the write.
    auto turn = api.take_turn("import", std::get<Id>(who));
    if (!turn)
      return error_response(conflict("An import is already under way. Wait for it to end."));
    // Invoked at once, so a bad body and a bad file share one error path.
    auto file = [&]() -> Result<ImportFile> {
      auto body = json_body(req);
      if (!body) return body.error();
      // Missing created_at values take this time. import_data is given its own api.now() later.
      return read_file(body.value(), api.now());
    }();
    if (!file) return error_response(file.error());
    return api.write(req, [&](Tx& tx, const Caller& caller) {
      // The answer counts only tasks, categories and vault items.
      return respond(import_data(tx, caller, file.value(), api.now()), [](const ImportCounts& c) {
        return json{
            {"tasks", c.tasks}, {"categories", c.categories}, {"vault_items", c.vault_items}};
      });
    });
  });
}

}  // namespace quorvia::server
