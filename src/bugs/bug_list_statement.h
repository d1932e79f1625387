#pragma once

#include <QString>
#include <optional>

class TDM;

// The statement behind the bug list and the small texts around it, without any
// widget: the batch that refills #bug_list, the folder list it filters on, the
// record count words and the quick search by bug number.
class BugListStatement
{
public:
    struct Options
    {
        int userId = 0;
        // The folder tree pane is shown: the list is limited to folderIds.
        bool folderPaneShown = true;
        // The ids the list is limited to ("3, 17, 18"); ignored with the pane hidden.
        QString folderIds;
        // Empty, or a condition that starts with "\r\n and \r\n".
        QString filterCondition;
        // Only bugs found at this test step (0 for all).
        int listTestStep = 0;
    };

    // The whole batch: drops and refills #bug_list, then reads it back in npp order.
    static QString Compose(const Options &options);
    // The same rows, columns and order read straight from the select, for the
    // embedded database: there, filling the temporary table and reading it back
    // costs more than the select itself, and nothing else reads the table.
    static QString ComposeDirect(const Options &options);

    // The ids the list covers for the focused folder: the folder alone when only the
    // selected folder is wanted, otherwise its whole subtree (deleted folders included).
    static QString FolderIds(TDM &dm, int focusedFolderId, bool onlySelectedFolder);

    // "запись", "записи" or "записей" for a count.
    static QString CountWord(int count);
    // "Всего 21 запись".
    static QString RecordCountText(int count);
    // The same while the grid's filter row lets only some of the loaded rows through:
    // "Всего 17 записей, показано: 3".
    static QString RecordCountText(int loaded, int shown);

    // ---- quick search by number
    // The bug number typed in the search box; nullopt with a message for the user
    // when the text is not a whole number.
    static std::optional<int> ParseBugNumber(const QString &text, QString *error);
    // Numbers below this are numbers of the external tracker ("WKP..."), the others bug ids.
    static constexpr int FirstOwnBugId = 50000;
    // "WKP00000123" for 123.
    static QString ExternalIdFor(int number);
    // The lookup of the bug a typed number stands for.
    static QString QuickSearchStatement(int number);
    // "Не удалось найти ошибку %d".
    static QString NotFoundText(int number);
};
