#pragma once

#include "security/record_history.h"

#include <QDialog>
#include <memory>
#include <vector>

namespace Ui {
class TLogEventDtlViewF;
}
class ClientDataSet;
class QTextDocument;
class TDM;

// The change history of a record: creator and last editor, and one line per
// logged column change with its old and new value shown formatted underneath.
class TLogEventDtlViewF : public QDialog
{
    Q_OBJECT

public:
    explicit TLogEventDtlViewF(QWidget *parent = nullptr);
    ~TLogEventDtlViewF() override;

    // The history of one saved record (the current row of the set), shown modally.
    static void ShowRecordHistory(const QString &tableName, int key, const ClientDataSet &record,
                                  QWidget *parent = nullptr);
    // The history a given query returns; creator and time are looked for among the
    // lines of tableName.
    static void ShowHistory(const QString &sql, const QString &tableName, const ClientDataSet &record,
                            QWidget *parent = nullptr);

    // Fills the window without showing it.
    void LoadHistory(TDM &dm, const QString &sql, const QString &tableName, const ClientDataSet &record);
    const RecordHistory &history() const { return m_history; }

    // The formatted old and new value of a line, made when first drawn.
    QTextDocument *OldDocument(int line);
    QTextDocument *NewDocument(int line);

private slots:
    void cbHideSysFldClick();

private:
    void fillGrid();
    QTextDocument *document(int line, bool isNew);

    std::unique_ptr<Ui::TLogEventDtlViewF> ui;
    RecordHistory m_history;
    std::vector<std::unique_ptr<QTextDocument>> m_documents; // two per line: old, new
};
