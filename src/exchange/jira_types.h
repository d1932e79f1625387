#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The values the exchange reads from and sends to JIRA, named after the fields of
// JIRA's remote objects. Plain records: both bindings fill them the same way.

// A status, component, saved filter or workflow action.
struct JiraNamedObject
{
    QString id;
    QString name;
};

struct JiraProject
{
    QString id;
    QString key;
};

struct JiraCustomFieldValue
{
    QString customfieldId;
    QStringList values;
};

struct JiraComment
{
    QString id;
    QString author;
    QString body;
    QString created; // as JIRA wrote it
};

struct JiraIssue
{
    QString id;
    QString key;
    QString status;  // a status id
    QString summary;
    QString updated; // as JIRA wrote it
    // Set only on a new issue.
    QString description;
    QString priority; // priority id
    QString type;
    QString project; // project key
    QString reporter;
    QList<JiraNamedObject> components;
    QList<JiraCustomFieldValue> customFieldValues;
    // Comments read along with the issue, where the server offers that (REST search);
    // the exchange reads them with getComments only when they are not complete.
    QList<JiraComment> comments;
    bool commentsComplete = false;
};
