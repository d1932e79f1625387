#include "data/sqlite_functions.h"
void SqliteFunctions::install(sqlite3 *, const QString &, int) {}
