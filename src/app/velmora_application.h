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
    // Start-up set-up of a running application: the names of the settings place and
    // Qt's own texts (dialogs, standard buttons) in Russian, like the rest of the
    // interface. Returns false when Qt's Russian translations are not installed.
    static bool Prepare();
    void setConnection(DbConnection *connection) { m_connection = connection; }
    bool notify(QObject *receiver, QEvent *event) override;

private:
    void report(const std::exception &e);
    DbConnection *m_connection = nullptr;
};
