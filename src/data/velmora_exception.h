#pragma once

#include <QString>
#include <exception>

// The program's own exceptions. A database error keeps the driver's text unchanged.

class VelmoraError : public std::exception
{
public:
    explicit VelmoraError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Lookups that do not find exactly one row, a login missing from users.
class TVelmoraException : public VelmoraError
{
public:
    using VelmoraError::VelmoraError;
};

// Program errors (RaiseProgramError): a fault in the program, not in the data.
class mErrorException : public VelmoraError
{
public:
    using VelmoraError::VelmoraError;
};

// An error reported by the database driver; message() is the driver's own text.
class DbError : public VelmoraError
{
public:
    DbError(QString message, QString statement = {})
        : VelmoraError(std::move(message)), m_statement(std::move(statement)) {}
    const QString &statement() const { return m_statement; }

private:
    QString m_statement;
};

// A T-SQL construct the SQLite translation does not know; message names the construct.
class TsqlTranslationError : public VelmoraError
{
public:
    using VelmoraError::VelmoraError;
};

// Ends the current user action without any message (the application hook ignores it).
class SilentAbort : public std::exception
{
public:
    const char *what() const noexcept override { return "silent abort"; }
};
