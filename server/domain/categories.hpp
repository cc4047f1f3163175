/*
 * Declares the category limit and operations: a person holds at most kMaxCategories categories,
 * each with an icon drawn from a fixed list, and the functions read, create and delete them
 * through the caller's transaction.
 */
#pragma once
#include <string>
#include <vector>

#include "domain/accounts.hpp"
#include "domain/error.hpp"

namespace quorvia::server {

// The importer also checks this limit, against the merged list of held and new categories.
inline constexpr size_t kMaxCategories = 5;
// The icon names a category may carry, in display order.
inline constexpr const char* CATEGORY_ICONS[] = {
    "Briefcase", "Home",        "Heart", "DollarSign", "ShoppingCart", "BookOpen", "GraduationCap",
    "Dumbbell",  "Utensils",    "Car",   "Plane",      "Music",        "Palette",  "Code",
    "Wrench",    "Users",       "Baby",  "PawPrint",   "Gamepad2",     "Film",     "Coffee",
    "Gift",      "Stethoscope", "Leaf",  "Star",       "Phone",        "Mail",     "CalendarDays"};
bool is_category_icon(const std::string& name);

std::vector<Category> list_categories(Tx& tx, const Caller& caller);
// name trimmed and checked by the caller.
Result<Category> create_category(Tx& tx, const Caller& caller, const std::string& name,
                                 const std::string& icon, TimePoint now);
Result<Done> delete_category(Tx& tx, const Caller& caller, Id id);

}  // namespace quorvia::server
