#pragma once
#include <functional>

#include "store/sqlite/connection.hpp"
#include "store/store.hpp"

namespace quorvia::server::sqlite {

// Hands fn the primitives of Tx on c, inside the transaction the caller has begun; answers what
// fn answers (commit or not).
bool with_tx(Conn& c, const std::function<bool(Tx&)>& fn);

}  // namespace quorvia::server::sqlite
