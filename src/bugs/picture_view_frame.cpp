/*
 * Shows one image in a label inside a scroll area. setPicture decodes bytes, clear empties, and
 * setFitToWindow switches scaling; each of them, and a resize while fitting, redraws everything
 * from m_image through render.
 */
#include "bugs/picture_view_frame.h"

#include "bugs/screenshot_pictures.h"

#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QVBoxLayout>

TPictureViewFrame::TPictureViewFrame(QWidget *parent) : QWidget(parent)
{
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("sbPicture"));
    m_scroll->setAlignment(Qt::AlignCenter);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_label = new QLabel;
    m_label->setObjectName(QStringLiteral("imgPicture"));
    m_label->setAlignment(Qt::AlignCenter);
    m_scroll->setWidget(m_label);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);
}

bool TPictureViewFrame::setPicture(const QByteArray &bytes)
{
    // A failed decode leaves a null image, which render draws as nothing.
    m_image = ScreenshotPictures::decode(bytes);
    render();
    return !m_image.isNull();
}

void TPictureViewFrame::clear()
{
    m_image = QImage();
    render();
}

void TPictureViewFrame::setFitToWindow(bool fit)
{
    m_fit = fit;
    render();
}

// 0x0 after clear or a failed picture.
QSize TPictureViewFrame::shownSize() const { return m_label->pixmap().size(); }

void TPictureViewFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A full-size picture does not depend on the frame's size, so only fitting redraws.
    if (m_fit)
        render();
}

void TPictureViewFrame::render()
{
    if (m_image.isNull()) {
        m_label->setPixmap(QPixmap());
        m_label->resize(m_scroll->viewport()->size());
        return;
    }
    QPixmap pixmap = QPixmap::fromImage(m_image);
    const QSize room = m_scroll->viewport()->size();
    // Fitting only reduces: a small picture keeps its own size.
    if (m_fit && (pixmap.width() > room.width() || pixmap.height() > room.height()) && !room.isEmpty())
        pixmap = pixmap.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    m_label->setPixmap(pixmap);
    // While fitting, the label is at least the viewport, so centring puts the picture in the
    // middle: a 200x100 picture in an 800x600 viewport gets an 800x600 label. Without fitting the
    // label equals the picture and the scroll area scrolls it.
    m_label->resize(pixmap.size().expandedTo(m_fit ? room : pixmap.size()));
}
