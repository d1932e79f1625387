/*
 * Reads the database's collation name and code page with one query and keeps them. When the
 * suitability test rejects the collation, it turns the stored values into a warning text and an
 * installation refusal. Read, the query text and the constructor together decide how an unknown
 * value is represented.
 */
#include "schema/server_collation.h"

#include "data/dm.h"

ServerCollation::ServerCollation(const QVariant &name, const QVariant &codePage)
    : m_name(name.isNull() ? QString() : name.toString().trimmed())
{
    bool ok = false;
    // -1 marks an unknown code page: a null value, or one that does not convert to an integer,
    // leaves ok false.
    const int cp = codePage.isNull() ? -1 : codePage.toInt(&ok);
    m_codePage = ok ? cp : -1;
}

QString ServerCollation::ReadSql()
{
    return QStringLiteral(
        "select convert(nvarchar(128), databasepropertyex(db_name(), 'Collation')) as collation_name, "
        "convert(int, collationproperty(convert(nvarchar(128), databasepropertyex(db_name(), 'Collation')), "
        "'CodePage')) as code_page");
}

ServerCollation ServerCollation::Read(TDM &dm)
{
    ClientDataSet ds;
    dm.LoadDataSet(ds, ReadSql());
    // Anything other than exactly one row gives a default object with no name and no code page.
    if (ds.rowCount() != 1)
        return {};
    return ServerCollation(ds.FieldValue(QStringLiteral("collation_name")), ds.FieldValue(QStringLiteral("code_page")));
}

QString ServerCollation::warning() const
{
    if (suitable())
        return {};
    const QString fix = QStringLiteral("Кириллица в полях varchar и в запросах программы требует кодовой страницы "
                                       "1251: создайте базу данных с параметрами сортировки %1 (CREATE DATABASE ... "
                                       "COLLATE %1) или смените их (ALTER DATABASE ... COLLATE %1).")
                            .arg(Recommended());
    if (m_name.isEmpty() || m_codePage < 0)
        return QStringLiteral("Не удалось определить кодовую страницу параметров сортировки базы данных%1. ")
                   .arg(m_name.isEmpty() ? QString() : QStringLiteral(" ") + m_name)
            + fix;
    // Code page 0 is the server's value for a Unicode-only collation, so it gets its own wording
    // instead of a number.
    const QString page = m_codePage == 0 ? QStringLiteral("нет, только Юникод")
                                         : QStringLiteral("кодовая страница %1").arg(m_codePage);
    return QStringLiteral("Параметры сортировки базы данных %1 (%2) не подходят программе. ").arg(m_name, page) + fix;
}

QString ServerCollation::installRefusal() const
{
    if (suitable())
        return {};
    return QStringLiteral("Установка в эту базу данных невозможна. ") + warning();
}
