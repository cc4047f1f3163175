// Built in place of the PostgreSQL store while this tree has none.
#include "store/postgres/postgres_store.hpp"

namespace quorvia::server {

std::unique_ptr<Store> open_postgres_store(const std::string&, const StoreOptions&) {
  throw StoreError("PostgreSQL support is not built");
}

}  // namespace quorvia::server
