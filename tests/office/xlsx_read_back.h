#pragma once

// Opens a written .xlsx with liborcus's own document model (a reader independent of
// the writer) for cells, text runs, fonts, fills, widths and heights, and reads the
// package's XML parts for what that model leaves out (wrap, page setup, panes).

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QString>

#include <ixion/address.hpp>
#include <ixion/model_context.hpp>
#include <orcus/orcus_xlsx.hpp>
#include <orcus/spreadsheet/document.hpp>
#include <orcus/spreadsheet/factory.hpp>
#include <orcus/spreadsheet/shared_strings.hpp>
#include <orcus/spreadsheet/sheet.hpp>
#include <orcus/spreadsheet/styles.hpp>

#include <zip.h>

#include <memory>

class XlsxReadBack
{
public:
    struct Run
    {
        QString text;
        bool bold;
    };

    bool load(const QString &path, QString *error)
    {
        m_path = path;
        try {
            m_doc = std::make_unique<orcus::spreadsheet::document>(orcus::spreadsheet::range_size_t{1048576, 16384});
            orcus::spreadsheet::import_factory factory(*m_doc);
            orcus::orcus_xlsx reader(&factory);
            reader.read_file(QFile::encodeName(path).toStdString());
        } catch (const std::exception &e) {
            *error = QString::fromUtf8(e.what());
            return false;
        }
        return m_doc->get_sheet_count() > 0;
    }

    // Row and column from 1 and 0, as the sheet names them (A = 0).
    QString text(int row, int col) const
    {
        const ixion::abs_address_t a(0, row - 1, col);
        const auto &cx = m_doc->get_model_context();
        switch (cx.get_celltype(a)) {
        case ixion::celltype_t::string: {
            const std::string_view s = cx.get_string_value(a);
            return QString::fromUtf8(s.data(), qsizetype(s.size()));
        }
        case ixion::celltype_t::numeric:
            return QString::number(cx.get_numeric_value(a));
        case ixion::celltype_t::formula:
            return QStringLiteral("<formula>");
        default:
            return {};
        }
    }

    bool isString(int row, int col) const
    {
        return m_doc->get_model_context().get_celltype(ixion::abs_address_t(0, row - 1, col)) == ixion::celltype_t::string;
    }

    // The text's runs; one plain run when the cell holds no formatted runs.
    QList<Run> runs(int row, int col) const
    {
        const QByteArray utf8 = text(row, col).toUtf8();
        const orcus::spreadsheet::format_runs_t *fr =
            isString(row, col) ? strings()->get_format_runs(sheet()->get_string_identifier(row - 1, col)) : nullptr;
        QList<Run> out;
        if (!fr || fr->empty()) {
            out.append({QString::fromUtf8(utf8), false});
            return out;
        }
        for (const auto &r : *fr)
            out.append({QString::fromUtf8(utf8.mid(qsizetype(r.pos), qsizetype(r.size))), bool(r.bold)});
        return out;
    }

    const orcus::spreadsheet::cell_format_t *format(int row, int col) const
    {
        return m_doc->get_styles().get_cell_format(sheet()->get_cell_format(row - 1, col));
    }
    const orcus::spreadsheet::font_t *font(int row, int col) const
    {
        const auto *f = format(row, col);
        return f ? m_doc->get_styles().get_font(f->font) : nullptr;
    }
    // The cell's number format code, from the package (the model keeps no built-in
    // codes); the built-in text format 49 reads "@".
    QString numberFormat(int row, int col) const
    {
        const QString xf = find(QStringLiteral("xl/worksheets/sheet1.xml"),
                                QStringLiteral("<c r=\"%1%2\" s=\"(\\d+)\"").arg(columnName(col)).arg(row));
        const QString xfs = find(QStringLiteral("xl/styles.xml"), QStringLiteral("<cellXfs[^>]*>(.*)</cellXfs>"));
        const QStringList each = xfs.split(QStringLiteral("<xf "), Qt::SkipEmptyParts);
        const int index = xf.toInt();
        if (xf.isEmpty() || index >= each.size())
            return {};
        const QString id = QRegularExpression(QStringLiteral("numFmtId=\"(\\d+)\"")).match(each[index]).captured(1);
        if (id == QLatin1String("49"))
            return QStringLiteral("@");
        const QString code = find(QStringLiteral("xl/styles.xml"), QStringLiteral("<numFmt numFmtId=\"%1\" formatCode=\"([^\"]*)\"").arg(id));
        return code.isEmpty() ? QStringLiteral("builtin ") + id : code;
    }

    // The fill's colour as 0xRRGGBB, or -1 without a solid fill.
    int fillColor(int row, int col) const
    {
        const auto *f = format(row, col);
        const auto *fill = f ? m_doc->get_styles().get_fill(f->fill) : nullptr;
        if (!fill || fill->pattern_type != orcus::spreadsheet::fill_pattern_t::solid)
            return -1;
        return (fill->fg_color.red << 16) | (fill->fg_color.green << 8) | fill->fg_color.blue;
    }

    // In the sheet's character units (as the <col> element gives it, the cell margin
    // included) and points.
    double columnWidth(int col) const
    {
        const QString n = QString::number(col + 1);
        return find(QStringLiteral("xl/worksheets/sheet1.xml"),
                    QStringLiteral("<col min=\"%1\" max=\"%1\" width=\"([0-9.]+)\"").arg(n))
            .toDouble();
    }
    // A row the file gives no height has the sheet's default, 15 pt.
    double rowHeight(int row) const
    {
        const auto h = sheet()->get_row_height(row - 1, nullptr, nullptr);
        return h == orcus::spreadsheet::get_default_row_height() ? 15.0 : h / 20.0;
    }

    QString part(const QString &name) const
    {
        int err = 0;
        zip_t *z = zip_open(QFile::encodeName(m_path).constData(), ZIP_RDONLY, &err);
        if (!z)
            return {};
        QByteArray bytes;
        zip_stat_t st;
        if (zip_stat(z, name.toUtf8().constData(), 0, &st) == 0) {
            zip_file_t *f = zip_fopen(z, name.toUtf8().constData(), 0);
            if (f) {
                bytes.resize(qsizetype(st.size));
                zip_fread(f, bytes.data(), st.size);
                zip_fclose(f);
            }
        }
        zip_close(z);
        return QString::fromUtf8(bytes);
    }

    // The first match of a pattern in a part, its first group.
    QString find(const QString &partName, const QString &pattern) const
    {
        return QRegularExpression(pattern).match(part(partName)).captured(1);
    }

    static QString columnName(int col)
    {
        QString name;
        for (int n = col + 1; n > 0; n = (n - 1) / 26)
            name.prepend(QChar(u'A' + (n - 1) % 26));
        return name;
    }

private:
    const orcus::spreadsheet::sheet *sheet() const { return m_doc->get_sheet(0); }
    const orcus::spreadsheet::import_shared_strings *strings() const
    {
        return static_cast<const orcus::spreadsheet::import_shared_strings *>(m_doc->get_shared_strings());
    }

    QString m_path;
    std::unique_ptr<orcus::spreadsheet::document> m_doc;
};
