#pragma once

#include "bugs/attachments_list.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class QPdfDocument;
class QPdfView;
class QTabWidget;
class TDM;
namespace Ui {
class TAttachments_ListF;
}

// The list of files kept with a bug, a test or a test group, its commands and a
// preview of the current file below it.
class TAttachments_ListF : public QWidget
{
    Q_OBJECT

public:
    explicit TAttachments_ListF(TDM &dm, QWidget *parent = nullptr);
    ~TAttachments_ListF() override;

    // kind 'B' bug, 'C' test, 'T' test group; a negative id is the provisional key
    // of a bug not saved yet. Loads the list.
    void setOwner(QChar kind, int ownerId);
    // Binds and loads; markPage is the tab page that shows the attachment mark
    // while the list has rows (or null); read-only disables adding and deleting.
    void ShowAttachments(int ownerId, QChar kind, QWidget *markPage, bool readOnly);
    void setReadOnly(bool readOnly);

    AttachmentList &attachments() { return m_list; }

    enum class PreviewKind { Blank, Picture, Text, Html, Pdf, Other };
    PreviewKind shownPreview() const { return m_shown; }
    static PreviewKind KindOfFile(const QString &path);

    // The commands, also for tests.
    void AddAttachment(bool asLink);
    void OpenAttachment();
    void SaveAttachment();
    void DeleteAttachment();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void reload();
    void updateMark();
    void showPreview();
    int currentRow() const;

    std::unique_ptr<Ui::TAttachments_ListF> ui;
    AttachmentList m_list;
    QPointer<QWidget> m_markPage;
    bool m_readOnly = false;
    PreviewKind m_shown = PreviewKind::Blank;
    bool m_previewPending = false;
    QPdfDocument *m_pdf = nullptr;
    QPdfView *m_pdfView = nullptr;
};
