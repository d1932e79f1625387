/*
 * Turns an exception that reached the event loop into the text to show, testing the more specific
 * types first; a connection failure also tries a reopen.
 */
#include "app/error_hook.h"

#include "data/velmora_exception.h"

QString ErrorHook::reopenNote()
{
    return QStringLiteral("Произведена попытка переоткрыть конект к БД. Повторите попытку.");
}

QString ErrorHook::handle(const std::exception &e, const std::function<void()> &reopen)
{
    // A SilentAbort yields the empty text, so the caller shows nothing.
    if (dynamic_cast<const SilentAbort *>(&e))
        return QString();
    if (const auto *db = dynamic_cast<const DbError *>(&e)) {
        QString message = db->message();
        if (message == QStringLiteral("Ошибка подключения")) {
            message += QStringLiteral("\n\r") + reopenNote();
            // A failing reopen is swallowed so that the message with the retry note is still
            // returned.
            try {
                if (reopen)
                    reopen();
            } catch (...) {
                // The user sees the note and repeats the action; a second failure reports itself.
            }
        }
        return message;
    }
    if (const auto *v = dynamic_cast<const VelmoraError *>(&e))
        return v->message();
    return QString::fromLocal8Bit(e.what());
}
