/*
 * Category rules for the caller, each run inside the given transaction and keyed by the caller's
 * own user id, so nobody reaches another person's categories.
 */
#include "domain/categories.hpp"

namespace quorvia::server {

bool is_category_icon(const std::string& name) {
  // Exact, case-sensitive comparison with every listed name; "home" does not match "Home".
  for (const char* icon : CATEGORY_ICONS)
    if (name == icon) return true;
  return false;
}

std::vector<Category> list_categories(Tx& tx, const Caller& caller) {
  return tx.list_categories(caller.user.id);
}

Result<Category> create_category(Tx& tx, const Caller& caller, const std::string& name,
                                 const std::string& icon, TimePoint now) {
  // The count is checked before inserting, so with 5 already held a sixth is refused.
  if (tx.count_categories(caller.user.id) >= static_cast<int64_t>(kMaxCategories))
    return conflict("You can have up to 5 categories.");
  return tx.create_category(caller.user.id, name, icon, now);
}

Result<Done> delete_category(Tx& tx, const Caller& caller, Id id) {
  if (!tx.delete_category(caller.user.id, id)) return not_found("Category not found.");
  return Done{};
}

}  // namespace quorvia::server
