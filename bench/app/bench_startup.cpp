// Start-up up to the launcher shown, on a database that is already up to date.
#include "app/main_form.h"
#include "data/db_connection.h"
#include "data/dm.h"
#include "data/du.h"
#include "data/user_interaction.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ScriptedInteraction ui;
    // The scripted interaction is made the global one so the texts it collects can be printed if
    // the first show fails; it is unset before `ui` goes out of scope.
    UserInteraction::setInstance(&ui);
    QTemporaryDir dir;
    const QStringList args{QStringLiteral("sqlite"), dir.filePath(QStringLiteral("Velmora.sqlite"))};

    // Each call builds a new connection, data module and launcher over the same file, so later
    // calls find the database already there.
    auto startOnce = [&]() {
        QElapsedTimer t;
        t.start();
        DbConnection conn(QStringLiteral("Lumdax"));
        TDM dm(&conn);
        DM = &dm;
        {
            TMainForm launcher(&conn, &dm, args);
            launcher.show();
            if (!launcher.FormFirstShow()) {
                std::fprintf(stderr, "start-up failed: %s\n", qPrintable(ui.texts().join(QLatin1Char('\n'))));
                std::exit(1);
            }
            QApplication::processEvents();
        }
        const double ms = t.nsecsElapsed() / 1e6;
        delete DU;
        // `DM` is cleared because `dm` is destroyed when the lambda returns, which would leave the
        // global pointing at a dead object.
        DM = nullptr;
        return ms;
    };

    const double creation = startOnce(); // creates, installs and upgrades the database
    std::vector<double> runs;
    for (int i = 0; i < 15; ++i)
        runs.push_back(startOnce());
    // Sorting the 15 runs makes `runs[7]` the median and `runs.back()` the worst.
    std::sort(runs.begin(), runs.end());
    std::printf("first start (database created up to the newest version): %.1f ms\n", creation);
    std::printf("start-up to the launcher on an up-to-date database: median %.1f ms, worst %.1f ms\n",
                runs[runs.size() / 2], runs.back());
    UserInteraction::setInstance(nullptr);
    return 0;
}
