#pragma once

#include <QImage>
#include <QWidget>

class QLabel;
class QScrollArea;

// One picture at full size, or reduced to the frame's size when "fit" is on.
class TPictureViewFrame : public QWidget
{
    Q_OBJECT

public:
    explicit TPictureViewFrame(QWidget *parent = nullptr);

    // False, showing nothing, when the bytes are no picture.
    bool setPicture(const QByteArray &bytes);
    void clear();
    QImage picture() const { return m_image; }

    bool fitToWindow() const { return m_fit; }
    void setFitToWindow(bool fit);
    // The size the picture is drawn at.
    QSize shownSize() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();

    QScrollArea *m_scroll;
    QLabel *m_label;
    QImage m_image;
    bool m_fit = true;
};
