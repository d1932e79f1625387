#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

class TDM;

// A status font as it is stored: face, size in points, Windows colour number of the
// text and the Windows character set.
struct StatusFont
{
    QString name = QStringLiteral("MS Sans Serif");
    int size = 8;
    qint64 color = -16777208; // the system window-text colour
    int charset = 204;        // Cyrillic

    // "name,size,colour,charset"
    QString storedText() const;
    // Nothing when a part is missing or a number is not a whole number.
    static std::optional<StatusFont> parse(const QString &text);
    bool operator==(const StatusFont &) const = default;
};

// One row of the status table of the bug list.
struct TBugStatusInfo
{
    QString status;
    qint64 color = -16777211; // the system window colour
    bool hasColor = false;    // set by a "COLOR" entry
    StatusFont font;
    bool hasFont = false;     // set by a "FONT" entry other than the default
};

// What a list cell of a bug in some status looks like. Without a colour or font of
// its own (hasColor/hasFont false) the view keeps its default look; background,
// textColor and font then hold the palette's and application's defaults.
struct StatusLook
{
    QColor background;
    QColor textColor;
    QFont font;
    bool hasColor = false;
    bool hasFont = false;
};

// The current user's status colours and fonts and the history options, read from
// and written to user_settings ("COLOR", "FONT", "HIST_DESC", "FIRST_C_HN").
// Colours are Windows colour numbers (0x00BBGGRR; system colours negative).
class StatusColors
{
public:
    static constexpr qint64 clWindow = -16777211;     // 0xFF000005
    static constexpr qint64 clWindowText = -16777208; // 0xFF000008

    // Builds the status table from "select status from bug_statuses" and reads the
    // four settings. A malformed "COLOR" or "FONT" entry is skipped, so a damaged
    // setting never keeps the bug list from opening.
    void Load(TDM &dm);
    // The same from texts already read (statuses in their order).
    void LoadFromTexts(const QStringList &statuses, const QString &fontText, const QString &colorText,
                       const QString &histDesc, const QString &firstCommentHn);

    const QList<TBugStatusInfo> &statuses() const { return m_statuses; }
    // Position of a status in the table, names compared without blanks and case; -1 when absent.
    int indexOf(const QString &status) const;
    // The entry of a status; a missing one is the error "Не нашел данные о статусе <name>".
    const TBugStatusInfo &StatusInfo(const QString &status) const;
    // The status's colour, or the window colour when the status is not in the table.
    qint64 GetColorForStatus(const QString &status) const;
    // The look of a list cell; an empty status, "0" or an unknown one gives the default look.
    StatusLook lookFor(const QString &status) const;

    bool historyDescending() const { return m_histDesc; }
    bool firstCommentWhenLastEmpty() const { return m_firstCommentHn; }

    // ---- the in-memory colour list (key = status without blanks, value = decimal colour)
    const QList<QPair<QString, QString>> &colorList() const { return m_colorList; }
    // Sets the entry of a status, or removes it (nullopt); the table follows.
    void setStatusColor(const QString &status, std::optional<qint64> color);
    void setStatusFont(const QString &status, const StatusFont &font);
    // "key=value key=value": the list with its line breaks made blanks.
    QString colorText() const;
    // "status=name,size,colour,charset;..." over every status of the table.
    QString fontText() const;

    // ---- writing (each in one transaction unless the caller has one open)
    static bool ColorSettingExists(TDM &dm);
    // The settings dialog's OK: "COLOR" written (colorsOn) or removed, then
    // "HIST_DESC" and "FIRST_C_HN" replaced.
    void SaveSettings(TDM &dm, bool colorsOn, bool histDesc, bool firstCommentHn) const;
    // The colour dialog's OK: "FONT" replaced by the fonts of every status.
    void SaveStatusFonts(TDM &dm) const;

    static QString BlankFree(const QString &status);
    // Widget-side values of a stored colour or font.
    static QColor toColor(qint64 windowsColor);
    static QFont toFont(const StatusFont &font);

private:
    static bool yesFlag(const QString &value);

    QList<TBugStatusInfo> m_statuses;
    QList<QPair<QString, QString>> m_colorList;
    bool m_histDesc = true;
    bool m_firstCommentHn = true;
};
