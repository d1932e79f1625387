#pragma once

#include <QString>

// Line breaks of the plain texts of bugs (event comments, notes). The rows of the
// older program, and the text controls that show them there, break lines with
// CR LF; Qt's editors give bare LF. Texts are stored with CR LF; readers take any
// of the three forms (see BugWorkflow::BuildBugHistoryText).
class StoredText
{
public:
    // The text as it is stored: every line break (CR LF, LF or a lone CR) as CR LF.
    static QString toStored(const QString &typed);
};
