#include "domain/import.hpp"

#include <map>

#include "domain/categories.hpp"
#include "domain/tasks.hpp"
#include "domain/vault.hpp"

namespace quorvia::server {

namespace {

// Category names match regardless of letter case (ASCII; other scripts have no case here).
std::string name_key(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

Result<ImportCounts> import_data(Tx& tx, const Caller& caller, const ImportFile& file,
                                 TimePoint now) {
  const Id user = caller.user.id;
  ImportCounts counts;

  // Categories: merged by name; the limit is checked against the merged list.
  std::map<std::string, Id> by_name;
  for (const auto& c : tx.list_categories(user)) by_name.emplace(name_key(c.name), c.id);
  std::vector<const ImportCategory*> added;
  std::map<std::string, const ImportCategory*> new_names;
  for (const auto& c : file.categories) {
    auto key = name_key(c.name);
    if (by_name.count(key) == 0 && new_names.emplace(key, &c).second) added.push_back(&c);
  }
  if (by_name.size() + added.size() > kMaxCategories)
    return conflict("You can have up to " + std::to_string(kMaxCategories) +
                    " categories, and this file would bring this account to " +
                    std::to_string(by_name.size() + added.size()) +
                    ". Delete some categories first, here or in the file.");

  // The vault: taken whole into an account without one, or added to the same vault.
  auto vault = tx.find_vault(user);
  if (file.vault && vault &&
      (vault->salt != file.vault->config.salt ||
       vault->verifier_encrypted != file.vault->config.verifier_encrypted))
    return conflict(
        "This file's vault was sealed with another PIN. Import it into an account without a "
        "vault, or change that vault's PIN first.");
  // The vault's own cap, so a vault that came in by file still fits one change of PIN.
  if (file.vault) {
    const int64_t held = vault ? tx.count_vault_items(user) : 0;
    const auto total = held + static_cast<int64_t>(file.vault->items.size());
    if (total > kMaxVaultItems)
      return conflict("The vault holds at most " + std::to_string(kMaxVaultItems) +
                      " items, and this file would bring it to " + std::to_string(total) +
                      ". Delete some items first, here or in the file.");
  }

  // Reminders, capped as one at a time would be.
  int64_t reminders = 0;
  for (const auto& t : file.tasks)
    if (t.reminder && t.task.status != "DONE") ++reminders;
  if (reminders > 0 && count_reminders(tx, user) + reminders > kMaxReminders)
    return conflict(reminders_full_message() + " This file has " + std::to_string(reminders) + ".");

  // A routine has one open copy at most, in the file as on the board.
  std::map<Id, int> open_copies;
  for (const auto& t : file.tasks)
    if (t.task.routine_id && t.task.status != "DONE" && ++open_copies[*t.task.routine_id] > 1)
      return invalid("The file holds two open copies of one routine.");

  // Nothing can be refused from here on.
  for (const ImportCategory* c : added) {
    by_name.emplace(name_key(c->name),
                    tx.create_category(user, c->name, c->icon, c->created_at).id);
    ++counts.categories;
  }
  std::map<Id, Id> category_ids;  // file id → account id
  for (const auto& c : file.categories) category_ids[c.id] = by_name.at(name_key(c.name));

  std::map<Id, Id> routine_ids;  // file id → account id
  for (const auto& r : file.routines) {
    Id id = tx.insert_routine({0, user, rule_text(r.rule), r.created_at, r.ended_at});
    routine_ids[r.id] = id;
    for (DayNumber day : r.skipped) tx.add_routine_skip(user, {id, day, r.created_at});
  }

  // Ids decide only between equals: tasks of one day with the same place keep the file's order,
  // and the inbox (newest first, by creation time, then id) is added oldest first.
  std::vector<const ImportTask*> tasks;
  for (const auto& t : file.tasks)
    if (t.task.day) tasks.push_back(&t);
  for (auto it = file.tasks.rbegin(); it != file.tasks.rend(); ++it)
    if (!it->task.day) tasks.push_back(&*it);
  for (const ImportTask* in : tasks) {
    Task row = in->task;
    row.user_id = user;
    // A uid the person already holds (a file imported twice, or one repeated within the file)
    // gives way to a new one: the task is still added, as a task of its own.
    if (!row.uid.empty() && tx.find_task_id(user, row.uid)) row.uid.clear();
    if (row.category_id) row.category_id = category_ids.at(*row.category_id);
    if (row.routine_id) row.routine_id = routine_ids.at(*row.routine_id);
    Id id = tx.insert_task(row);
    for (const auto& s : in->steps) tx.insert_step(id, s);
    if (in->reminder) {
      tx.set_reminder(id, *in->reminder);
      if (in->reminder_sent_at)
        tx.mark_reminder_sent(id, in->reminder->remind_at, *in->reminder_sent_at);
    }
    for (const auto& h : in->history) tx.add_history(id, h.action, h.details, h.created_at);
    for (const auto& w : in->work_spans) tx.add_work_span(id, w.started_at, w.ended_at);
    ++counts.tasks;
  }

  if (file.vault) {
    if (!vault) tx.create_vault(user, file.vault->config, now);
    for (const auto& item : file.vault->items) {
      tx.insert_vault_item(user, item, now);
      ++counts.vault_items;
    }
  }
  return counts;
}

}  // namespace quorvia::server
