// The API description and the router must list the same routes, both ways.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>

#include "test_server.hpp"

namespace quorvia::server::testing {

// Builds the real router over a temporary SQLite store and reduces both sides to "METHOD /pattern"
// strings, then requires each set to contain the other. It also checks that every operation
// declares responses and an operationId no other operation uses, and that every $ref resolves.
TEST(OpenApi, DescribesExactlyTheRoutesOfTheRouter) {
  TempDir dir;
  auto store = open_store("sqlite:" + (dir.path / "t.db").string(), {.connections = 2});
  Api api(*store, [] { return quorvia::now(); });
  Router router;
  add_all_routes(router, api);

  // A parameter is "{}" on both sides, however each names it ("{id}", "{task}").
  auto unnamed = [](std::string_view path) {
    std::string pattern;
    for (auto seg : split_path(path))
      pattern += "/" + (seg.front() == '{' ? std::string("{}") : std::string(seg));
    // The root path has no segments and would build "", hence "/".
    return pattern.empty() ? std::string("/") : pattern;
  };
  std::set<std::string> routed;
  for (const auto& e : router.routes()) routed.insert(e.method + " " + unnamed(e.pattern));

  auto doc = nlohmann::json::parse(openapi_document());
  EXPECT_EQ(doc["openapi"], "3.1.0");
  std::set<std::string> documented, operation_ids;
  for (const auto& [path, item] : doc["paths"].items()) {
    std::string pattern = unnamed(path);
    for (const auto& [method, op] : item.items()) {
      // The description's method keys are upper-cased so that they compare with the router's
      // entries.
      std::string upper = method;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      documented.insert(upper + " " + pattern);
      EXPECT_TRUE(op.contains("responses")) << method << " " << path;
      // Client generators name their calls by it.
      EXPECT_TRUE(op.contains("operationId") && operation_ids.insert(op["operationId"]).second)
          << "no operationId of its own: " << method << " " << path;
    }
  }
  // Each direction reports every missing entry separately.
  for (const auto& r : routed) EXPECT_TRUE(documented.count(r)) << "undocumented route " << r;
  for (const auto& d : documented) EXPECT_TRUE(routed.count(d)) << "documented, not routed: " << d;

  // Every $ref points at something the document defines.
  std::function<void(const nlohmann::json&)> check_refs = [&](const nlohmann::json& v) {
    if (v.is_object()) {
      if (v.contains("$ref")) {
        std::string ref = v["$ref"];
        // ASSERT inside the lambda returns only from this call, so a reference outside the
        // document skips that object's children while the rest of the walk goes on.
        ASSERT_EQ(ref.rfind("#/", 0), 0u) << ref;
        // value() with a pointer gives the null default when nothing is there, so a reference to a
        // missing entry fails here.
        EXPECT_FALSE(
            doc.value(nlohmann::json::json_pointer(ref.substr(1)), nlohmann::json()).is_null())
            << ref;
      }
      // Recursion reaches every object member and array element, including siblings of a $ref.
      for (const auto& [k, child] : v.items()) check_refs(child);
    } else if (v.is_array()) {
      for (const auto& child : v) check_refs(child);
    }
  };
  check_refs(doc);
}

// The package states the product's licence too: the three places must say the same.
TEST(OpenApi, LicenceAgreesWithThePackage) {
  auto licence = nlohmann::json::parse(openapi_document())["info"]["license"];
  auto read = [](const char* path) {
    std::ifstream in(std::string(QUORVIA_SOURCE_DIR) + "/" + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  std::string copyright = read("deploy/debian/copyright");
  // Keeps the "Files: *" stanza alone, up to its first blank line, so a licence stated for other
  // files cannot satisfy the checks.
  std::string files_all = copyright.substr(copyright.find("Files: *"));
  files_all = files_all.substr(0, files_all.find("\n\n"));
  std::string id = licence["identifier"];
  // The identifier must form a whole "License:" line, and the full name must appear followed by a
  // full stop.
  EXPECT_NE(files_all.find("License: " + id + "\n"), std::string::npos) << files_all;
  EXPECT_NE(files_all.find(" " + licence["name"].get<std::string>() + "."), std::string::npos)
      << files_all;
  EXPECT_NE(read("deploy/debian/metainfo.xml.in").find("<project_license>" + id + "<"),
            std::string::npos);
}

TEST(OpenApi, IsServedWithoutSignIn) {
  TestServer s;
  // Called with an empty token, so a 200 shows that the document is served to anyone.
  auto r = s.call("GET", "/api/openapi.json", "");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.json["openapi"], "3.1.0");
}

}  // namespace quorvia::server::testing
