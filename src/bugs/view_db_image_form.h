#pragma once

#include "bugs/screenshot_pictures.h"

#include <QDialog>
#include <memory>

class ClientDataSet;
class TPictureViewFrame;
namespace Ui {
class TViewDBImageForm;
}

// The picture viewer: a strip of thumbnails over the selected picture at full
// size, with adding from a file, the clipboard or a scanner, deleting, printing
// and editing in an external program. It changes only the rows of the set it is
// given; the owner decides when they are written.
class TViewDBImageForm : public QDialog
{
    Q_OBJECT

public:
    TViewDBImageForm(ClientDataSet &ds, const QString &field, bool readOnly, QWidget *parent = nullptr);
    ~TViewDBImageForm() override;

    // Shows the viewer modally over the set's pictures.
    static void ShowScreenshots(ClientDataSet &ds, const QString &field, bool readOnly, bool maximised,
                                QWidget *parent = nullptr);

    int currentPicture() const;
    void selectPicture(int row);
    TPictureViewFrame *pictureFrame() const;

    // The commands, also for tests.
    void AddFromFile();
    void PasteFromClipboard();
    void Scan();
    void DeletePicture();
    void PrintPictures();
    void EditPicture();

    // The program "Изменить" runs; empty: the desktop's default picture editor.
    static QString EditorSettingName() { return QStringLiteral("IMAGE_EDITOR"); }
    static QString NoClipboardPictureText() { return QStringLiteral("В буфере обмена нет данных подходящего формата"); }
    static QString DeleteQuestionText() { return QStringLiteral("Удалить выделенное изображение?"); }

private:
    void rebuildStrip(int select);
    void showPicture(int row);
    void appendPicture(const QByteArray &jpeg);
    void updateCommands();

    std::unique_ptr<Ui::TViewDBImageForm> ui;
    ClientDataSet &m_ds;
    ScreenshotPictures m_pictures;
    bool m_readOnly;
};
