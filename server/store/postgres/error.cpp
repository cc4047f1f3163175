/*
 * Turns a failed libpq call into a thrown StoreBusy or StoreError, naming the operation, the
 * trimmed message and any SQLSTATE.
 */
#include "store/postgres/error.hpp"

#include <string>

#include "store/store.hpp"

namespace quorvia::server::postgres {

void fail(PGconn* db, const PGresult* res, std::string_view what) {
  std::string msg = res ? PQresultErrorMessage(res) : PQerrorMessage(db);
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
  const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
  // With what "load" and state 57014 the text reads "load: <message> (57014)".
  std::string text =
      std::string(what) + ": " + msg + (state ? std::string(" (") + state + ")" : "");
  // lock_timeout (55P03) and statement_timeout (57014): the database is busy, not broken.
  if (state && (std::string_view(state) == "55P03" || std::string_view(state) == "57014"))
    throw StoreBusy(text);
  throw StoreError(text);
}

}  // namespace quorvia::server::postgres
