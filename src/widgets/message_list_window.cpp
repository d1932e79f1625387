/*
 * A non-modal dialog that collects formatted lines in reMessages while work runs. AddLine parses
 * each line with MessageLineFormat, inserts it at the requested place, shows the dialog and
 * disables the close button. WaitForClose enables the button and runs a nested event loop until
 * BitBtn1Click clears and hides the list and quits that loop. closeEvent refuses to close while
 * the button is disabled.
 */
#include "widgets/message_list_window.h"

#include "ui_message_list_window.h"
#include "widgets/message_line_format.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QTextBlock>
#include <QTextCursor>

TPutMess_f::TPutMess_f(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TPutMess_f>())
{
    ui->setupUi(this);
    setModal(false);
    connect(ui->BitBtn1, &QPushButton::clicked, this, &TPutMess_f::BitBtn1Click);
}

TPutMess_f::~TPutMess_f() = default;

int TPutMess_f::lineCount() const
{
    // An empty document still has one block, so m_empty is needed for the count to be 0 before the
    // first line.
    return m_empty ? 0 : ui->reMessages->document()->blockCount();
}

QString TPutMess_f::lineText(int line) const
{
    return ui->reMessages->document()->findBlockByNumber(line).text();
}

void TPutMess_f::AddLine(const QString &line, int position)
{
    const MessageLineFormat f = MessageLineFormat::parse(line);
    QTextDocument *doc = ui->reMessages->document();
    QTextCursor c(doc);
    const int count = lineCount();
    int at = position;
    // Example with 3 lines: -1 gives 3 (append), -2 gives 2 (before the last), 7 is clamped to 3
    // and -5 to 0. With no lines every position appends.
    if (position == -1 || count == 0)
        at = count;
    else if (position == -2)
        at = count - 1;
    at = qBound(0, at, count);

    QTextBlockFormat block;
    block.setAlignment(f.alignment == MessageLineFormat::Right    ? Qt::AlignRight
                       : f.alignment == MessageLineFormat::Center ? Qt::AlignHCenter
                                                                  : Qt::AlignLeft);
    QTextCharFormat chars;
    if (f.fixedPitch) {
        chars.setFontFamilies({QStringLiteral("Courier New Cyr"), QStringLiteral("Courier New"), QStringLiteral("monospace")});
        chars.setFontFixedPitch(true);
    }
    if (f.style != MessageLineFormat::Normal) {
        chars.setFontWeight(QFont::Bold);
        chars.setForeground(f.style == MessageLineFormat::Error ? QColor(Qt::red) : QColor(Qt::blue));
    }

    // The first line fills the document's existing empty block, so no blank line is left above it.
    if (m_empty) {
        c.setBlockFormat(block);
        c.setCharFormat(chars);
        c.insertText(f.text);
        m_empty = false;
    } else if (at >= count) {
        c.movePosition(QTextCursor::End);
        c.insertBlock(block, chars);
        c.insertText(f.text);
    } else {
        // A block break at the start of line at pushes that line down. The cursor then steps back
        // into the new empty block, which takes the format and text.
        c.setPosition(doc->findBlockByNumber(at).position());
        c.insertBlock();
        c.movePosition(QTextCursor::PreviousBlock);
        c.setBlockFormat(block);
        c.setCharFormat(chars);
        c.insertText(f.text, chars);
    }
    if (!isVisible())
        show();
    // Each new line disables the button again, so the list cannot be closed while lines are still
    // coming.
    ui->BitBtn1->setEnabled(false);
    ui->reMessages->viewport()->update();
}

void TPutMess_f::WaitForClose()
{
    // A hidden list returns at once, since there is nothing to wait for.
    if (!isVisible())
        return;
    ui->BitBtn1->setEnabled(true);
    QEventLoop loop;
    m_wait = &loop;
    // exec blocks until BitBtn1Click calls quit; m_wait is how the click finds the running loop.
    loop.exec();
    m_wait = nullptr;
    ui->BitBtn1->setEnabled(false);
}

void TPutMess_f::BitBtn1Click()
{
    // Clearing and setting m_empty makes the next AddLine start a fresh list.
    ui->reMessages->clear();
    m_empty = true;
    hide();
    if (m_wait)
        m_wait->quit();
}

void TPutMess_f::closeEvent(QCloseEvent *event)
{
    // Closing while lines keep coming would lose them: only "Закрыть" ends the list.
    if (!ui->BitBtn1->isEnabled()) {
        event->ignore();
        return;
    }
    BitBtn1Click();
    event->accept();
}
