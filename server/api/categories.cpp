/*
 * Serves listing, creating and deleting the caller's categories. Each route runs inside Api::read
 * or Api::write with the caller taken from the bearer token.
 */
#include "domain/categories.hpp"
#include "api/context.hpp"
#include "api/json.hpp"

namespace quorvia::server {

void add_category_routes(Router& r, Api& api) {
  r.add("GET", "/categories", reads(api, [](Request&, Tx& tx, const Caller& caller) {
          json out = json::array();
          for (const auto& c : list_categories(tx, caller)) out.push_back(to_json(c));
          return json_response(200, out);
        }));
  r.add("POST", "/categories", writes(api, [&api](Request& req, Tx& tx, const Caller& caller) {
          auto body = json_body(req);
          if (!body) return error_response(body.error());
          const json& b = body.value();
          // An absent name reaches title_field as JSON null; the name is checked under the label
          // "Category name" with a limit of 50.
          auto name = title_field(b.value("name", json()), "name", "Category name", 50);
          if (!name) return error_response(name.error());
          const json icon = b.value("icon", json());
          // The icon must be text and one of the category icons; an absent icon is null and is
          // refused here.
          if (!icon.is_string() || !is_category_icon(icon.get<std::string>()))
            return error_response(invalid("Choose one of the category icons."));
          // A created category answers 201 with its JSON.
          return respond(
              create_category(tx, caller, name.value(), icon.get<std::string>(), api.now()),
              [](const Category& c) { return to_json(c); }, 201);
        }));
  r.add("DELETE", "/categories/{}", writes(api, [](Request& req, Tx& tx, const Caller& caller) {
          // The category id is the path's only parameter; a successful delete answers {"ok":true}.
          return respond(delete_category(tx, caller, req.params[0]), [](Done) {
            return json{{"ok", true}};
          });
        }));
}

}  // namespace quorvia::server
