#pragma once

#include <QSet>
#include <QString>

enum class PlanTreeMode;

// The expanded groups of the plan tree, kept between runs in the "_ExpNodes"
// file as a data packet of two fields (test_case_tree_id, Expanded). A file
// that is damaged, foreign or of another layout is ignored as a whole: the
// store starts empty and the tree opens collapsed.
class PlanTreeExpandStore
{
public:
    QSet<int> expanded;

    // False (and an empty store) when the file is missing or not a packet of ours.
    bool read(const QString &file);
    bool readBytes(const QByteArray &bytes);
    bool write(const QString &file) const;
    QByteArray toBytes() const;

    static QString FileName();
    // The column layout file of a mode; an unknown mode is a program error
    // ("Надо прописать имя INI").
    static QString LayoutFileName(PlanTreeMode mode);
};
