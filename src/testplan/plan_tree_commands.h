#pragma once

#include <QSet>
#include <QString>

class PlanTreeRows;
class TDM;
class TStoreMasterDetail;

// The plan tree's commands that change the database, apart from the window:
// delete as archive, move, copy and paste of subtrees, state changes of whole
// subtrees and the package marks' OK. Questions go through the utility
// module's boxes; refusals are raised as program errors carrying the text the
// user reads.
class PlanTreeCommands
{
public:
    explicit PlanTreeCommands(TDM &dm) : m_dm(dm) {}

    // The one copy buffer of the program, shared by every tree window.
    static TStoreMasterDetail &CopyBuffer();

    // Archives the test or group of the key (a group with everything below it,
    // in one transaction). False when the user said no.
    bool Delete(int key);

    // Where a drop puts the dragged row: onto the group's content the group
    // itself, onto its tree area (indent and images) the group's parent. A row
    // that is not a group takes no drop: 0 is returned and nothing is asked.
    // True when the row was moved.
    bool Move(int movedKey, int targetKey, bool onTreeArea);

    // Captures the row of the key with everything below it into the buffer.
    void Copy(int key);
    // Inserts the buffer's content under the group (0 = top level) in one
    // transaction; returns the new key of the pasted top row, 0 when the user
    // said no. The buffer is kept for another paste.
    int Paste(int groupId);

    // The state of a test or group by the state's name, with the transition
    // right; a group's subtree follows when the user agrees. The rows get the
    // new state name and colour in place. True when the subtree was changed too
    // (the tree should reload).
    bool ChangeState(PlanTreeRows &rows, int node, const QString &stateName);
    // The new state of one test or group when the user's roles allow the
    // transition; otherwise, unless silent, the refusal is raised. True when changed.
    bool ChangeTestState(int objectId, int newStateId, bool isGroup, bool silent);
    int StateIdByName(const QString &name);

    // PackageRelation: writes the changed marks of the tests to the package, all
    // or nothing. Group marks are never written.
    void SavePackageMarks(PlanTreeRows &rows, int packageId);

    static QString NoGroupText() { return QStringLiteral("Сначала необходимо завести и выбрать группу тестов"); }
    static QString TestToTopText()
    {
        return QStringLiteral("Не допускается перенос тестов на самый верхний уровень дерева тестов!");
    }
    static QString GroupIntoItselfText()
    {
        return QStringLiteral("Группу нельзя переместить в саму себя или в её подгруппу.");
    }
    static QString StateRefusedText()
    {
        return QStringLiteral("У Вас нет полномочий на изменение состояния теста на выбранное.");
    }

private:
    void archive(const QString &sql, const QString &keyColumn, const QString &table);
    // The visited groups guard against a damaged plan whose groups form a cycle.
    void archiveGroupContents(int groupId, QSet<int> &visited);
    void captureTest(TStoreMasterDetail &node, int testId);
    void captureGroup(TStoreMasterDetail &node, int groupId, QSet<int> &visited);
    void changeSubtreeState(int groupId, int stateId, QSet<int> &visited);

    TDM &m_dm;
};
