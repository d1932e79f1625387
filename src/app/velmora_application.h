#pragma once

#include <QApplication>

class DbConnection;

// The application's error hook: an exception that reaches the event loop is shown
// in the error box (a connection error also reopens the connection) instead of
// ending the program.
class VelmoraApplication : public QApplication
{
    Q_OBJECT

public:
    VelmoraApplication(int &argc, char **argv);
    void setConnection(DbConnection *connection) { m_connection = connection; }
    bool notify(QObject *receiver, QEvent *event) override;

private:
    void report(const std::exception &e);
    DbConnection *m_connection = nullptr;
};
