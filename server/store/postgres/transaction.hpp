#pragma once
#include <functional>

#include "store/postgres/connection.hpp"
#include "store/store.hpp"

namespace quorvia::server::postgres {

// Hands fn the primitives of Tx on c, inside the transaction the caller has begun (write: one
// that may change rows); answers what fn answers (commit or not).
bool with_tx(Conn& c, bool write, const std::function<bool(Tx&)>& fn);

}  // namespace quorvia::server::postgres
