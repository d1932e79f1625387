/*
 * Keeps an exception that escapes event delivery from ending the program, and installs Qt's
 * Russian texts once. notify wraps every event dispatch. A std::exception goes to report, which
 * lets ErrorHook choose the text and gives it a callback that closes and reopens the connection
 * set by setConnection. Any other exception shows a fixed text.
 */
#include "app/velmora_application.h"

#include "app/error_hook.h"
#include "data/app_settings.h"
#include "data/db_connection.h"
#include "data/dm.h"
#include "data/user_interaction.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

VelmoraApplication::VelmoraApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool VelmoraApplication::Prepare()
{
    AppSettings::SetApplicationNames();
    // Static, so a later call finds the translator already installed and returns true without
    // loading again. It stays null after a failed load, so the next call tries again.
    static QTranslator *qtTexts = nullptr;
    if (qtTexts)
        return true;
    auto *translator = new QTranslator(qApp);
    // "qt_ru" gathers the Russian texts of every Qt module (Debian's qt6-translations-l10n).
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qt"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    qtTexts = translator;
    return true;
}

void VelmoraApplication::report(const std::exception &e)
{
    const QString message = ErrorHook::handle(e, [this] {
        if (m_connection) {
            m_connection->close();
            m_connection->open();
        }
    });
    if (!message.isEmpty())
        UserInteraction::instance()->messageBox(TDM::AppTitle(), message, UserInteraction::Critical, UserInteraction::Ok);
}

bool VelmoraApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        report(e);
    } catch (...) {
        UserInteraction::instance()->messageBox(TDM::AppTitle(), QStringLiteral("Неизвестная ошибка"),
                                                UserInteraction::Critical, UserInteraction::Ok);
    }
    // Reached only after an exception, so the event counts as not handled.
    return false;
}
