/*
 * Builds a formatting toolbar for QTextEdit editors. It draws its own icons, fills the font and
 * size boxes, and wires each button to a setter that changes the attached editor's characters or
 * blocks. Registered editors are watched through an event filter, so the registered editor that
 * gains focus becomes the attached one. Attach swaps the signal connections, so only that editor's
 * cursor and format changes refresh the controls through updateFromEditor. The m_updating flag
 * keeps that refresh from feeding back into the font boxes, and all controls are disabled while no
 * editor is attached.
 */
#include "edit_control_bar.h"
#include "ui_edit_control_bar.h"

#include "recent_fonts.h"

#include "data/velmora_exception.h"

#include <QEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextList>
#include <QToolButton>
#include <QWidgetAction>

namespace {

constexpr int IconSize = 16;

// Small line drawings, so the bar looks the same whatever icon theme the desktop has.
QIcon drawnIcon(const std::function<void(QPainter &)> &draw)
{
    // The icon is drawn at twice its size with a device pixel ratio of 2, so callers draw in 16 by
    // 16 logical units and still get a sharp image on high-density screens.
    QPixmap pixmap(IconSize * 2, IconSize * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(50, 50, 50), 1.4, Qt::SolidLine, Qt::RoundCap));
    draw(p);
    return QIcon(pixmap);
}

QIcon alignIcon(Qt::Alignment alignment)
{
    return drawnIcon([alignment](QPainter &p) {
        // Four lines sit at y 3.5, 6.5, 9.5 and 12.5, alternating long and short. A short line of
        // 8 starts at x 2 for left, at 2 + (12 - 8) / 2 = 4 for centre, and at 14 - 8 = 6 for
        // right.
        const int widths[] = {12, 8, 12, 8};
        for (int i = 0; i < 4; ++i) {
            const int w = widths[i];
            const double y = 3.5 + i * 3;
            double x = 2;
            if (alignment & Qt::AlignHCenter)
                x = 2 + (12 - w) / 2.0;
            else if (alignment & Qt::AlignRight)
                x = 14 - w;
            p.drawLine(QPointF(x, y), QPointF(x + w, y));
        }
    });
}

QIcon bulletsIcon()
{
    return drawnIcon([](QPainter &p) {
        for (int i = 0; i < 3; ++i) {
            const double y = 4 + i * 4;
            // The save and restore keep the dark brush to the dot alone.
            p.save();
            p.setBrush(QColor(50, 50, 50));
            p.drawEllipse(QPointF(3, y), 1.2, 1.2);
            p.restore();
            p.drawLine(QPointF(6.5, y), QPointF(14, y));
        }
    });
}

QIcon cutIcon()
{
    return drawnIcon([](QPainter &p) {
        p.drawLine(QPointF(5, 2), QPointF(10.5, 11));
        p.drawLine(QPointF(11, 2), QPointF(5.5, 11));
        p.drawEllipse(QPointF(4.5, 12.5), 2, 2);
        p.drawEllipse(QPointF(11.5, 12.5), 2, 2);
    });
}

QIcon copyIcon()
{
    return drawnIcon([](QPainter &p) {
        p.drawRect(QRectF(2.5, 2.5, 7, 8.5));
        // The white fill hides the part of the first sheet it overlaps, so the second sheet
        // appears in front.
        p.setBrush(Qt::white);
        p.drawRect(QRectF(6.5, 5.5, 7, 8.5));
    });
}

QIcon pasteIcon()
{
    return drawnIcon([](QPainter &p) {
        p.setBrush(QColor(222, 190, 120));
        p.drawRoundedRect(QRectF(2.5, 3, 11, 11.5), 1, 1);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(5.5, 1.5, 5, 3));
        p.drawRect(QRectF(5, 6.5, 7, 7));
    });
}

QTextCharFormat families(const QString &family)
{
    QTextCharFormat f;
    f.setFontFamilies(QStringList{family});
    // The RTF reader also sets the single name (Qt hashes only that); keep the two alike.
    f.setProperty(QTextFormat::FontFamily, family);
    return f;
}

QString formatFamily(const QTextCharFormat &f, const QFont &fallback)
{
    // The first entry of the family list wins, then the single family name, then the fallback's
    // family; a list of "Courier New", "Arial" shows Courier New.
    const QStringList list = f.property(QTextFormat::FontFamilies).toStringList();
    if (!list.isEmpty() && !list.first().isEmpty())
        return list.first();
    const QString family = f.stringProperty(QTextFormat::FontFamily);
    return family.isEmpty() ? fallback.family() : family;
}

} // namespace

TframeEditControlBarF::TframeEditControlBarF(QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TframeEditControlBarF>())
{
    ui->setupUi(this);

    ui->btnCut->setIcon(cutIcon());
    ui->btnCopy->setIcon(copyIcon());
    ui->btnPaste->setIcon(pasteIcon());
    ui->btnAlignLeft->setIcon(alignIcon(Qt::AlignLeft));
    ui->btnAlignCenter->setIcon(alignIcon(Qt::AlignHCenter));
    ui->btnAlignRight->setIcon(alignIcon(Qt::AlignRight));
    ui->btnBullets->setIcon(bulletsIcon());

    // Each style button shows its own style in its caption font; f is reloaded from the next
    // button each time, so the styles do not pile up.
    QFont f = ui->btnBold->font();
    f.setBold(true);
    ui->btnBold->setFont(f);
    f = ui->btnItalic->font();
    f.setItalic(true);
    ui->btnItalic->setFont(f);
    f = ui->btnUnderline->font();
    f.setUnderline(true);
    ui->btnUnderline->setFont(f);
    f = ui->btnStrikeOut->font();
    f.setStrikeOut(true);
    ui->btnStrikeOut->setFont(f);

    // Relies on m_textColor and m_highlightColor already holding red and yellow from their member
    // initialisers when the body runs.
    buildColorMenu(ui->btnTextColor, false);
    buildColorMenu(ui->btnHighlightColor, true);

    for (int size : {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72})
        ui->cbFontSize->addItem(QString::number(size));
    fillFontNames();
    // The font list is rebuilt whenever any bar records a recent font, since RecentFonts is a
    // single object for the whole process.
    connect(&RecentFonts::instance(), &RecentFonts::changed, this, &TframeEditControlBarF::fillFontNames);

    connect(ui->btnCut, &QToolButton::clicked, this, [this] { RichEdit()->cut(); });
    connect(ui->btnCopy, &QToolButton::clicked, this, [this] { RichEdit()->copy(); });
    connect(ui->btnPaste, &QToolButton::clicked, this, [this] { RichEdit()->paste(); });
    connect(ui->btnBold, &QToolButton::clicked, this, &TframeEditControlBarF::SetBold);
    connect(ui->btnItalic, &QToolButton::clicked, this, &TframeEditControlBarF::SetItalic);
    connect(ui->btnUnderline, &QToolButton::clicked, this, &TframeEditControlBarF::SetUnderline);
    connect(ui->btnStrikeOut, &QToolButton::clicked, this, &TframeEditControlBarF::SetStrikeOut);
    connect(ui->btnAlignLeft, &QToolButton::clicked, this, [this] { SetAlignment(Qt::AlignLeft); });
    connect(ui->btnAlignCenter, &QToolButton::clicked, this, [this] { SetAlignment(Qt::AlignHCenter); });
    connect(ui->btnAlignRight, &QToolButton::clicked, this, [this] { SetAlignment(Qt::AlignRight); });
    connect(ui->btnBullets, &QToolButton::clicked, this, &TframeEditControlBarF::SetBullets);
    // The main part of each colour button reapplies the last colour picked from its menu.
    connect(ui->btnTextColor, &QToolButton::clicked, this, [this] { SetTextColor(m_textColor); });
    connect(ui->btnHighlightColor, &QToolButton::clicked, this, [this] { SetHighlightColor(m_highlightColor); });
    // textActivated fires when the user picks an entry or confirms typed text, not when
    // updateFromEditor sets the edit text.
    connect(ui->cbFontName, &QComboBox::textActivated, this, [this] { applyFontNameText(); });
    connect(ui->cbFontSize, &QComboBox::textActivated, this, [this] { applyFontSizeText(); });
    // No editor is attached yet, so every control starts disabled.
    updateEnabled();
}

TframeEditControlBarF::~TframeEditControlBarF() = default;

QTextEdit *TframeEditControlBarF::RichEdit() const
{
    if (!m_editor)
        throw mErrorException(QStringLiteral("Установите у фрайма свойста RichEdit"));
    return m_editor;
}

void TframeEditControlBarF::RegisterEditor(QTextEdit *editor)
{
    // Null and already registered editors are ignored. The first editor registered is attached at
    // once, and later ones only when they gain focus.
    if (!editor || m_registered.contains(editor))
        return;
    m_registered.append(editor);
    editor->installEventFilter(this);
    if (!m_editor)
        Attach(editor);
}

bool TframeEditControlBarF::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        auto *editor = qobject_cast<QTextEdit *>(watched);
        // Only editors registered with this bar switch it; the event is passed on unchanged.
        if (editor && editor != m_editor && m_registered.contains(editor))
            Attach(editor);
    }
    return QWidget::eventFilter(watched, event);
}

void TframeEditControlBarF::Attach(QTextEdit *editor)
{
    // Drops the previous editor's connections so its cursor moves no longer refresh the bar.
    for (const auto &c : std::as_const(m_editorConnections))
        disconnect(c);
    m_editorConnections.clear();
    m_editor = editor;
    if (editor) {
        if (editor->document()->isEmpty()) {
            // Typing into an empty editor starts in the 10-point font; that alone is no change.
            const bool modified = editor->document()->isModified();
            QFont font = editor->document()->defaultFont();
            font.setPointSize(10);
            editor->document()->setDefaultFont(font);
            editor->setFontPointSize(10);
            editor->document()->setModified(modified);
        }
        m_editorConnections << connect(editor, &QTextEdit::currentCharFormatChanged, this,
                                       &TframeEditControlBarF::updateFromEditor)
                            << connect(editor, &QTextEdit::cursorPositionChanged, this,
                                       &TframeEditControlBarF::updateFromEditor)
                            << connect(editor, &QObject::destroyed, this, [this] {
                                   // A destroyed editor clears the pointer and disables the
                                   // controls; it stays in m_registered as a null entry.
                                   m_editor.clear();
                                   updateEnabled();
                               });
    }
    // Attach(nullptr) is accepted and only disables the controls, because updateFromEditor then
    // returns at once.
    updateEnabled();
    updateFromEditor();
}

void TframeEditControlBarF::updateEnabled()
{
    const bool on = !m_editor.isNull();
    // findChildren searches recursively, so the swatch buttons inside the colour menus, which
    // descend from the tool buttons, are enabled and disabled with them.
    for (QWidget *w : findChildren<QWidget *>())
        if (qobject_cast<QToolButton *>(w) || qobject_cast<QComboBox *>(w))
            w->setEnabled(on);
}

void TframeEditControlBarF::updateFromEditor()
{
    if (!m_editor)
        return;
    // While this flag is set, applyFontNameText and applyFontSizeText return at once.
    m_updating = true;
    const QTextCharFormat f = m_editor->currentCharFormat();
    const QFont docFont = m_editor->document()->defaultFont();
    ui->cbFontName->setEditText(formatFamily(f, docFont));
    double points = f.fontPointSize();
    // A size of 0 or less means the character format has no size of its own, so the document's
    // default is shown instead, for example 10 after Attach has reset an empty editor.
    if (points <= 0)
        points = docFont.pointSizeF();
    ui->cbFontSize->setEditText(QString::number(points));
    // DemiBold (600) and anything heavier counts as bold, so Bold (700) checks the button.
    ui->btnBold->setChecked(f.fontWeight() >= QFont::DemiBold);
    ui->btnItalic->setChecked(f.fontItalic());
    ui->btnUnderline->setChecked(f.fontUnderline());
    ui->btnStrikeOut->setChecked(f.fontStrikeOut());
    const Qt::Alignment a = m_editor->alignment() & Qt::AlignHorizontal_Mask;
    ui->btnAlignCenter->setChecked(a & Qt::AlignHCenter);
    ui->btnAlignRight->setChecked(bool(a & Qt::AlignRight) && !(a & Qt::AlignLeft));
    // Left is checked when neither other button is and the block is not justified. A block with no
    // horizontal alignment set therefore shows as left, and a justified block checks none of the
    // three.
    ui->btnAlignLeft->setChecked(!ui->btnAlignCenter->isChecked() && !ui->btnAlignRight->isChecked()
                                 && !(a & Qt::AlignJustify));
    ui->btnBullets->setChecked(m_editor->textCursor().currentList() != nullptr);
    m_updating = false;
}

void TframeEditControlBarF::fillFontNames()
{
    // The typed text is kept across the rebuild, and signals are blocked so clearing and refilling
    // the box emit nothing.
    const QString current = ui->cbFontName->currentText();
    ui->cbFontName->blockSignals(true);
    ui->cbFontName->clear();
    const QStringList recent = RecentFonts::instance().names();
    ui->cbFontName->addItems(recent);
    if (!recent.isEmpty())
        ui->cbFontName->insertSeparator(ui->cbFontName->count());
    ui->cbFontName->addItems(QFontDatabase::families());
    ui->cbFontName->setEditText(current);
    ui->cbFontName->blockSignals(false);
}

void TframeEditControlBarF::mergeFormat(const QTextCharFormat &format)
{
    QTextEdit *editor = RichEdit();
    QTextCursor cursor = editor->textCursor();
    // A selection takes the format directly, and the merge into the current format makes it apply
    // to text typed next; RichEdit throws when no editor is attached.
    if (cursor.hasSelection())
        cursor.mergeCharFormat(format);
    editor->mergeCurrentCharFormat(format);
}

void TframeEditControlBarF::applyFontNameText()
{
    if (m_updating || !m_editor)
        return;
    const QString family = ui->cbFontName->currentText().trimmed();
    if (!family.isEmpty())
        SetFontName(family);
}

void TframeEditControlBarF::applyFontSizeText()
{
    if (m_updating || !m_editor)
        return;
    bool ok = false;
    // A comma is accepted as the decimal separator, so "10,5" gives 10.5. Text that does not
    // parse, or lies outside 1 to 1638, resets the box to the editor's current size.
    const double points = ui->cbFontSize->currentText().trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    if (ok && points >= 1 && points <= 1638)
        SetFontSize(points);
    else
        updateFromEditor();
}

void TframeEditControlBarF::SetFontName(const QString &family)
{
    mergeFormat(families(family));
    // Recording the font emits changed, which rebuilds the font box of every bar while keeping its
    // text.
    RecentFonts::instance().use(family);
    m_editor->setFocus();
}

void TframeEditControlBarF::SetFontSize(double points)
{
    QTextCharFormat f;
    f.setFontPointSize(points);
    mergeFormat(f);
    m_editor->setFocus();
}

void TframeEditControlBarF::SetBold(bool on)
{
    QTextCharFormat f;
    f.setFontWeight(on ? QFont::Bold : QFont::Normal);
    mergeFormat(f);
}

void TframeEditControlBarF::SetItalic(bool on)
{
    QTextCharFormat f;
    f.setFontItalic(on);
    mergeFormat(f);
}

void TframeEditControlBarF::SetUnderline(bool on)
{
    QTextCharFormat f;
    f.setFontUnderline(on);
    mergeFormat(f);
}

void TframeEditControlBarF::SetStrikeOut(bool on)
{
    QTextCharFormat f;
    f.setFontStrikeOut(on);
    mergeFormat(f);
}

namespace {
// The automatic colour is the absence of one, which a merge cannot express: the
// property is cleared character by character over the selection and for typing.
void clearCharProperty(QTextEdit *editor, void (QTextFormat::*clear)(int), int property)
{
    QTextCursor cursor = editor->textCursor();
    if (cursor.hasSelection()) {
        cursor.beginEditBlock();
        const int end = cursor.selectionEnd();
        QTextCursor walk(editor->document());
        // The walk selects one character at a time, clears the property in that character's format
        // and sets the format back. It then collapses the selection so the next step starts after
        // that character. The edit block makes the whole pass a single undo step.
        walk.setPosition(cursor.selectionStart());
        while (walk.position() < end) {
            walk.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
            QTextCharFormat f = walk.charFormat();
            (f.*clear)(property);
            walk.setCharFormat(f);
            walk.clearSelection();
        }
        cursor.endEditBlock();
    }
    // The format for typing is cleared as well, with or without a selection.
    QTextCharFormat f = editor->currentCharFormat();
    (f.*clear)(property);
    editor->setCurrentCharFormat(f);
}
} // namespace

void TframeEditControlBarF::SetTextColor(const QColor &color)
{
    if (color.isValid()) {
        // Only a valid colour is remembered and shown on the button; clearing leaves the last
        // picked colour for the button's main click.
        m_textColor = color;
        setColorIcon(ui->btnTextColor, color, false);
        QTextCharFormat f;
        f.setForeground(color);
        mergeFormat(f);
        return;
    }
    clearCharProperty(RichEdit(), &QTextFormat::clearProperty, QTextFormat::ForegroundBrush);
}

void TframeEditControlBarF::SetHighlightColor(const QColor &color)
{
    if (color.isValid()) {
        m_highlightColor = color;
        setColorIcon(ui->btnHighlightColor, color, true);
        QTextCharFormat f;
        f.setBackground(color);
        mergeFormat(f);
        return;
    }
    clearCharProperty(RichEdit(), &QTextFormat::clearProperty, QTextFormat::BackgroundBrush);
}

void TframeEditControlBarF::SetAlignment(Qt::Alignment alignment)
{
    // AlignAbsolute makes left and right literal whatever the layout direction; the buttons are
    // refreshed right away.
    RichEdit()->setAlignment(alignment | Qt::AlignAbsolute);
    updateFromEditor();
}

void TframeEditControlBarF::SetBullets(bool on)
{
    QTextEdit *editor = RichEdit();
    QTextCursor cursor = editor->textCursor();
    cursor.beginEditBlock();
    if (on) {
        // A paragraph already in a list is left as it is; otherwise a disc-bulleted list with
        // indent 1 is created from the cursor's paragraph.
        if (!cursor.currentList()) {
            QTextListFormat lf;
            lf.setStyle(QTextListFormat::ListDisc);
            lf.setIndent(1);
            cursor.createList(lf);
        }
    } else {
        // Turning bullets off walks every block from the selection's start through the block
        // holding its end, taking each out of its list and resetting its indent to 0.
        QTextBlock block = editor->document()->findBlock(cursor.selectionStart());
        const QTextBlock last = editor->document()->findBlock(cursor.selectionEnd());
        while (block.isValid()) {
            if (QTextList *list = block.textList()) {
                list->remove(block);
                QTextCursor c(block);
                QTextBlockFormat bf = block.blockFormat();
                bf.setIndent(0);
                c.setBlockFormat(bf);
            }
            if (block == last)
                break;
            block = block.next();
        }
    }
    cursor.endEditBlock();
    updateFromEditor();
}

QList<QColor> TframeEditControlBarF::StandardColors()
{
    // Sixteen colours, which buildColorMenu lays out eight to a row.
    return {QColor(0, 0, 0),     QColor(128, 0, 0),   QColor(0, 128, 0),   QColor(128, 128, 0),
            QColor(0, 0, 128),   QColor(128, 0, 128), QColor(0, 128, 128), QColor(128, 128, 128),
            QColor(192, 192, 192), QColor(255, 0, 0), QColor(0, 255, 0),   QColor(255, 255, 0),
            QColor(0, 0, 255),   QColor(255, 0, 255), QColor(0, 255, 255), QColor(255, 255, 255)};
}

void TframeEditControlBarF::setColorIcon(QToolButton *button, const QColor &color, bool highlight)
{
    button->setIcon(drawnIcon([&](QPainter &p) {
        if (highlight) {
            p.setPen(QPen(QColor(50, 50, 50), 1.2));
            QPainterPath pen;
            pen.moveTo(5, 10);
            pen.lineTo(10, 2);
            pen.lineTo(13, 4);
            pen.lineTo(8, 12);
            pen.closeSubpath();
            p.drawPath(pen);
        } else {
            QFont font = p.font();
            font.setPixelSize(12);
            font.setBold(true);
            p.setFont(font);
            p.drawText(QRectF(0, -1, IconSize, 13), Qt::AlignCenter, QStringLiteral("А"));
        }
        // Both kinds of icon end with a bar in the given colour across the bottom.
        p.fillRect(QRectF(1, 12.5, 14, 3), color);
    }));
}

void TframeEditControlBarF::buildColorMenu(QToolButton *button, bool highlight)
{
    button->setPopupMode(QToolButton::MenuButtonPopup);
    setColorIcon(button, highlight ? m_highlightColor : m_textColor, highlight);
    auto *menu = new QMenu(button);
    auto *grid = new QWidget(menu);
    auto *layout = new QGridLayout(grid);
    layout->setSpacing(2);
    layout->setContentsMargins(4, 4, 4, 4);
    const QList<QColor> colors = StandardColors();
    for (int i = 0; i < colors.size(); ++i) {
        auto *swatch = new QToolButton(grid);
        swatch->setObjectName(QStringLiteral("swatch%1").arg(i));
        swatch->setAutoRaise(true);
        swatch->setFixedSize(20, 20);
        // Each swatch is a 14 by 14 square of its colour with a one-pixel outline drawn by the
        // default pen.
        QPixmap pixmap(14, 14);
        pixmap.fill(colors[i]);
        QPainter(&pixmap).drawRect(0, 0, 13, 13);
        swatch->setIcon(QIcon(pixmap));
        swatch->setToolTip(colors[i].name());
        const QColor color = colors[i];
        connect(swatch, &QToolButton::clicked, this, [this, menu, color, highlight] {
            menu->close();
            highlight ? SetHighlightColor(color) : SetTextColor(color);
        });
        // The index divided by eight gives the row and the remainder gives the column, so swatch
        // 10 goes to row 1, column 2.
        layout->addWidget(swatch, i / 8, i % 8);
    }
    auto *action = new QWidgetAction(menu);
    action->setDefaultWidget(grid);
    menu->addAction(action);
    menu->addSeparator();
    // The last entry passes an invalid colour, which clears the text colour or the highlight
    // instead of setting one.
    menu->addAction(highlight ? QStringLiteral("Без выделения") : QStringLiteral("Авто"), this,
                    [this, highlight] { highlight ? SetHighlightColor(QColor()) : SetTextColor(QColor()); });
    button->setMenu(menu);
}
