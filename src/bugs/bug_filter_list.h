#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One check list of the bug filter: items in the order they were filled, each
// with the text shown, the id it carries (users, severities; 0 otherwise) and its
// check mark.
class BugFilterList
{
public:
    struct Item
    {
        QString text;
        int id = 0;
        bool checked = false;
    };

    QList<Item> items;

    void clear() { items.clear(); }
    bool isEmpty() const { return items.isEmpty(); }
    void add(const QString &text, int id = 0) { items.append(Item{text, id, false}); }
    void uncheckAll()
    {
        for (Item &i : items)
            i.checked = false;
    }
    bool anyChecked() const
    {
        for (const Item &i : items)
            if (i.checked)
                return true;
        return false;
    }
    // Names are compared without regard to case; false when no item has the text.
    bool checkText(const QString &text)
    {
        bool found = false;
        for (Item &i : items)
            if (i.text.compare(text, Qt::CaseInsensitive) == 0)
                i.checked = found = true;
        return found;
    }
    bool checkId(int id)
    {
        bool found = false;
        for (Item &i : items)
            if (i.id == id)
                i.checked = found = true;
        return found;
    }
    QStringList checkedTexts() const
    {
        QStringList out;
        for (const Item &i : items)
            if (i.checked)
                out << i.text;
        return out;
    }
    QList<int> checkedIds() const
    {
        QList<int> out;
        for (const Item &i : items)
            if (i.checked)
                out << i.id;
        return out;
    }
};
