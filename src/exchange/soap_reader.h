#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Reads the answer of an RPC-style SOAP call the way JIRA's service writes it:
// the return value as nested elements, objects shared through multiRef elements
// and href references, a Fault with its faultstring. Only local names are kept;
// the reader is strict about well-formedness and never trusts the depth or the
// references of the answer.
class SoapReader
{
public:
    struct Node
    {
        QString name;
        QString text;
        QString id;
        QString href;
        bool nil = false;
        QList<Node> children;
    };

    // Throws JiraError naming the call on bad XML, a missing Body or a Fault.
    SoapReader(const QString &call, const QByteArray &xml);

    // The return element (the first child of the response element); nullptr when
    // the operation returns nothing.
    const Node *result() const { return m_result; }

    // The node itself, or the multiRef it points to.
    const Node &resolve(const Node &node) const;
    // Child of a (resolved) node by local name; nullptr when absent.
    const Node *child(const Node &node, const QString &name) const;
    // Text of a child; empty when absent or nil.
    QString text(const Node &node, const QString &name) const;
    // Like text, but the answer is unusable without it.
    QString required(const Node &node, const QString &name) const;
    // The elements of an array (resolved); an absent or nil array is empty.
    QList<const Node *> items(const Node *array) const;

    [[noreturn]] void fail(const QString &what) const;

private:
    QString m_call;
    Node m_body;
    const Node *m_result = nullptr;
    QList<const Node *> m_refs;
};
