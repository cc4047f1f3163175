#include "domain/categories.hpp"

namespace quorvia::server {

bool is_category_icon(const std::string& name) {
  for (const char* icon : CATEGORY_ICONS)
    if (name == icon) return true;
  return false;
}

std::vector<Category> list_categories(Store& store, const Caller& caller) {
  return store.read([&](Tx& tx) { return tx.list_categories(caller.user.id); });
}

Result<Category> create_category(Store& store, const Caller& caller, const std::string& name,
                                 const std::string& icon, TimePoint now) {
  return store.write([&](Tx& tx) -> Result<Category> {
    if (tx.count_categories(caller.user.id) >= static_cast<int64_t>(kMaxCategories))
      return conflict("You can have up to 5 categories.");
    return tx.create_category(caller.user.id, name, icon, now);
  });
}

Result<Done> delete_category(Store& store, const Caller& caller, Id id) {
  return store.write([&](Tx& tx) -> Result<Done> {
    if (!tx.delete_category(caller.user.id, id)) return not_found("Category not found.");
    return Done{};
  });
}

}  // namespace quorvia::server
