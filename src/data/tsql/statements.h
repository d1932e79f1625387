#pragma once

#include <QString>
#include <QStringList>

namespace tsql {

// A T-SQL batch split into statements, each translated by its kind into one
// or more SQLite statements.
QStringList translateBatch(const QString &tsql);

} // namespace tsql
