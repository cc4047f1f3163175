/*
 * Gathers a user's data for download and for an outside calendar, all read through the one
 * transaction passed in; all_tasks is the shared source of tasks for both the export and the
 * calendar list.
 */
#include "domain/export.hpp"

#include <limits>

namespace quorvia::server {

std::vector<Task> all_tasks(Tx& tx, const Caller& caller) {
  const Id user = caller.user.id;
  // Far beyond any day a task can carry.
  auto tasks = tx.list_tasks_between(user, std::numeric_limits<int32_t>::min(),
                                     std::numeric_limits<int32_t>::max());
  // Inbox tasks are appended after the dated ones, so the dated ones always come first.
  for (auto& task : tx.list_inbox(user)) tasks.push_back(std::move(task));
  return tasks;
}

DataExport read_export(Tx& tx, const Caller& caller) {
  const Id user = caller.user.id;
  DataExport out;
  out.user = caller.user;
  out.categories = tx.list_categories(user);
  out.routines = tx.list_routines(user);
  out.routine_skips = tx.list_routine_skips(user);
  out.tasks = all_tasks(tx, caller);
  out.history = tx.list_user_history(user);
  out.steps = tx.list_user_steps(user);
  out.work_spans = tx.list_user_work_spans(user);
  out.reminders_sent = tx.list_user_reminders_sent(user);
  out.vault = tx.find_vault(user);
  out.vault_items = tx.list_vault_items(user);
  return out;
}

std::vector<Task> calendar_tasks(Tx& tx, const Caller& caller) {
  std::vector<Task> out;
  for (auto& t : all_tasks(tx, caller))
    if (t.day && t.status != "DONE") out.push_back(std::move(t));
  return out;
}

}  // namespace quorvia::server
