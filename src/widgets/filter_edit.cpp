/*
 * Line edits that filter the rows of a ClientDataSet by typed text. A static registry holds every
 * edit attached to a set: setFilter detaches from any earlier set, registers and applies the
 * filters again, typing applies them again through textChanged, and destruction detaches.
 * applyFilters gives the set a rowFilter callback only while some edit attached to it has text.
 * That callback calls rowMatches, which a row passes only if every such edit accepts it, and
 * afterwards each attached edit emits filterApplied.
 */
#include "widgets/filter_edit.h"

#include "data/client_data_set.h"

TFltEdit::TFltEdit(QWidget *parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (m_ds)
            applyFilters(m_ds);
    });
}

TFltEdit::~TFltEdit()
{
    detach();
}

QList<TFltEdit *> &TFltEdit::registry()
{
    static QList<TFltEdit *> edits;
    return edits;
}

void TFltEdit::detach()
{
    // The set is kept before m_ds is cleared, because the edits still on it need their filter
    // rebuilt. Removing this edit from the registry first keeps it out of that rebuilt filter.
    ClientDataSet *ds = m_ds;
    registry().removeAll(this);
    m_ds = nullptr;
    if (ds)
        applyFilters(ds);
}

void TFltEdit::setFilter(ClientDataSet *ds, const QString &fieldName)
{
    // Detaching first takes this edit out of the filter of its previous set and keeps it from
    // being registered twice.
    detach();
    m_ds = ds;
    m_field = fieldName;
    if (ds) {
        registry().append(this);
        applyFilters(ds);
    }
}

bool TFltEdit::rowMatches(const ClientDataSet &ds, int row)
{
    for (const TFltEdit *e : registry()) {
        if (e->m_ds != &ds)
            continue;
        const QString needle = e->text();
        if (needle.isEmpty())
            continue;
        // An edit with empty text, a field name the set does not know, or a long or unreadable
        // column lets every row through.
        const int c = ds.indexOf(e->m_field);
        if (c < 0)
            continue;
        const DataColumn::Kind kind = ds.columns()[c].kind;
        // Only columns that read as short text or numbers can be filtered by typing.
        if (kind == DataColumn::Blob || kind == DataColumn::Memo || kind == DataColumn::Other)
            continue;
        const QVariant &v = ds.value(row, c);
        // A null value cannot contain the text, so the row is hidden. Otherwise the match ignores
        // case: "ab" matches the value "xABy".
        if (v.isNull())
            return false;
        if (!v.toString().contains(needle, Qt::CaseInsensitive))
            return false;
    }
    return true;
}

void TFltEdit::applyFilters(ClientDataSet *ds)
{
    // The callback is installed only when at least one attached edit has text; otherwise rowFilter
    // is cleared and all rows show.
    bool any = false;
    for (const TFltEdit *e : registry())
        if (e->m_ds == ds && !e->text().isEmpty())
            any = true;
    if (any)
        ds->rowFilter = [](const ClientDataSet &set, int row) { return rowMatches(set, row); };
    else
        ds->rowFilter = nullptr;
    for (TFltEdit *e : registry())
        if (e->m_ds == ds)
            emit e->filterApplied(ds);
}
