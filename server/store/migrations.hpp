#pragma once
#include <vector>

namespace quorvia::server {

// Numbered schema migrations, applied in order at start; generated from
// store/migrations/<dialect>/*.sql.
struct Migration {
  int version;
  const char* name;
  const char* sql;
};

const std::vector<Migration>& sqlite_migrations();
const std::vector<Migration>& postgres_migrations();

}  // namespace quorvia::server
