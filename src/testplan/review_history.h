#pragma once

#include <QString>
#include <functional>
#include <optional>

class QColor;
class QTextDocument;
class TDM;

// The state changes and review comments of a test or a group, newest first, as
// the review frame shows them, and the change of the newest comment.
class ReviewHistory
{
public:
    enum class Kind { Test, Group };

    struct Table
    {
        QString table;     // the event table
        QString keyColumn; // its key
        QString objectColumn;
    };
    static Table TableOf(Kind kind);

    // The events with the names of their old and new state.
    static QString Sql(Kind kind, int objectId);

    // Replaces the document's text with the history: per event a line of time, login
    // and (for a state change) "old --> new", then the comment's lines in blue and an
    // empty line. Returns whether there was any event.
    static bool Load(TDM &dm, Kind kind, int objectId, QTextDocument *document);

    // The text editor of a comment: the edited text, or nullopt when cancelled.
    using CommentEditor = std::function<std::optional<QString>(const QString &text)>;

    // Lets the user edit the comment of the newest event and stores it when it was
    // changed (with the current login and time). historyEmpty: the shown history has
    // no text, so there is no comment to change (an error). Returns whether it wrote.
    static bool ChangeLastComment(TDM &dm, Kind kind, int objectId, bool historyEmpty, const CommentEditor &editor);

    static QColor CommentColor();
};
