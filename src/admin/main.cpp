/*
 * Builds the standard-stream wrappers, hands them to AdminTool and returns its exit code; the
 * program name is dropped from the arguments.
 */
#include "admin/admin_tool.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmora-admin"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    QTextStream in(stdin);
    AdminTool tool(out, err, in);
    return tool.run(QCoreApplication::arguments().mid(1));
}
