/*
 * Shows a BugNotes tree in a QTreeWidget and turns the toolbar and key commands into calls on it.
 * Each tree item carries the address of its BugNote under kNoteRole. The delegate reads that
 * address to draw the heading, in bold while unread, with up to three preview lines of text under
 * it. After every change Rebuild throws away all items and creates them again, then restores the
 * focus by note pointer. For that reason, the BugNotes given to setNotes must outlive its use
 * here, and a removed note's items must not be touched before the next Rebuild. Note text is shown
 * and entered through the replaceable editNoteText.
 */
#include "bugs/bug_notes_frame.h"

#include "bugs/edit_blob_text_form.h"
#include "data/du.h"
#include "data/velmora_exception.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The role holds the note's address as quintptr; items point at notes but do not own them.
constexpr int kNoteRole = Qt::UserRole + 1;
constexpr int kPreviewLines = 3;

// Turns CR LF and lone CR into LF, drops trailing blank lines and keeps at most three lines,
// marking a cut with an ellipsis. "a\r\nb\n\nc\nd\n\n" gives a, b, "", c, d after trimming, which
// is cut to a, b and " …". Empty text gives no lines.
QStringList previewLines(const QString &text)
{
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = t.split(QLatin1Char('\n'));
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    if (lines.size() > kPreviewLines) {
        lines = lines.mid(0, kPreviewLines);
        lines.last() += QStringLiteral(" …");
    }
    return lines;
}

// Draws a note as its heading (bold while unread) with the first lines of its text
// under it, so the discussion can be followed without opening each note.
class NoteDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The style draws background, selection and focus with the text cleared; the heading and
        // preview are then drawn by hand.
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString heading = opt.text;
        opt.text.clear();
        QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

        const BugNote *note = noteAt(index);
        const bool selected = opt.state.testFlag(QStyle::State_Selected);
        const QPalette::ColorGroup group = opt.state.testFlag(QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
        const QRect r = opt.rect.adjusted(4, 2, -4, -2);
        painter->save();
        QFont headFont = opt.font;
        // Only stored, unread notes are bold; a new note also has read false but is drawn
        // normally.
        headFont.setBold(note && note->stored && !note->read);
        painter->setFont(headFont);
        painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Link));
        const QFontMetrics hm(headFont);
        painter->drawText(QRect(r.left(), r.top(), r.width(), hm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          hm.elidedText(heading, Qt::ElideRight, r.width()));
        painter->setFont(opt.font);
        painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        const QFontMetrics fm(opt.font);
        // The preview lines start under the heading, indented 12 px, and each is elided to the
        // remaining width.
        int y = r.top() + hm.height();
        for (const QString &line : previewLines(note ? note->text : QString())) {
            painter->drawText(QRect(r.left() + 12, y, r.width() - 12, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                              fm.elidedText(line, Qt::ElideRight, r.width() - 12));
            y += fm.height();
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QFont bold = option.font;
        bold.setBold(true);
        const BugNote *note = noteAt(index);
        const int lines = int(previewLines(note ? note->text : QString()).size());
        const QSize base = QStyledItemDelegate::sizeHint(option, index);
        // Height is the bold heading line, plus one normal line per preview line, plus 6 px. A 16
        // px heading with two 15 px lines gives 52 px. Width comes from the base hint.
        return {base.width(), QFontMetrics(bold).height() + lines * QFontMetrics(option.font).height() + 6};
    }

private:
    static const BugNote *noteAt(const QModelIndex &index)
    {
        // An item without this role yields 0, that is, a null note, which paint and sizeHint
        // accept.
        return reinterpret_cast<const BugNote *>(index.data(kNoteRole).value<quintptr>());
    }
};

// The notes are always fully expanded: no fold markers beside notes with answers.
class NotesTree : public QTreeWidget
{
public:
    using QTreeWidget::QTreeWidget;

protected:
    // Leaving this empty draws no branch lines or fold markers at all.
    void drawBranches(QPainter *, const QRect &, const QModelIndex &) const override {}
};

} // namespace

TBugNotesFrame::TBugNotesFrame(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolBar = new QToolBar(QStringLiteral("Заметки"), this);
    m_toolBar->setObjectName(QStringLiteral("tbNotes"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_tree = new NotesTree(this);
    m_tree->setObjectName(QStringLiteral("tvNotes"));
    m_tree->setColumnCount(1);
    m_tree->setHeaderLabels({QStringLiteral("Текст заметок")});
    m_tree->setItemDelegate(new NoteDelegate(m_tree));
    m_tree->setUniformRowHeights(false);
    m_tree->setItemsExpandable(false); // always fully expanded
    m_tree->setRootIsDecorated(false); // nothing to fold: answers are always shown
    m_tree->setExpandsOnDoubleClick(false);
    m_tree->setWordWrap(false);
    layout->addWidget(m_toolBar);
    layout->addWidget(m_tree, 1);

    QStyle *st = style();
    // Each action is added to the tree. A WidgetShortcut then fires only while the tree has focus,
    // while the mark-read keys work anywhere in the window.
    auto make = [this](const char *name, const QString &text, const QString &hint, const QKeySequence &key,
                       Qt::ShortcutContext context) {
        auto *a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        a->setToolTip(hint);
        a->setStatusTip(hint);
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(context);
        }
        m_tree->addAction(a);
        return a;
    };
    acAddNote = make("acAddNote", QStringLiteral("Заметка"), QStringLiteral("Добавить заметку 1-го уровня"),
                     QKeySequence(Qt::CTRL | Qt::Key_Insert), Qt::WidgetShortcut);
    acAnswerNote = make("acAnswerNote", QStringLiteral("Ответ"), QStringLiteral("Добавить \"подзаметку\" к текущей заметке"),
                        QKeySequence(Qt::Key_Insert), Qt::WidgetShortcut);
    acReadNote = make("acReadNote", QStringLiteral("Читать"), QStringLiteral("Просмотр выделенной заметки в отдельном окне"),
                      QKeySequence(), Qt::WidgetShortcut);
    acMarkRead = make("acMarkRead", QStringLiteral("Текущая"), QStringLiteral("Отметить выделенную заметку прочитанной"),
                      QKeySequence(Qt::CTRL | Qt::Key_R), Qt::WindowShortcut);
    acMarkBranch = make("acMarkBranch", QStringLiteral("Вся ветка"),
                        QStringLiteral("Отметить прочитанными выделенную заметку и ответы на неё"),
                        QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_R), Qt::WindowShortcut);
    acMarkAll = make("acMarkAll", QStringLiteral("Все заметки"), QStringLiteral("Отметить прочитанными все заметки"),
                     QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::ALT | Qt::Key_R), Qt::WindowShortcut);
    acDeleteNote = make("acDeleteNote", QStringLiteral("Удалить"), QStringLiteral("Удалить ещё не сохранённую заметку"),
                        QKeySequence(Qt::Key_Delete), Qt::WidgetShortcut);
    acAddNote->setIcon(st->standardIcon(QStyle::SP_FileIcon));
    acAnswerNote->setIcon(st->standardIcon(QStyle::SP_ArrowRight));
    acReadNote->setIcon(st->standardIcon(QStyle::SP_FileDialogContentsView));

    // The three mark commands are reached on screen only through this menu. acDeleteNote is on no
    // toolbar and works through its Delete key in the tree.
    auto *readMenu = new QMenu(this);
    readMenu->addActions({acMarkRead, acMarkBranch, acMarkAll});
    acReadMenu = new QAction(st->standardIcon(QStyle::SP_DialogApplyButton), QStringLiteral("Прочтено"), this);
    acReadMenu->setObjectName(QStringLiteral("acReadMenu"));
    acReadMenu->setToolTip(QStringLiteral("Отметить заметки прочитанными"));
    acReadMenu->setMenu(readMenu);
    m_toolBar->addActions({acAddNote, acAnswerNote, acReadNote, acReadMenu});
    // InstantPopup makes a click open the menu, because acReadMenu itself has no triggered
    // handler.
    if (auto *button = qobject_cast<QToolButton *>(m_toolBar->widgetForAction(acReadMenu)))
        button->setPopupMode(QToolButton::InstantPopup);

    connect(acAddNote, &QAction::triggered, this, &TBugNotesFrame::AddNote);
    connect(acAnswerNote, &QAction::triggered, this, &TBugNotesFrame::AddAnswer);
    connect(acReadNote, &QAction::triggered, this, &TBugNotesFrame::ReadNote);
    connect(acMarkRead, &QAction::triggered, this, [this] { MarkRead(BugNotes::ReadScope::Current); });
    connect(acMarkBranch, &QAction::triggered, this, [this] { MarkRead(BugNotes::ReadScope::Branch); });
    connect(acMarkAll, &QAction::triggered, this, [this] { MarkRead(BugNotes::ReadScope::All); });
    connect(acDeleteNote, &QAction::triggered, this, &TBugNotesFrame::RemoveNote);
    // A double-click reads the note only while the read command is enabled, which setPageShown
    // controls.
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (acReadNote->isEnabled())
            ReadNote();
    });

    // The default editor uses the window as parent. An empty optional means no text was taken, and
    // every caller then stops.
    editNoteText = [this](const QString &text, bool readOnly) {
        return EditNoteText(QStringLiteral("Заметки"), text, readOnly, window());
    };
}

QIcon TBugNotesFrame::PageIcon(bool unread)
{
    // The badge is a 7×7 px dot in the top-right corner of the 16×16 pixmap.
    QPixmap pixmap = QApplication::style()->standardIcon(QStyle::SP_FileDialogDetailedView).pixmap(16, 16);
    if (unread) {
        // A red dot in the corner: something new to read.
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 1));
        p.setBrush(QColor(0xd0, 0x20, 0x20));
        p.drawEllipse(QRectF(8.5, 0.5, 7, 7));
    }
    return QIcon(pixmap);
}

void TBugNotesFrame::setNotes(BugNotes *notes)
{
    // A null notes object leaves the tree empty and reports 0 unread.
    m_notes = notes;
    Rebuild();
}

BugNote *TBugNotesFrame::noteOf(const QTreeWidgetItem *item)
{
    return item ? reinterpret_cast<BugNote *>(item->data(0, kNoteRole).value<quintptr>()) : nullptr;
}

BugNote *TBugNotesFrame::focusedNote() const
{
    return noteOf(m_tree->currentItem());
}

// A linear walk over every item in the tree, comparing stored addresses.
QTreeWidgetItem *TBugNotesFrame::itemOf(const BugNote *note) const
{
    if (!note)
        return nullptr;
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        if (noteOf(*it) == note)
            return *it;
    return nullptr;
}

void TBugNotesFrame::setFocusedNote(const BugNote *note)
{
    if (QTreeWidgetItem *item = itemOf(note))
        m_tree->setCurrentItem(item);
}

void TBugNotesFrame::addItems(const std::vector<std::unique_ptr<BugNote>> &level, QTreeWidgetItem *parent)
{
    for (const auto &note : level) {
        auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
        item->setText(0, note->heading);
        item->setData(0, kNoteRole, QVariant::fromValue(quintptr(note.get())));
        item->setToolTip(0, note->text);
        addItems(note->answers, item);
    }
}

void TBugNotesFrame::Rebuild()
{
    // The note pointer is taken before clear deletes the items, because only the note survives the
    // rebuild.
    const BugNote *focused = focusedNote();
    m_tree->clear();
    if (m_notes)
        addItems(m_notes->topLevel(), nullptr);
    // Expanded here because setItemsExpandable(false) leaves the user no way to open a branch.
    m_tree->expandAll();
    setFocusedNote(focused);
    // Emitted on every rebuild, whether or not the count changed, so listeners such as a page icon
    // stay in step.
    emit unreadCountChanged(m_notes ? m_notes->unreadCount() : 0);
}

void TBugNotesFrame::setPageShown(bool shown)
{
    // Only adding, answering and reading follow the page; the mark-read and delete commands stay
    // as they are.
    for (QAction *a : {acAddNote, acAnswerNote, acReadNote})
        a->setEnabled(shown);
}

void TBugNotesFrame::addNote(BugNote *parent)
{
    if (!m_notes)
        return;
    // A new note starts empty and editable.
    const std::optional<QString> text = editNoteText(QString(), false);
    if (!text)
        return;
    // AddAnswer with no focused note passes null, which adds a top-level note.
    BugNote *added = m_notes->AddNote(parent, *text);
    Rebuild();
    setFocusedNote(added);
    emit notesChanged();
}

void TBugNotesFrame::AddNote()
{
    addNote(nullptr);
}

void TBugNotesFrame::AddAnswer()
{
    addNote(focusedNote());
}

void TBugNotesFrame::ReadNote()
{
    BugNote *note = focusedNote();
    if (!m_notes || !note)
        return;
    // Stored notes belong to the discussion as written; only a new one can change.
    const std::optional<QString> text = editNoteText(note->text, note->stored);
    // For a stored note the editor is read-only, and any text it returns is ignored.
    if (!text || note->stored)
        return;
    m_notes->EditText(note, *text);
    Rebuild();
    emit notesChanged();
}

void TBugNotesFrame::MarkRead(BugNotes::ReadScope scope)
{
    if (!m_notes)
        return;
    BugNote *note = focusedNote();
    // Current and Branch need a focused note; All works without one.
    if (!note && scope != BugNotes::ReadScope::All)
        return;
    // Only VelmoraError is caught and shown; any other exception leaves this method before the
    // rebuild.
    try {
        m_notes->MarkRead(note, scope);
    } catch (const VelmoraError &e) {
        TDU::ShowMessageBox(e.message(), nullptr, UserInteraction::Critical);
    }
    // Marks written before a failure stay, and are shown.
    Rebuild();
}

void TBugNotesFrame::RemoveNote()
{
    BugNote *note = focusedNote();
    // Stored notes are refused before the question is asked.
    if (!m_notes || !note || note->stored)
        return;
    if (!TDU::AskYesNo(DeleteQuestionText()))
        return;
    // The next note keeps the focus rather than the tree's first.
    QTreeWidgetItem *item = itemOf(note);
    // True when i is the removed item itself or lies anywhere below it.
    auto inBranch = [item](const QTreeWidgetItem *i) {
        for (; i; i = i->parent())
            if (i == item)
                return true;
        return false;
    };
    // With A, its answer A1, then B, removing A skips A1, which is in A's branch, and lands on B.
    // If nothing follows the branch, the item above A is used.
    QTreeWidgetItem *next = m_tree->itemBelow(item);
    while (next && inBranch(next))
        next = m_tree->itemBelow(next);
    // Taken before Remove, because Remove destroys the note and its answers.
    const BugNote *after = noteOf(next ? next : m_tree->itemAbove(item));
    m_notes->Remove(note);
    // Clearing the current item keeps Rebuild from taking the destroyed note's address as the note
    // to refocus.
    m_tree->setCurrentItem(nullptr);
    Rebuild();
    setFocusedNote(after);
    emit notesChanged();
}
