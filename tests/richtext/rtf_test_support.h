#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QtTest>

// Helpers shared by the rich-text suites: where the corpus lives and a readable description of
// a document's text and formatting, so two documents compare line by line.
namespace RtfTestSupport {

inline QString corpusPath(const QString &name)
{
    const QString root = qEnvironmentVariable("VELMORA_TEST_DATA");
    if (!root.isEmpty())
        return root + QStringLiteral("/richtext/corpus/") + name;
    return QFINDTESTDATA(QStringLiteral("corpus/") + name);
}

inline QByteArray corpusBytes(const QString &name)
{
    QFile file(corpusPath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// A format with no family or size of its own shows the document's default font; written out it
// names that font, so both spellings describe the same formatting.
inline QString charDescription(const QTextCharFormat &f, const QFont &documentFont = QFont())
{
    QStringList parts;
    QString family = f.property(QTextFormat::FontFamilies).toStringList().value(0);
    if (family.isEmpty())
        family = documentFont.family();
    parts << family;
    parts << QString::number(f.fontPointSize() > 0 ? f.fontPointSize() : documentFont.pointSizeF());
    if (f.fontWeight() >= QFont::DemiBold)
        parts << QStringLiteral("b");
    if (f.fontItalic())
        parts << QStringLiteral("i");
    if (f.fontUnderline())
        parts << QStringLiteral("u");
    if (f.fontStrikeOut())
        parts << QStringLiteral("s");
    if (f.hasProperty(QTextFormat::ForegroundBrush))
        parts << QStringLiteral("fg") + f.foreground().color().name();
    if (f.hasProperty(QTextFormat::BackgroundBrush))
        parts << QStringLiteral("bg") + f.background().color().name();
    return parts.join(QLatin1Char(' '));
}

// Qt's own indent steps and a left margin of the same width look alike; both count as margin.
inline QString blockDescription(const QTextBlock &b)
{
    const QTextBlockFormat f = b.blockFormat();
    const double left = f.leftMargin() + (b.textList() ? 0 : f.indent() * b.document()->indentWidth());
    Qt::Alignment a = f.alignment() & Qt::AlignHorizontal_Mask;
    if (!a)
        a = Qt::AlignLeft;
    QString list;
    if (QTextList *l = b.textList())
        list = QStringLiteral(" list %1/%2 #%3").arg(int(l->format().style())).arg(l->format().indent()).arg(l->itemNumber(b) + 1);
    const auto r = [](double v) { return QString::number(qRound(v * 15)); };
    return QStringLiteral("para a%1 l%2 r%3 t%4 b%5 fi%6%7")
        .arg(int(a))
        .arg(r(left), r(f.rightMargin()), r(f.topMargin()), r(f.bottomMargin()), r(f.textIndent()))
        .arg(list);
}

// One line per paragraph and one per run of equally formatted text (adjacent fragments with the
// same visible format are merged, since how Qt splits fragments is not formatting).
inline QStringList describe(const QTextDocument &doc)
{
    QStringList lines;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        lines << blockDescription(b);
        QString runFormat;
        QString runText;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QString fmt = charDescription(it.fragment().charFormat(), doc.defaultFont());
            if (fmt != runFormat && !runText.isEmpty()) {
                lines << QStringLiteral("  [%1] %2").arg(runFormat, runText);
                runText.clear();
            }
            runFormat = fmt;
            runText += it.fragment().text();
        }
        if (!runText.isEmpty())
            lines << QStringLiteral("  [%1] %2").arg(runFormat, runText);
    }
    return lines;
}

// Compares two descriptions and names the first line that differs.
inline bool sameDescription(const QStringList &a, const QStringList &b, QString *why)
{
    for (qsizetype i = 0; i < qMax(a.size(), b.size()); ++i) {
        const QString x = a.value(i), y = b.value(i);
        if (x != y) {
            *why = QStringLiteral("line %1:\n  first:  %2\n  second: %3").arg(i).arg(x, y);
            return false;
        }
    }
    return true;
}

} // namespace RtfTestSupport
