/*
 * Reads, edits and writes the per-user status colouring kept in the user_settings table. FONT
 * holds one font entry per status, COLOR one colour number per status key, and HIST_DESC and
 * FIRST_C_HN hold two yes/no flags. Load fetches the status list and the four settings and passes
 * the texts to LoadFromTexts, which builds the per-status table and a separate ordered colour
 * list. lookFor turns a status into palette colours and a font for views. Setters change the table
 * and the colour list together, and colorText and fontText turn them back into text for
 * SaveSettings and SaveStatusFonts, which each run their statements in one transaction.
 */
#include "bugs/status_colors.h"

#include "data/client_data_set.h"
#include "data/dm.h"
#include "data/general_routines.h"
#include "data/velmora_exception.h"
#include "security/windows_color.h"

#include <QGuiApplication>
#include <QPalette>
#include <QRegularExpression>
#include <limits>

namespace {

// A whole number that fits a Windows colour (32 bits, signed).
std::optional<qint64> colorNumber(const QString &text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    // The range covers both signed and unsigned readings of 32 bits, so -1 and 4294967295 both
    // pass while 4294967296 does not. The value is kept exactly as read.
    if (!ok || v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<quint32>::max())
        return std::nullopt;
    return v;
}

std::optional<int> wholeNumber(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

// Runs the statements in one transaction, or in the caller's when one is open.
template <typename F> void inTransaction(TDM &dm, F &&work)
{
    // Only a transaction started here is committed or rolled back. Inside a caller's transaction,
    // a failure simply propagates to the caller.
    const bool own = !dm.InTransaction();
    if (own)
        dm.BeginTransaction();
    try {
        work();
    } catch (...) {
        if (own)
            dm.RollbackTransaction();
        throw;
    }
    if (own)
        dm.CommitTransaction();
}

} // namespace

// ---- StatusFont

QString StatusFont::storedText() const
{
    // Written as name,size,colour,charset, the same form parse reads back.
    return QStringLiteral("%1,%2,%3,%4").arg(name).arg(size).arg(color).arg(charset);
}

std::optional<StatusFont> StatusFont::parse(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    // Fewer than four comma-separated parts or a blank name reject the entry. Parts after the
    // fourth are ignored.
    if (parts.size() < 4 || parts[0].trimmed().isEmpty())
        return std::nullopt;
    const auto size = wholeNumber(parts[1]);
    const auto color = colorNumber(parts[2]);
    const auto charset = wholeNumber(parts[3]);
    // The size must be a positive whole number, and the colour must fall within colorNumber's
    // 32-bit range.
    if (!size || !color || !charset || *size <= 0)
        return std::nullopt;
    StatusFont f;
    f.name = parts[0].trimmed();
    f.size = *size;
    f.color = *color;
    f.charset = *charset;
    return f;
}

// ---- StatusColors

QString StatusColors::BlankFree(const QString &status)
{
    QString out = status;
    out.remove(QLatin1Char(' '));
    return out;
}

bool StatusColors::yesFlag(const QString &value)
{
    // A missing setting reads as yes. Otherwise only the exact spellings yes and YES count, so Yes
    // or NO read as no.
    return value.isEmpty() || value == QLatin1String("yes") || value == QLatin1String("YES");
}

void StatusColors::Load(TDM &dm)
{
    ClientDataSet ds;
    dm.LoadDataSet(ds, QStringLiteral("select status from bug_statuses"));
    QStringList statuses;
    for (int r = 0; r < ds.rowCount(); ++r)
        statuses << ds.value(r, 0).toString();
    LoadFromTexts(statuses, dm.ReadUserSetting(QStringLiteral("FONT")), dm.ReadUserSetting(QStringLiteral("COLOR")),
                  dm.ReadUserSetting(QStringLiteral("HIST_DESC")), dm.ReadUserSetting(QStringLiteral("FIRST_C_HN")));
}

void StatusColors::LoadFromTexts(const QStringList &statuses, const QString &fontText, const QString &colorText,
                                 const QString &histDesc, const QString &firstCommentHn)
{
    // FONT: "status=name,size,colour,charset" entries joined with ";".
    QList<QPair<QString, QString>> fontLines;
    // Semicolons and line breaks both separate entries, and an entry with no name before = is
    // dropped.
    const QStringList lines = QString(fontText).replace(QLatin1Char(';'), QLatin1Char('\n')).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            fontLines.append({line.left(eq), line.mid(eq + 1)});
    }

    m_statuses.clear();
    for (const QString &status : statuses) {
        TBugStatusInfo info;
        info.status = status;
        // Names match the status case-insensitively but with blanks kept. Only the first matching
        // entry is considered, even when it fails to parse.
        for (const auto &[name, value] : std::as_const(fontLines)) {
            if (name.compare(status, Qt::CaseInsensitive) != 0)
                continue;
            // A damaged entry leaves the default font rather than failing the load. An
            // entry that only repeats the default (the colour dialog stores every
            // status) keeps the view's own font, which is what the default stands for.
            if (const auto font = StatusFont::parse(value)) {
                info.font = *font;
                info.hasFont = !(*font == StatusFont());
            }
            break;
        }
        m_statuses << info;
    }

    // COLOR: key=value parts separated by blanks.
    m_colorList.clear();
    QString text = colorText;
    // Null characters are removed before the text is split on whitespace.
    text.remove(QChar(0));
    const QStringList parts = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = part.left(eq);
        const auto color = colorNumber(part.mid(eq + 1));
        if (!color)
            continue;
        bool replaced = false;
        // A repeated key, compared case-insensitively, overwrites the earlier value but keeps the
        // first spelling: New=255 new=65280 becomes New=65280. Keys of statuses not in the table
        // stay in the list and are written back by colorText.
        for (auto &entry : m_colorList)
            if (entry.first.compare(key, Qt::CaseInsensitive) == 0) {
                entry.second = QString::number(*color);
                replaced = true;
            }
        if (!replaced)
            m_colorList.append({key, QString::number(*color)});
        // The table lookup ignores blanks as well as case, so the key InWork colours the status In
        // work.
        const int i = indexOf(key);
        if (i >= 0) {
            m_statuses[i].color = *color;
            m_statuses[i].hasColor = true;
        }
    }

    m_histDesc = yesFlag(histDesc);
    m_firstCommentHn = yesFlag(firstCommentHn);
}

int StatusColors::indexOf(const QString &status) const
{
    const QString key = BlankFree(status);
    // Comparison ignores blanks and case; the first match wins, and -1 means no match.
    for (int i = 0; i < m_statuses.size(); ++i)
        if (BlankFree(m_statuses[i].status).compare(key, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

const TBugStatusInfo &StatusColors::StatusInfo(const QString &status) const
{
    const int i = indexOf(status);
    // An unknown status throws with its name in the message, whereas GetColorForStatus falls back
    // to clWindow.
    if (i < 0)
        throw TVelmoraException(QStringLiteral("Не нашел данные о статусе ") + status);
    return m_statuses[i];
}

qint64 StatusColors::GetColorForStatus(const QString &status) const
{
    const int i = indexOf(status);
    return i < 0 ? clWindow : m_statuses[i].color;
}

StatusLook StatusColors::lookFor(const QString &status) const
{
    StatusLook look;
    const QPalette palette = QGuiApplication::palette();
    look.background = palette.color(QPalette::Base);
    look.textColor = palette.color(QPalette::Text);
    look.font = QGuiApplication::font();
    const QString trimmed = status.trimmed();
    // An empty status or 0 gets the application's palette and font unchanged.
    if (trimmed.isEmpty() || trimmed == QLatin1String("0"))
        return look;
    const int i = indexOf(status);
    if (i < 0)
        return look;
    const TBugStatusInfo &info = m_statuses[i];
    if (info.hasColor) {
        const QColor c = toColor(info.color);
        // A colour number that converts to no valid QColor leaves the palette background in place.
        if (c.isValid()) {
            look.background = c;
            look.hasColor = true;
        }
    }
    if (info.hasFont) {
        look.font = toFont(info.font);
        const QColor c = toColor(info.font.color);
        if (c.isValid())
            look.textColor = c;
        look.hasFont = true;
    }
    return look;
}

void StatusColors::setStatusColor(const QString &status, std::optional<qint64> color)
{
    const QString key = BlankFree(status);
    qsizetype at = -1;
    // The key is stored without blanks. When several entries match, the last one is the one
    // replaced or removed.
    for (qsizetype i = 0; i < m_colorList.size(); ++i)
        if (m_colorList[i].first.compare(key, Qt::CaseInsensitive) == 0)
            at = i;
    if (color) {
        if (at >= 0)
            m_colorList[at] = {key, QString::number(*color)};
        else
            m_colorList.append({key, QString::number(*color)});
    } else if (at >= 0) {
        m_colorList.removeAt(at);
    }
    const int i = indexOf(status);
    if (i >= 0) {
        // Removing the colour resets the table entry to clWindow with hasColor false.
        m_statuses[i].color = color.value_or(clWindow);
        m_statuses[i].hasColor = color.has_value();
    }
}

void StatusColors::setStatusFont(const QString &status, const StatusFont &font)
{
    const int i = indexOf(status);
    // An unknown status is ignored. A font set here counts as the status's own even when it equals
    // the default, unlike one loaded from FONT.
    if (i < 0)
        return;
    m_statuses[i].font = font;
    m_statuses[i].hasFont = true;
}

QString StatusColors::colorText() const
{
    QStringList parts;
    for (const auto &[key, value] : m_colorList)
        parts << key + QLatin1Char('=') + value;
    return parts.join(QLatin1Char(' '));
}

QString StatusColors::fontText() const
{
    QStringList entries;
    // Every status is written, including those still on the default font; LoadFromTexts turns such
    // entries back into no font of their own.
    for (const TBugStatusInfo &info : m_statuses)
        entries << info.status + QLatin1Char('=') + info.font.storedText();
    return entries.join(QLatin1Char(';'));
}

bool StatusColors::ColorSettingExists(TDM &dm)
{
    // Counts the current user's COLOR rows; any such row means colouring is on.
    return dm.GetOneValueFmt(QStringLiteral("Select count(*) as cnt from user_Settings where user_id = %d and "
                                            "prop_name = 'COLOR' "),
                             dm.CurrentUserId())
               .toInt()
        > 0;
}

void StatusColors::SaveSettings(TDM &dm, bool colorsOn, bool histDesc, bool firstCommentHn) const
{
    const int user = dm.CurrentUserId();
    const QString colors = QuoteSQL(colorText());
    const QString color = QStringLiteral("COLOR");
    const auto yesNo = [](bool on) { return on ? QStringLiteral("YES") : QStringLiteral("NO"); };
    inTransaction(dm, [&] {
        // With colours on, the COLOR row is updated if present and inserted otherwise. With
        // colours off it is deleted, so ColorSettingExists reads false the next time.
        if (colorsOn) {
            if (ColorSettingExists(dm))
                dm.RunSQLFmt(QStringLiteral("update user_settings set prop_data = '%s', prop_name = '%s' where user_id "
                                            "= %d and prop_name = '%s' "),
                             colors, color, user, color);
            else
                dm.RunSQLFmt(
                    QStringLiteral("insert into user_settings (user_id, prop_data, prop_name) values(%d, '%s', '%s')"),
                    user, colors, color);
        } else {
            dm.RunSQLFmt(QStringLiteral("delete from user_settings where user_id = %d and prop_name = 'COLOR' "), user);
        }
        // Each flag row is replaced by a delete and an insert sent as one statement, and both
        // flags are written on every save.
        dm.RunSQLFmt(QStringLiteral("delete from user_settings where user_id = %d and prop_name = 'HIST_DESC' "
                                    "\rinsert into user_settings (user_id, prop_name, prop_data) values(%d, "
                                    "'HIST_DESC', '%s')"),
                     user, user, yesNo(histDesc));
        dm.RunSQLFmt(QStringLiteral("delete from user_settings where user_id = %d and prop_name = 'FIRST_C_HN' "
                                    "\rinsert into user_settings (user_id, prop_name, prop_data) values(%d, "
                                    "'FIRST_C_HN', '%s')"),
                     user, user, yesNo(firstCommentHn));
    });
}

void StatusColors::SaveStatusFonts(TDM &dm) const
{
    const int user = dm.CurrentUserId();
    const QString text = QuoteSQL(fontText());
    inTransaction(dm, [&] {
        // The FONT row is replaced the same way, by a delete and an insert in one statement.
        dm.RunSQLFmt(QStringLiteral("delete from user_settings where prop_name = 'FONT' and user_id = %d insert into "
                                    "user_settings (user_id, prop_name, prop_data) values(%d, 'FONT', '%s')"),
                     user, user, text);
    });
}

QColor StatusColors::toColor(qint64 windowsColor)
{
    return WindowsColor::toQColor(windowsColor);
}

QFont StatusColors::toFont(const StatusFont &font)
{
    QFont f(font.name);
    // A size of 0 or below becomes 8 points.
    f.setPointSize(font.size > 0 ? font.size : 8);
    return f;
}
