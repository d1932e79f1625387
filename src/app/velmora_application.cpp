#include "app/velmora_application.h"

#include "app/error_hook.h"
#include "data/db_connection.h"
#include "data/dm.h"
#include "data/user_interaction.h"

VelmoraApplication::VelmoraApplication(int &argc, char **argv) : QApplication(argc, argv) {}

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
    return false;
}
