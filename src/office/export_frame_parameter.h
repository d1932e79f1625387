#pragma once

#include <QDateTime>
#include <QWidget>
#include <memory>

namespace Ui {
class TExportFrameParam;
}

// The version a document is made of: the current data, or the data at a date and time.
class TExportFrameParam : public QWidget
{
    Q_OBJECT
public:
    explicit TExportFrameParam(QWidget *parent = nullptr);
    ~TExportFrameParam() override;

    bool isCurrent() const;
    void setCurrent(bool on);
    QDateTime moment() const;
    void setMoment(const QDateTime &moment);
    void setCurrentCaption(const QString &caption);

private:
    void cbIsCurrentClick();
    std::unique_ptr<Ui::TExportFrameParam> ui;
};
