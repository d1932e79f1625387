/*
 * Reads the first worksheet of a file into a map of cell texts keyed by row and column. read loads
 * the whole file, picks a reader from its leading bytes and clears the map again on any failure;
 * each reader only calls setText. For .xlsx and .ods, orcus drives a Factory that hands out one
 * shared string table, a reference resolver and a Sheet per worksheet, and only the first Sheet
 * passes cells on. .xls goes through FreeXL, and CSV goes through the orcus CSV parser with
 * CsvRows as its handler.
 */
#include "office/sheet_reader.h"

#include "richtext/rtf_codepages.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <freexl.h>
#include <orcus/csv_parser.hpp>
#include <orcus/format_detection.hpp>
#include <orcus/orcus_ods.hpp>
#include <orcus/orcus_xlsx.hpp>
#include <orcus/spreadsheet/import_interface.hpp>

#include <cctype>
#include <cmath>
#include <stdexcept>
#include <exception>
#include <vector>

namespace ss = orcus::spreadsheet;

namespace {

QString notWorkbook(const QString &path)
{
    return QStringLiteral("Файл %1 не является книгой Excel, OpenDocument или файлом CSV, либо повреждён")
        .arg(QFileInfo(path).fileName());
}

// A number as a cell shows it by default: whole numbers without a fraction.
QString numberText(double value)
{
    // NaN and infinities give an empty text, which setText treats as an absent cell.
    if (!std::isfinite(value))
        return {};
    // Below 1e15 a whole double fits qint64 exactly, so 3.0 prints as "3". Larger or fractional
    // values use 15 significant digits, so 0.1 prints as "0.1".
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', 15);
}

QString dateTimeText(int year, int month, int day, int hour, int minute, double second)
{
    QString text = QStringLiteral("%1-%2-%3").arg(year, 4, 10, QLatin1Char('0')).arg(month, 2, 10, QLatin1Char('0'))
                       .arg(day, 2, 10, QLatin1Char('0'));
    // The time is added only when some part of it is non-zero. Seconds are cut to whole, so
    // 9:05:30.7 prints as 09:05:30.
    if (hour || minute || second > 0)
        text += QStringLiteral(" %1:%2:%3").arg(hour, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0'))
                    .arg(int(second), 2, 10, QLatin1Char('0'));
    return text;
}

QString fromView(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// The shared string table: plain texts, rich runs joined.
class Strings : public ss::iface::import_shared_strings
{
public:
    std::vector<QString> items;

    // Returns the new item's index, which is the string id that cells later pass to set_string.
    size_t append(std::string_view s) override
    {
        items.push_back(fromView(s));
        return items.size() - 1;
    }
    size_t add(std::string_view s) override { return append(s); }
    // Run formatting is dropped. Only the run texts matter; append_segment joins them and
    // commit_segments stores them as one item.
    void set_segment_font(size_t) override {}
    void set_segment_bold(bool) override {}
    void set_segment_italic(bool) override {}
    void set_segment_font_name(std::string_view) override {}
    void set_segment_font_size(double) override {}
    void set_segment_font_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t) override {}
    void append_segment(std::string_view s) override { m_segments += fromView(s); }
    size_t commit_segments() override
    {
        items.push_back(m_segments);
        m_segments.clear();
        return items.size() - 1;
    }

private:
    QString m_segments;
};

// A formula's cached result is what the cell shows.
class Formula : public ss::iface::import_formula
{
public:
    explicit Formula(SheetReader *sheet) : m_sheet(sheet) {}
    bool active = false;
    // Each formula cell starts with no result, so a formula that reports none writes an empty text
    // and setText removes the cell.
    void set_position(ss::row_t row, ss::col_t col) override
    {
        m_row = row;
        m_col = col;
        m_result.clear();
    }
    void set_formula(ss::formula_grammar_t, std::string_view) override {}
    void set_shared_formula_index(size_t) override {}
    void set_result_string(std::string_view value) override { m_result = fromView(value); }
    void set_result_value(double value) override { m_result = numberText(value); }
    void set_result_bool(bool value) override { m_result = value ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); }
    void set_result_empty() override { m_result.clear(); }
    void commit() override
    {
        // Only the first sheet's handler writes; formula results of later sheets are dropped like
        // their other cells.
        if (active)
            m_sheet->setText(int(m_row), int(m_col), m_result);
    }

private:
    SheetReader *m_sheet;
    ss::row_t m_row = 0;
    ss::col_t m_col = 0;
    QString m_result;
};

class Sheet : public ss::iface::import_sheet
{
public:
    Sheet(SheetReader *target, const Strings &strings, bool first, bool joinParagraphs)
        : m_target(target), m_strings(strings), m_first(first), m_joinParagraphs(joinParagraphs), m_formula(target)
    {
        m_formula.active = first;
    }

    ss::iface::import_formula *get_formula() override { return &m_formula; }
    void set_auto(ss::row_t row, ss::col_t col, std::string_view s) override { put(row, col, fromView(s)); }
    void set_string(ss::row_t row, ss::col_t col, ss::string_id_t sindex) override
    {
        // An id past the table is ignored, and the cell stays as it was.
        if (sindex >= m_strings.items.size())
            return;
        // The OpenDocument reader commits each paragraph of a cell as a string of its
        // own and names only the last: the ones committed since the previous cell
        // belong to this one.
        if (m_joinParagraphs && sindex >= m_nextUnused) {
            // Example: with m_nextUnused at 5 and the cell naming item 7, items 5, 6 and 7 are
            // joined with line breaks and m_nextUnused moves to 8.
            QString text = m_strings.items[m_nextUnused];
            for (size_t i = m_nextUnused + 1; i <= sindex; ++i)
                text += QLatin1Char('\n') + m_strings.items[i];
            m_nextUnused = m_strings.items.size();
            put(row, col, text);
            return;
        }
        // With m_joinParagraphs false, as for .xlsx, every id is taken as it stands; an id below
        // m_nextUnused is an earlier string used again.
        put(row, col, m_strings.items[sindex]);
    }
    void set_value(ss::row_t row, ss::col_t col, double value) override { put(row, col, numberText(value)); }
    void set_bool(ss::row_t row, ss::col_t col, bool value) override
    {
        put(row, col, value ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    }
    void set_date_time(ss::row_t row, ss::col_t col, int year, int month, int day, int hour, int minute,
                       double second) override
    {
        put(row, col, dateTimeText(year, month, day, hour, minute, second));
    }
    void set_format(ss::row_t, ss::col_t, size_t) override {}
    void set_format(ss::row_t, ss::col_t, ss::row_t, ss::col_t, size_t) override {}
    void fill_down_cells(ss::row_t, ss::col_t, ss::row_t) override {}
    // Reports the largest sheet size, the same limits References enforces on addresses.
    ss::range_size_t get_sheet_size() const override { return {1048576, 16384}; }

private:
    void put(ss::row_t row, ss::col_t col, const QString &text)
    {
        // A number's shown text is committed as a string too; it is not the next cell's.
        m_nextUnused = m_strings.items.size();
        // Cells of later sheets still move m_nextUnused but are not stored.
        if (m_first)
            m_target->setText(int(row), int(col), text);
    }

    SheetReader *m_target;
    const Strings &m_strings;
    bool m_first;
    bool m_joinParagraphs = false;
    size_t m_nextUnused = 0;
    Formula m_formula;
};

// Cell references of the A1 kind ("B12", "$A$1:C5") as the package writes them.
class References : public ss::iface::import_reference_resolver
{
public:
    // Letters are read as base 26 with A as 1, and digits as a 1-based row; both are then made
    // 0-based. "$AB$12" gives column 1 * 26 + 2 - 1 = 27 and row 11.
    ss::src_address_t resolve_address(std::string_view address) override
    {
        ss::src_address_t a{0, 0, 0};
        size_t i = 0;
        auto skipDollar = [&] {
            if (i < address.size() && address[i] == '$')
                ++i;
        };
        skipDollar();
        long long col = 0;
        size_t letters = 0;
        for (; i < address.size() && std::isalpha(static_cast<unsigned char>(address[i])); ++i, ++letters) {
            col = col * 26 + (std::toupper(static_cast<unsigned char>(address[i])) - 'A' + 1);
            // Checking inside the loop stops a long run of letters or digits before col or row can
            // overflow.
            if (col > 16384)
                throw std::invalid_argument("column out of range");
        }
        skipDollar();
        long long row = 0;
        size_t digits = 0;
        for (; i < address.size() && std::isdigit(static_cast<unsigned char>(address[i])); ++i, ++digits) {
            row = row * 10 + (address[i] - '0');
            if (row > 1048576)
                throw std::invalid_argument("row out of range");
        }
        // Rejects a missing letter or digit part, anything after the digits, and row 0.
        if (!letters || !digits || i != address.size() || row < 1)
            throw std::invalid_argument("not a cell reference");
        a.row = ss::row_t(row - 1);
        a.column = ss::col_t(col - 1);
        return a;
    }
    ss::src_range_t resolve_range(std::string_view range) override
    {
        const size_t colon = range.find(':');
        if (colon == std::string_view::npos) {
            const ss::src_address_t a = resolve_address(range);
            return {a, a};
        }
        return {resolve_address(range.substr(0, colon)), resolve_address(range.substr(colon + 1))};
    }
};

class Factory : public ss::iface::import_factory
{
public:
    Factory(SheetReader *target, bool ods) : m_target(target), m_ods(ods) {}

    ss::iface::import_reference_resolver *get_reference_resolver(ss::formula_ref_context_t) override
    {
        return &m_references;
    }

    ss::iface::import_shared_strings *get_shared_strings() override { return &m_strings; }
    ss::iface::import_sheet *append_sheet(ss::sheet_t index, std::string_view name) override
    {
        (void)index;
        m_names.push_back(std::string(name));
        // Only the first appended sheet gets first set, and .ods sheets join paragraphs. Every
        // Sheet reads the one string table owned here.
        m_sheets.push_back(std::make_unique<Sheet>(m_target, m_strings, m_sheets.empty(), m_ods));
        return m_sheets.back().get();
    }
    // Looked up by exact name; returns nullptr when none matches.
    ss::iface::import_sheet *get_sheet(std::string_view name) override
    {
        for (size_t i = 0; i < m_names.size(); ++i)
            if (m_names[i] == name)
                return m_sheets[i].get();
        return nullptr;
    }
    ss::iface::import_sheet *get_sheet(ss::sheet_t index) override
    {
        return index >= 0 && size_t(index) < m_sheets.size() ? m_sheets[size_t(index)].get() : nullptr;
    }
    void finalize() override {}

private:
    SheetReader *m_target;
    bool m_ods;
    References m_references;
    Strings m_strings;
    std::vector<std::string> m_names;
    std::vector<std::unique_ptr<Sheet>> m_sheets;
};

class CsvRows
{
public:
    explicit CsvRows(SheetReader *target) : m_target(target) {}
    void begin_parse() {}
    void end_parse() {}
    // Columns restart at 0 for each row and rows count up at each row end, so cells land where the
    // parser met them; the quoted flag is not needed.
    void begin_row() { m_col = 0; }
    void end_row() { ++m_row; }
    void cell(const char *p, size_t n, bool)
    {
        // Columns past KeptColumns are still counted, but setText drops them.
        m_target->setText(m_row, m_col++, QString::fromUtf8(p, qsizetype(n)));
    }

private:
    SheetReader *m_target;
    int m_row = 0;
    int m_col = 0;
};

// The separator used most in the first lines, outside quotes (a title line above
// the table may have none).
char csvDelimiter(const QByteArray &utf8)
{
    // Scanning stops at the 30th line end outside quotes. Each quote flips the quoted state, so
    // separators inside quoted cells are not counted.
    int semicolons = 0, commas = 0, tabs = 0, lines = 0;
    bool quoted = false;
    for (char c : utf8) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == '\n' && ++lines >= 30)
            break;
        else if (!quoted && c == ';')
            ++semicolons;
        else if (!quoted && c == ',')
            ++commas;
        else if (!quoted && c == '\t')
            ++tabs;
    }
    // Tabs must outnumber each of the others. Semicolons win a tie with commas, so "a;b,c" picks
    // ';', and with none of the three found ',' is used.
    if (tabs > semicolons && tabs > commas)
        return '\t';
    return semicolons >= commas && semicolons > 0 ? ';' : ',';
}

bool isOleFile(const QByteArray &bytes)
{
    return bytes.startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1"));
}

// An encrypted .xlsx is an OLE file holding the package under this stream name.
bool isEncryptedPackage(const QByteArray &bytes)
{
    static const QByteArray name = QByteArray::fromHex("45006e006300720079007000740065006400500061006300"
                                                       "6b00610067006500");
    // The signature is checked first, so only OLE files are searched for the stream name.
    return isOleFile(bytes) && bytes.contains(name);
}

} // namespace

void SheetReader::setText(int row, int column, const QString &text)
{
    // Negative rows and columns, and columns from KeptColumns on, are dropped. With at most 8
    // columns, the column fits the low 8 bits of the key, so row 3, column 2 is 3 * 256 + 2 = 770.
    if (row < 0 || column < 0 || column >= KeptColumns)
        return;
    const quint64 key = (quint64(row) << 8) | quint64(column);
    // An empty text deletes the cell but does not lower m_rows, which stays one past the highest
    // row that ever held text.
    if (text.isEmpty()) {
        m_cells.remove(key);
        return;
    }
    m_cells.insert(key, text);
    if (row + 1 > m_rows)
        m_rows = row + 1;
}

QString SheetReader::text(int row, int column) const
{
    if (row < 0 || column < 0 || column >= KeptColumns)
        return {};
    // Uses the same key as setText; an absent cell reads as an empty string.
    return m_cells.value((quint64(row) << 8) | quint64(column));
}

bool SheetReader::read(const QString &path, QString *error)
{
    // Clearing first means a repeated read never leaves cells from an earlier file.
    m_cells.clear();
    m_rows = 0;
    const QString name = QFileInfo(path).fileName();
    // Every failure goes through here: a reader may have stored cells before failing, and they are
    // cleared.
    auto fail = [&](const QString &text) {
        m_cells.clear();
        m_rows = 0;
        if (error)
            *error = text;
        return false;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Не удалось открыть файл %1: %2").arg(path, file.errorString()));
    // The size is checked before readAll, so a file over MaxFileSize is never loaded into memory;
    // the message shows the limit in MB.
    if (file.size() > MaxFileSize)
        return fail(QStringLiteral("Файл %1 больше %2 МБ и не загружается").arg(name).arg(MaxFileSize / (1024 * 1024)));
    const QByteArray bytes = file.readAll();
    file.close();
    // A file holding only whitespace counts as empty.
    if (bytes.trimmed().isEmpty())
        return fail(QStringLiteral("Файл %1 пуст").arg(name));
    // This check comes before the OLE branch, which would otherwise send an encrypted .xlsx to
    // FreeXL.
    if (isEncryptedPackage(bytes))
        return fail(QStringLiteral("Файл %1 защищён паролем; сохраните его без пароля").arg(name));

    bool ok = false;
    // The order matters. The OLE signature goes to FreeXL and a zip signature to orcus. Any NUL
    // byte gives the not-a-workbook error, and everything else is tried as CSV text.
    if (isOleFile(bytes)) {
        ok = readXls(path, error);
    } else if (bytes.startsWith("PK\x03\x04")) {
        orcus::format_t kind = orcus::format_t::unknown;
        // A detection failure leaves kind unknown, so a zip that is neither xlsx nor ods is
        // refused.
        try {
            kind = orcus::detect(reinterpret_cast<const unsigned char *>(bytes.constData()), size_t(bytes.size()));
        } catch (const std::exception &) {
        }
        if (kind != orcus::format_t::xlsx && kind != orcus::format_t::ods)
            return fail(notWorkbook(path));
        ok = readOrcus(bytes, kind == orcus::format_t::ods, error);
    } else if (bytes.contains('\0')) {
        return fail(notWorkbook(path));
    } else {
        ok = readCsv(bytes, error);
    }
    // A reader's own message is kept when it set one; otherwise the generic one is used.
    if (!ok)
        return fail(error && !error->isEmpty() ? *error : notWorkbook(path));
    // A file read without error but with no non-empty cell in the first sheet also fails.
    if (m_cells.isEmpty())
        return fail(QStringLiteral("В первом листе файла %1 нет данных").arg(name));
    return true;
}

bool SheetReader::readOrcus(const QByteArray &bytes, bool ods, QString *error)
{
    Factory factory(this, ods);
    try {
        // orcus reads from a view of the bytes already in memory, so the file is not opened a
        // second time.
        const std::string_view content(bytes.constData(), size_t(bytes.size()));
        if (ods) {
            orcus::orcus_ods reader(&factory);
            reader.read_stream(content);
        } else {
            orcus::orcus_xlsx reader(&factory);
            reader.read_stream(content);
        }
    } catch (const std::exception &e) {
        if (error)
            *error = QStringLiteral("Файл не прочитан: %1").arg(QString::fromUtf8(e.what()));
        return false;
    } catch (...) {
        return false;
    }
    return true;
}

bool SheetReader::readXls(const QString &path, QString *error)
{
    // FreeXL opens the file by path itself, so the name is converted with Qt's encoding for file
    // names.
    const QByteArray fileName = QFile::encodeName(path);
    const void *handle = nullptr;
    // Closer holds a reference to handle, so whatever freexl_open stored is closed on every return
    // below.
    struct Closer
    {
        const void *&h;
        ~Closer()
        {
            if (h)
                freexl_close(h);
        }
    } closer{handle};
    if (freexl_open(fileName.constData(), &handle) != FREEXL_OK)
        return false;
    unsigned int info = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED) {
        if (error)
            *error = QStringLiteral("Файл %1 защищён паролем; сохраните его без пароля").arg(QFileInfo(path).fileName());
        return false;
    }
    unsigned int rows = 0;
    unsigned short columns = 0;
    // Only worksheet 0 is read, and its columns are cut to KeptColumns before the loop.
    if (freexl_select_active_worksheet(handle, 0) != FREEXL_OK
        || freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK)
        return false;
    const unsigned short kept = qMin<unsigned short>(columns, KeptColumns);
    for (unsigned int r = 0; r < rows; ++r) {
        for (unsigned short c = 0; c < kept; ++c) {
            FreeXL_CellValue value;
            // Cells FreeXL cannot read are skipped rather than failing the whole sheet.
            if (freexl_get_cell_value(handle, r, c, &value) != FREEXL_OK)
                continue;
            switch (value.type) {
            case FREEXL_CELL_INT:
                setText(int(r), c, QString::number(value.value.int_value));
                break;
            case FREEXL_CELL_DOUBLE:
                setText(int(r), c, numberText(value.value.double_value));
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
            // Dates and times are kept as the text FreeXL gives; a null text leaves the cell
            // empty.
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME:
                if (value.value.text_value)
                    setText(int(r), c, QString::fromUtf8(value.value.text_value));
                break;
            default:
                break;
            }
        }
    }
    return true;
}

bool SheetReader::readCsv(const QByteArray &bytes, QString *error)
{
    // These three leading bytes are dropped before the check, so they do not become part of the
    // first cell.
    QByteArray utf8 = bytes;
    if (utf8.startsWith("\xEF\xBB\xBF"))
        utf8.remove(0, 3);
    // Text that is not valid UTF-8 comes from a Russian Windows: Windows-1251.
    QStringDecoder probe(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(probe.decode(utf8));
    if (probe.hasError()) {
        // Converted through RtfCodePages::decode and back to UTF-8, so the parser always sees
        // UTF-8.
        utf8 = RtfCodePages::decode(1251, utf8).toUtf8();
    }
    // Line ends become LF, inside quoted cells too (a cell's line break is LF).
    utf8.replace("\r\n", "\n");
    utf8.replace('\r', '\n');
    orcus::csv::parser_config config;
    // The delimiter is chosen after line ends are normalised, so the 30-line scan also counts
    // lines in files that use CR alone.
    config.delimiters = std::string(1, csvDelimiter(utf8));
    config.text_qualifier = '"';
    // Spaces around values are kept as written.
    config.trim_cell_value = false;
    CsvRows rows(this);
    try {
        // Each cell reaches CsvRows::cell; if the parser throws part way, the cells it already
        // stored are cleared by read.
        orcus::csv_parser<CsvRows> parser(utf8.constData(), size_t(utf8.size()), rows, config);
        parser.parse();
    } catch (const std::exception &e) {
        if (error)
            *error = QStringLiteral("Файл CSV не прочитан: %1").arg(QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}
