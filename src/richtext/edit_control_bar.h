#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

class QTextCharFormat;
class QTextEdit;
class QToolButton;

namespace Ui {
class TframeEditControlBarF;
}

// The formatting bar shared by the rich-text editors of a window. It acts on the attached
// editor; editors registered with it attach themselves when they receive the focus.
class TframeEditControlBarF : public QWidget
{
    Q_OBJECT
public:
    explicit TframeEditControlBarF(QWidget *parent = nullptr);
    ~TframeEditControlBarF() override;

    // Makes the bar act on this editor; an empty editor is reset to a 10-point font.
    void Attach(QTextEdit *editor);
    // The attached editor; throws when none is attached yet.
    QTextEdit *RichEdit() const;
    bool HasEditor() const { return !m_editor.isNull(); }
    void RegisterEditor(QTextEdit *editor);

    // Formatting of the attached editor's selection (or of what is typed next).
    void SetFontName(const QString &family);
    void SetFontSize(double points);
    void SetBold(bool on);
    void SetItalic(bool on);
    void SetUnderline(bool on);
    void SetStrikeOut(bool on);
    void SetTextColor(const QColor &color);      // invalid: the automatic colour
    void SetHighlightColor(const QColor &color); // invalid: no highlight
    void SetAlignment(Qt::Alignment alignment);
    void SetBullets(bool on);

    // The swatches the colour menus offer.
    static QList<QColor> StandardColors();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void mergeFormat(const QTextCharFormat &format);
    void updateFromEditor();
    void updateEnabled();
    void fillFontNames();
    void applyFontNameText();
    void applyFontSizeText();
    void setColorIcon(QToolButton *button, const QColor &color, bool highlight);
    void buildColorMenu(QToolButton *button, bool highlight);

    std::unique_ptr<Ui::TframeEditControlBarF> ui;
    QPointer<QTextEdit> m_editor;
    QList<QPointer<QTextEdit>> m_registered;
    QList<QMetaObject::Connection> m_editorConnections;
    QColor m_textColor = Qt::red;
    QColor m_highlightColor = Qt::yellow;
    bool m_updating = false;
};
