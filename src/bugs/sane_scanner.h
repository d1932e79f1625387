#pragma once

#include <QImage>
#include <QString>
#include <atomic>
#include <functional>

// One image from the first scanner SANE offers. Blocking: call it off the
// interface thread, and from one thread at a time (SANE is not reentrant).
class SaneScanner
{
public:
    struct Result
    {
        enum Outcome { Done, NoScanner, Cancelled, Failed } outcome = Failed;
        QImage image;
        QString message; // what the user is told when not Done
    };

    // progress gets the per cent read so far; cancel is polled between reads.
    static Result Acquire(const std::atomic_bool &cancel, const std::function<void(int)> &progress = {});

    static QString NoScannerText() { return QStringLiteral("Сканер недоступен или не установлен в системе."); }
    static QString NoResourcesText() { return QStringLiteral("TBitMap: Нет ресурсов для загрузки изображения!"); }
};
