#include "exchange/soap_reader.h"

#include "exchange/jira_error.h"

#include <QXmlStreamReader>

namespace {

constexpr int MaxDepth = 64;
constexpr int MaxHops = 16;

// Reads the element the reader stands on, with everything inside it.
bool ReadNode(QXmlStreamReader &xml, SoapReader::Node &node, int depth)
{
    if (depth > MaxDepth) {
        xml.raiseError(QStringLiteral("слишком глубокая вложенность"));
        return false;
    }
    node.name = xml.name().toString();
    const QXmlStreamAttributes attrs = xml.attributes();
    for (const QXmlStreamAttribute &a : attrs) {
        if (a.name() == QLatin1String("id"))
            node.id = a.value().toString();
        else if (a.name() == QLatin1String("href"))
            node.href = a.value().toString();
        else if (a.name() == QLatin1String("nil") && (a.value() == QLatin1String("true") || a.value() == QLatin1String("1")))
            node.nil = true;
    }
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            node.children.append(SoapReader::Node());
            if (!ReadNode(xml, node.children.last(), depth + 1))
                return false;
            break;
        }
        case QXmlStreamReader::Characters:
            node.text += xml.text();
            break;
        case QXmlStreamReader::EndElement:
            return true;
        default:
            break;
        }
    }
    return !xml.hasError();
}

} // namespace

SoapReader::SoapReader(const QString &call, const QByteArray &xml) : m_call(call)
{
    QXmlStreamReader reader(xml);
    Node root;
    bool haveRoot = false;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement) {
            if (haveRoot)
                break;
            haveRoot = ReadNode(reader, root, 0);
            if (!haveRoot)
                break;
        }
    }
    if (reader.hasError())
        fail(QStringLiteral("неверный XML: ") + reader.errorString());
    if (!haveRoot || root.name != QLatin1String("Envelope"))
        fail(QStringLiteral("нет конверта SOAP"));
    const Node *body = nullptr;
    for (const Node &c : root.children)
        if (c.name == QLatin1String("Body"))
            body = &c;
    if (!body)
        fail(QStringLiteral("нет тела SOAP"));
    m_body = *body;
    for (const Node &c : std::as_const(m_body.children)) {
        if (c.name == QLatin1String("Fault")) {
            QString text;
            for (const Node &f : c.children)
                if (f.name == QLatin1String("faultstring"))
                    text = f.text.trimmed();
            throw JiraError(m_call + QStringLiteral(": ") + (text.isEmpty() ? QStringLiteral("ошибка SOAP без текста") : text));
        }
    }
    const Node *response = nullptr;
    for (const Node &c : std::as_const(m_body.children)) {
        if (!c.id.isEmpty())
            m_refs.append(&c);
        else if (!response)
            response = &c;
    }
    if (!response || response->name != m_call + QStringLiteral("Response"))
        fail(QStringLiteral("нет ответа ") + m_call + QStringLiteral("Response"));
    if (!response->children.isEmpty())
        m_result = &response->children.first();
}

void SoapReader::fail(const QString &what) const
{
    throw JiraError(m_call + QStringLiteral(": неверный ответ JIRA: ") + what);
}

const SoapReader::Node &SoapReader::resolve(const Node &node) const
{
    const Node *n = &node;
    for (int hop = 0; !n->href.isEmpty(); ++hop) {
        if (hop >= MaxHops || !n->href.startsWith(QLatin1Char('#')))
            fail(QStringLiteral("неверная ссылка ") + node.href);
        const QString id = n->href.mid(1);
        const Node *target = nullptr;
        for (const Node *r : m_refs)
            if (r->id == id)
                target = r;
        if (!target)
            fail(QStringLiteral("нет элемента для ссылки ") + n->href);
        n = target;
    }
    return *n;
}

const SoapReader::Node *SoapReader::child(const Node &node, const QString &name) const
{
    const Node &n = resolve(node);
    for (const Node &c : n.children)
        if (c.name == name)
            return &resolve(c);
    return nullptr;
}

QString SoapReader::text(const Node &node, const QString &name) const
{
    const Node *c = child(node, name);
    if (!c || c->nil)
        return {};
    if (!c->children.isEmpty())
        fail(QStringLiteral("поле ") + name + QStringLiteral(" не текст"));
    return c->text;
}

QString SoapReader::required(const Node &node, const QString &name) const
{
    const Node *c = child(node, name);
    if (!c || c->nil)
        fail(QStringLiteral("нет поля ") + name);
    return text(node, name);
}

QList<const SoapReader::Node *> SoapReader::items(const Node *array) const
{
    QList<const Node *> list;
    if (!array)
        return list;
    const Node &a = resolve(*array);
    if (a.nil)
        return list;
    if (a.children.isEmpty() && !a.text.trimmed().isEmpty())
        fail(QStringLiteral("ожидался массив в ") + a.name);
    for (const Node &c : a.children)
        list.append(&resolve(c));
    return list;
}
