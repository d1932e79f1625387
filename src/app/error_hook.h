#pragma once

#include <QString>
#include <exception>
#include <functional>

// What the application does with an exception that reached the event loop:
// the message to show (empty: show nothing). A database error whose text is
// exactly "Ошибка подключения" also reopens the connection.
class ErrorHook
{
public:
    static QString handle(const std::exception &e, const std::function<void()> &reopen);
    static QString reopenNote();
};
