/*
 * Persists the set of expanded group ids as an XML data packet file. toBytes writes a DATAPACKET
 * that declares two fields and has one ROW per expanded id, sorted. readBytes accepts only a
 * packet that declares both fields, and rebuilds the set from rows whose Expanded attribute is Y.
 * Every read clears the set first and fills it only when the whole packet parses, so a failed read
 * leaves it empty. Writes go through QSaveFile, so a failed write keeps the previous file.
 */
#include "testplan/plan_tree_expand_store.h"

#include "data/du.h"
#include "data/general_routines.h"
#include "testplan/plan_tree_rows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>

namespace {
const QString kKeyField = QStringLiteral("test_case_tree_id");
const QString kExpandedField = QStringLiteral("Expanded");
// Far larger than any store of expanded groups; a bigger file is not ours.
constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;
} // namespace

bool PlanTreeExpandStore::read(const QString &file)
{
    expanded.clear();
    QFile f(file);
    // A file that cannot be opened, such as one never written yet, returns false with an empty
    // set.
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxFileSize)
        return false;
    return readBytes(f.readAll());
}

bool PlanTreeExpandStore::readBytes(const QByteArray &bytes)
{
    expanded.clear();
    QXmlStreamReader xml(bytes);
    QSet<int> rows;
    bool inPacket = false, haveKey = false, haveExpanded = false, inRowData = false;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.name();
        // The first element must be DATAPACKET; any other root rejects the document.
        if (!inPacket) {
            if (name != QLatin1String("DATAPACKET"))
                return false;
            inPacket = true;
        } else if (name == QLatin1String("FIELD")) {
            const QStringView field = xml.attributes().value(QLatin1String("attrname"));
            // Field names match case-insensitively, so a differently cased declaration still
            // counts.
            haveKey |= field.compare(kKeyField, Qt::CaseInsensitive) == 0;
            haveExpanded |= field.compare(kExpandedField, Qt::CaseInsensitive) == 0;
        } else if (name == QLatin1String("ROWDATA")) {
            // Rows of a packet with other fields mean something else.
            if (!haveKey || !haveExpanded)
                return false;
            inRowData = true;
        } else if (name == QLatin1String("ROW") && inRowData) {
            const QXmlStreamAttributes a = xml.attributes();
            bool ok = false;
            // A row whose key is missing or not an integer rejects the whole packet, not just that
            // row.
            const int id = a.value(kKeyField).toInt(&ok);
            if (!ok)
                return false;
            // Rows with any other Expanded value are read but not kept.
            if (a.value(kExpandedField) == QLatin1String("Y"))
                rows.insert(id);
        }
    }
    // A packet without ROWDATA is still accepted when both fields were declared, and it gives an
    // empty set.
    if (xml.hasError() || !inPacket || !haveKey || !haveExpanded)
        return false;
    expanded = rows;
    return true;
}

QByteArray PlanTreeExpandStore::toBytes() const
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.writeStartDocument(QStringLiteral("1.0"), true);
    xml.writeStartElement(QStringLiteral("DATAPACKET"));
    xml.writeAttribute(QStringLiteral("Version"), QStringLiteral("2.0"));
    xml.writeStartElement(QStringLiteral("METADATA"));
    xml.writeStartElement(QStringLiteral("FIELDS"));
    xml.writeEmptyElement(QStringLiteral("FIELD"));
    xml.writeAttribute(QStringLiteral("attrname"), kKeyField);
    xml.writeAttribute(QStringLiteral("fieldtype"), QStringLiteral("i4"));
    xml.writeEmptyElement(QStringLiteral("FIELD"));
    xml.writeAttribute(QStringLiteral("attrname"), kExpandedField);
    xml.writeAttribute(QStringLiteral("fieldtype"), QStringLiteral("string"));
    xml.writeAttribute(QStringLiteral("WIDTH"), QStringLiteral("1"));
    xml.writeEndElement(); // FIELDS
    xml.writeEmptyElement(QStringLiteral("PARAMS"));
    xml.writeEndElement(); // METADATA
    xml.writeStartElement(QStringLiteral("ROWDATA"));
    QList<int> ids = expanded.values();
    // Sorting makes the output identical for the same set, since QSet iteration order is
    // unspecified.
    std::sort(ids.begin(), ids.end());
    for (int id : ids) {
        xml.writeEmptyElement(QStringLiteral("ROW"));
        xml.writeAttribute(kKeyField, QString::number(id));
        xml.writeAttribute(kExpandedField, QStringLiteral("Y"));
    }
    xml.writeEndElement(); // ROWDATA
    xml.writeEndElement(); // DATAPACKET
    xml.writeEndDocument();
    return out;
}

bool PlanTreeExpandStore::write(const QString &file) const
{
    // The folder is created first so the first save can succeed. commit() replaces the target only
    // when every write succeeded.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(toBytes());
    return f.commit();
}

QString PlanTreeExpandStore::FileName()
{
    return IniFileName(QStringLiteral("_ExpNodes"));
}

// Each tree mode keeps its own layout file; a mode not listed raises a program error.
QString PlanTreeExpandStore::LayoutFileName(PlanTreeMode mode)
{
    switch (mode) {
    case PlanTreeMode::Plan: return IniFileName(QStringLiteral("_TestTree"));
    case PlanTreeMode::SelectTemplate: return IniFileName(QStringLiteral("_TestTempl"));
    case PlanTreeMode::PackageRelation: return IniFileName(QStringLiteral("_TestLab"));
    case PlanTreeMode::TemplateRelation: return IniFileName(QStringLiteral("_TemplateRel"));
    }
    TDU::RaiseProgramError(QStringLiteral("Надо прописать имя INI"));
}
