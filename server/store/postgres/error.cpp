#include "store/postgres/error.hpp"

#include <string>

#include "store/store.hpp"

namespace quorvia::server::postgres {

void fail(PGconn* db, const PGresult* res, std::string_view what) {
  std::string msg = res ? PQresultErrorMessage(res) : PQerrorMessage(db);
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
  const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
  std::string text =
      std::string(what) + ": " + msg + (state ? std::string(" (") + state + ")" : "");
  // Worth a retry, not a fault: lock_timeout (55P03), statement_timeout (57014), a lost or
  // refused connection (class 08, a shutting-down or starting server: 57P01-57P03, or none
  // at all), a standby that is read-only until promoted (25006), a serialisation failure or
  // deadlock (40001, 40P01).
  std::string_view s = state ? state : "";
  bool retry = !state || (db && PQstatus(db) != CONNECTION_OK) || s == "55P03" || s == "57014" ||
               s.substr(0, 2) == "08" || s == "57P01" || s == "57P02" || s == "57P03" ||
               s == "25006" || s == "40001" || s == "40P01";
  if (retry) throw StoreBusy(text);
  if (s == "53100") throw StoreFull(text);
  throw StoreError(text);
}

}  // namespace quorvia::server::postgres
