// A second program for the upgrade tests: upgrades the embedded database named
// on its command line, so two of them can race on one file. Before its first
// step it leaves a mark in the meeting folder and waits until the other program
// has left one too, so both start from the same old version.
//
//   upgrade_racer DATABASE MEETING_FOLDER NAME
#include "data/db_connection.h"
#include "data/dm.h"
#include "data/user_interaction.h"
#include "schema/upgrade_schema.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <QThread>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QTextStream err(stderr);
    if (args.size() != 4) {
        err << "usage: upgrade_racer DATABASE MEETING_FOLDER NAME\n";
        return 2;
    }
    const QString meeting = args[2];
    ScriptedInteraction quiet;
    ScopedInteraction scope(&quiet);
    DbConnection connection(QStringLiteral("Lumdax"));
    connection.setSettings(ConnectionSettings{QStringLiteral("sqlite"), args[1], {}});
    connection.setBusyTimeout(30000);
    TDM dm(&connection);
    DM = &dm;
    bool met = false;
    UpgradeOptions options;
    options.beforeStep = [&](int) {
        if (met)
            return;
        met = true;
        QFile mark(QDir(meeting).filePath(args[3]));
        mark.open(QIODevice::WriteOnly);
        mark.close();
        QDeadlineTimer deadline(30000);
        while (QDir(meeting).entryList(QDir::Files).size() < 2 && !deadline.hasExpired())
            QThread::msleep(5);
    };
    try {
        connection.open();
        const int applied = UpgradeSchema(dm, nullptr, options);
        QTextStream(stdout) << "applied " << applied << '\n';
    } catch (const std::exception &e) {
        err << QString::fromUtf8(e.what()) << '\n';
        return 1;
    }
    return 0;
}
