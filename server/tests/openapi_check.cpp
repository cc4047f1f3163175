/*
 * Checks that an answer the test server gave matches the OpenAPI description the server publishes.
 * openapi_disagreement turns the request target into a path template with find_path_item. It then
 * picks the operation for the method and the response declared for the status, matches the
 * Content-Type against that response's media types and, for a JSON body, hands the parsed value to
 * schema_error. schema_error runs a Validator, which walks a schema keyword by keyword, follows
 * local $ref pointers into the same document and stops at the first mismatch. Agreement comes back
 * as an empty string or nullopt, and the parsed description is built once in description() and
 * shared by every call.
 */
#include "openapi_check.hpp"

#include <cmath>
#include <set>

#include "api/context.hpp"
#include "common/text.hpp"
#include "http/router.hpp"

namespace quorvia::server::testing {
using nlohmann::json;

namespace {

// Names a value's JSON Schema type for messages. The default branch takes both signed and unsigned
// integers, so only a value stored as a float reports "number".
std::string type_of(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "boolean";
    case json::value_t::string:
      return "string";
    case json::value_t::array:
      return "array";
    case json::value_t::object:
      return "object";
    case json::value_t::number_float:
      return "number";
    default:
      return "integer";
  }
}

// Unlike type_of, "number" accepts integers too, and "integer" accepts a float with no fraction.
// For example, 3.0 passes because trunc(3.0) equals it, and 3.5 fails because trunc gives 3. Any
// other name is compared with type_of.
bool has_type(const json& v, const std::string& type) {
  if (type == "number") return v.is_number();
  if (type == "integer")
    return v.is_number_integer() ||
           (v.is_number_float() && std::trunc(v.get<double>()) == v.get<double>());
  return type_of(v) == type;
}

std::string short_text(const json& v) {
  std::string s = v.dump();
  // A dump of up to 60 characters is kept whole; a longer one becomes its first 57 characters plus
  // "...", exactly 60.
  return s.size() > 60 ? s.substr(0, 57) + "..." : s;
}

// Keywords that carry no constraint, so keyword() accepts them without reading the value. The set
// is built on first use and kept.
const std::set<std::string>& annotations() {
  static const std::set<std::string> a = {"description", "title",   "format",     "examples",
                                          "example",     "default", "deprecated", "readOnly",
                                          "writeOnly",   "$comment"};
  return a;
}

// Keeps a reference to the whole description so that a $ref is resolved there; the document must
// outlive the Validator.
struct Validator {
  const json& doc;

  // A boolean schema is true (anything passes) or false (nothing does). An object's keywords are
  // checked in its iteration order, which is alphabetical for nlohmann::json, and the first error
  // ends the walk, so one call reports at most one mismatch. `at` is the value's location: "" at
  // the root, with "/name" or "/index" appended going down.
  std::string check(const json& schema, const json& v, const std::string& at) const {
    if (schema.is_boolean()) return schema.get<bool>() ? "" : at + ": no value is allowed here";
    if (!schema.is_object()) return at + ": the schema is not an object";
    for (const auto& [key, sub] : schema.items()) {
      // keyword() gets the whole schema as well, because additionalProperties must see its sibling
      // properties.
      std::string e = keyword(schema, key, sub, v, at);
      if (!e.empty()) return e;
    }
    return "";
  }

  std::string keyword(const json& schema, const std::string& key, const json& sub, const json& v,
                      const std::string& at) const {
    if (annotations().count(key)) return "";
    if (key == "$ref") {
      std::string ref = sub.get<std::string>();
      // rfind at position 0 is a prefix test: only references into this document, starting "#/",
      // are followed.
      if (ref.rfind("#/", 0) != 0) return at + ": unsupported $ref " + ref;
      // Dropping the "#" leaves a JSON pointer, e.g. "#/a/b" becomes "/a/b".
      json::json_pointer ptr(ref.substr(1));
      if (!doc.contains(ptr)) return at + ": $ref " + ref + " names nothing";
      // The target schema is checked at the same location, so a mismatch names where it lies in
      // the value, not in the schema.
      return check(doc.at(ptr), v, at);
    }
    // The keyword holds a single name or a list, and the value passes if it has any of them, so
    // ["string", "null"] accepts null.
    if (key == "type") {
      std::vector<std::string> types;
      if (sub.is_array())
        for (const auto& t : sub) types.push_back(t.get<std::string>());
      else
        types.push_back(sub.get<std::string>());
      for (const auto& t : types)
        if (has_type(v, t)) return "";
      return at + ": expected " + sub.dump() + ", got " + type_of(v) + " " + short_text(v);
    }
    if (key == "properties") {
      // Applies only to objects; other values pass here and are left to "type". Members the schema
      // lists but the value lacks are not errors here, since "required" covers them.
      if (!v.is_object()) return "";
      for (const auto& [name, s] : sub.items())
        if (v.contains(name)) {
          std::string e = check(s, v[name], at + "/" + name);
          if (!e.empty()) return e;
        }
      return "";
    }
    if (key == "additionalProperties") {
      if (!v.is_object()) return "";
      // Every member not named in the sibling properties is checked against sub. With properties
      // {a} and value {"a":1,"b":2}, only b is checked, and a sub of false rejects it through
      // check's boolean branch.
      for (const auto& [name, value] : v.items()) {
        if (schema.contains("properties") && schema["properties"].contains(name)) continue;
        std::string e = check(sub, value, at + "/" + name);
        if (!e.empty()) return e;
      }
      return "";
    }
    if (key == "required") {
      if (!v.is_object()) return "";
      for (const auto& name : sub)
        if (!v.contains(name.get<std::string>()))
          return at + ": required property \"" + name.get<std::string>() + "\" is missing";
      return "";
    }
    if (key == "items") {
      if (!v.is_array()) return "";
      for (size_t i = 0; i < v.size(); ++i) {
        // Each element is checked with its index appended, giving locations such as
        // "/tasks/0/day".
        std::string e = check(sub, v[i], at + "/" + std::to_string(i));
        if (!e.empty()) return e;
      }
      return "";
    }
    if (key == "allOf" || key == "anyOf" || key == "oneOf") {
      size_t matched = 0;
      std::string first;
      // Every branch is tried, because oneOf needs the count of matches. allOf returns at its
      // first failure, while anyOf and oneOf keep only the first failure, to explain a total miss.
      for (const auto& s : sub) {
        std::string e = check(s, v, at);
        if (e.empty())
          ++matched;
        else if (key == "allOf")
          return e;
        else if (first.empty())
          first = e;
      }
      if (key == "allOf") return "";
      if (key == "anyOf" && matched == 0) return at + ": matches none of anyOf (" + first + ")";
      // Two matching branches give "matches 2 of oneOf, not exactly one" with no detail; the first
      // failure is appended only when nothing matched.
      if (key == "oneOf" && matched != 1)
        return at + ": matches " + std::to_string(matched) + " of oneOf, not exactly one" +
               (matched == 0 ? " (" + first + ")" : "");
      return "";
    }
    if (key == "enum") {
      // Compared with json equality, and the first equal member accepts the value.
      for (const auto& e : sub)
        if (e == v) return "";
      return at + ": " + short_text(v) + " is not one of " + sub.dump();
    }
    if (key == "const")
      return sub == v ? "" : at + ": expected " + sub.dump() + ", got " + short_text(v);
    if (key == "minimum" || key == "maximum") {
      if (!v.is_number()) return "";
      // Bounds are inclusive and compared as doubles: with minimum 1, the value 1 passes and 0.5
      // fails. Non-numbers pass this keyword.
      double x = v.get<double>(), bound = sub.get<double>();
      if (key == "minimum" ? x < bound : x > bound)
        return at + ": " + v.dump() + " is " + (key == "minimum" ? "below" : "above") + " " + key +
               " " + sub.dump();
      return "";
    }
    if (key == "minLength" || key == "maxLength") {
      if (!v.is_string()) return "";
      // JSON Schema counts characters (code points), not bytes.
      size_t n = utf8_length(v.get<std::string>()), bound = sub.get<size_t>();
      // Also inclusive: maxLength 3 accepts a three-character text.
      if (key == "minLength" ? n < bound : n > bound)
        return at + ": a text of " + std::to_string(n) + " characters is outside " + key + " " +
               sub.dump();
      return "";
    }
    // An unknown keyword fails the check instead of being skipped.
    return at + ": the test validator does not know the keyword \"" + key +
           "\" (teach it in server/tests/openapi_check.cpp)";
  }
};

const json& description() {
  // Parsed at first use into a function-local static, whose initialisation C++ makes thread-safe;
  // a parse error throws out of that first call.
  static const json doc = json::parse(openapi_document());
  return doc;
}

// The description's path template for a request path: a literal segment matches itself, a
// "{name}" one a positive integer (as the router does). Literal routes win.
const json* find_path_item(const json& doc, std::string_view path, std::string& template_out) {
  auto parts = split_path(path);
  const json* best = nullptr;
  int best_literals = -1;
  for (const auto& [tmpl, item] : doc["paths"].items()) {
    auto segs = split_path(tmpl);
    // Only templates with the same number of segments as the path are compared.
    if (segs.size() != parts.size()) continue;
    bool ok = true;
    int literals = 0;
    for (size_t i = 0; i < segs.size() && ok; ++i) {
      if (segs[i].front() == '{') {
        // A parameter segment takes one or more digits and nothing else, so "/tasks/7" fits
        // "/tasks/{id}" but "/tasks/-1" and "/tasks/abc" do not.
        ok = !parts[i].empty() && parts[i].find_first_not_of("0123456789") == std::string::npos;
      } else {
        ok = segs[i] == parts[i];
        ++literals;
      }
    }
    // Only strictly more literal segments replace the best, so a tie keeps the template met first
    // in the paths object's iteration order.
    if (ok && literals > best_literals) {
      best = &item;
      best_literals = literals;
      template_out = tmpl;
    }
  }
  return best;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // Casting through unsigned char keeps tolower defined for bytes above 127; only ASCII letters
  // change.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string schema_error(const json& document, const json& schema, const json& value) {
  std::string e = Validator{document}.check(schema, value, "");
  // A root mismatch has an empty location and so begins with ':'; it becomes "(body): ...".
  if (!e.empty() && e.front() == ':') e = "(body)" + e;
  return e;
}

std::optional<std::string> openapi_disagreement(std::string_view method, std::string_view target,
                                                int status, std::string_view content_type,
                                                std::string_view body) {
  // The query string plays no part in matching.
  std::string_view path = target.substr(0, target.find('?'));
  if (path.rfind("/api/", 0) != 0) return std::nullopt;
  // Removing four characters keeps the leading slash: "/api/tasks" becomes "/tasks", the form the
  // description's path keys use.
  path.remove_prefix(4);
  const auto& doc = description();
  std::string tmpl;
  const json* item = find_path_item(doc, path, tmpl);
  if (!item) return std::nullopt;
  // HEAD is judged by the GET operation, but only by its status.
  bool head = method == "HEAD";
  std::string m = head ? "get" : lower(method);
  if (!item->contains(m)) return std::nullopt;  // answered by the transport (405, preflight)
  const json& op = (*item)[m];
  // Prefix of every message, e.g. "GET /tasks/{id} answered 404".
  std::string name = std::string(method) + " " + tmpl + " answered " + std::to_string(status);

  const json& responses = op["responses"];
  std::string code = std::to_string(status);
  const json* declared = nullptr;
  // An exact code wins, then its range key, then "default": a 404 tries "404", then "4XX", then
  // "default".
  if (responses.contains(code))
    declared = &responses[code];
  else if (responses.contains(code.substr(0, 1) + "XX"))
    declared = &responses[code.substr(0, 1) + "XX"];
  else if (responses.contains("default"))
    declared = &responses["default"];
  if (!declared) {
    std::string list;
    for (const auto& [k, r] : responses.items()) list += (list.empty() ? "" : ", ") + k;
    return "API description: " + name + ", a status it does not declare (declared: " + list +
           "). Declare it in server/api/openapi.json or mend the answer.";
  }
  // A response may itself be a $ref, and one level of it is resolved.
  if (declared->contains("$ref"))
    declared = &doc.at(json::json_pointer((*declared)["$ref"].get<std::string>().substr(1)));
  // A HEAD answer carries no body, so the status check is all it gets.
  if (head) return std::nullopt;

  const json* schema = nullptr;
  // Content-Type is lowercased and must start with the media key, so "application/json;
  // charset=utf-8" matches "application/json". When several keys match, the last one with a schema
  // is used.
  if (declared->contains("content")) {
    for (const auto& [type, media] : (*declared)["content"].items())
      if (lower(content_type).rfind(type, 0) == 0 && media.contains("schema"))
        schema = &media["schema"];
    // An empty content map names no media type, so any Content-Type passes it.
    if (!schema && !(*declared)["content"].empty()) {
      std::string list;
      for (const auto& [type, media] : (*declared)["content"].items())
        list += (list.empty() ? "" : ", ") + type;
      return "API description: " + name + " with Content-Type \"" + std::string(content_type) +
             "\", declared: " + list + ".";
    }
  } else if (!body.empty() && status != 304) {
    // Without declared content, a body is a disagreement, except on a 304.
    return "API description: " + name + " with a body, but declares no content for it.";
  }
  // A non-JSON media type, or one without a schema, passes once its type is declared.
  if (!schema || lower(content_type).find("json") == std::string::npos) return std::nullopt;
  // The third argument, false, makes parse return a discarded value instead of throwing.
  json value = json::parse(body, nullptr, false);
  if (value.is_discarded())
    return "API description: " + name +
           " with a body that is not JSON: " + std::string(body.substr(0, 80));
  std::string e = schema_error(doc, *schema, value);
  if (e.empty()) return std::nullopt;
  return "API description: " + name + ", body disagrees with the declared schema at " + e + ".";
}

}  // namespace quorvia::server::testing
