#pragma once

#include <QVariant>
#include <QWidget>

#include <memory>

class QTextEdit;
class TframeEditControlBarF;

namespace Ui {
class TframeTextEditF;
}

// The editor of one rich-text column. The host loads the column's value with SetData and takes
// what SaveData returns (or listens to DataChanged); a blank text is stored as NULL. The frame
// saves itself when its editor loses focus with unsaved changes.
class TframeTextEditF : public QWidget
{
    Q_OBJECT
public:
    explicit TframeTextEditF(QWidget *parent = nullptr);
    ~TframeTextEditF() override;

    QTextEdit *RichEdit() const;

    // Binds the frame to a value (NULL, RTF or plain text), shows it, clears the modified flag.
    void SetData(const QVariant &value);
    // The value to store: NULL when blank, else RTF. DataChanged is emitted only when it differs
    // from the bound value; a disabled editor writes nothing. Throws before SetData.
    QVariant SaveData();
    void SaveIfModified();

    bool IsModified() const;
    void SetModified(bool modified);
    // The value last loaded or saved.
    QVariant Value() const { return m_value; }
    bool IsBound() const { return m_bound; }

    // Lets the formatting bar follow this frame's editor whenever it receives the focus.
    void SetControlBar(TframeEditControlBarF *bar);

signals:
    void DataChanged(const QVariant &value);
    // The editor lost the focus (after saving); hosts re-evaluate what depends on the text.
    void EditorExit();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<Ui::TframeTextEditF> ui;
    QVariant m_value;
    bool m_bound = false;
};
