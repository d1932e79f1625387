/*
 * Listens on a loopback port the system picks and serves exactly one connection on a background
 * thread. It answers a pre-login message, then parses the next message to record the login name
 * and password, and closes. Tests aim a driver at port(), then call finish() or let the destructor
 * do it before reading the results, which the thread writes. A malformed or unexpected message
 * ends the connection with nothing recorded.
 */
#pragma once

#include <QByteArray>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// A loopback stand-in for SQL Server that answers the pre-login without
// encryption, reads the login packet the driver sends and decodes the login
// name and password from it (then drops the connection, so the login fails).
class TdsLoginStandIn
{
public:
    // Port 0 lets the system choose; getsockname reads back the assigned port before the thread
    // starts.
    TdsLoginStandIn()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(m_listen, 1);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~TdsLoginStandIn()
    {
        finish();
        ::close(m_listen);
    }
    // Stops listening and waits for the served connection to end.
    void finish()
    {
        ::shutdown(m_listen, SHUT_RDWR);
        // Shutting the listening socket down makes a still-waiting accept in serve() return, so
        // the join cannot hang when no client came.
        if (m_thread.joinable())
            m_thread.join();
    }
    int port() const { return m_port; }
    // Valid after finish().
    QString login() const { return m_login; }
    QString password() const { return m_password; }
    bool loginSeen() const { return m_seen; }

private:
    static bool readAll(int fd, char *buf, size_t n)
    {
        // recv may deliver fewer bytes than asked, so it loops; a closed peer or an error yields
        // false.
        while (n > 0) {
            const ssize_t r = ::recv(fd, buf, n, 0);
            if (r <= 0)
                return false;
            buf += r;
            n -= size_t(r);
        }
        return true;
    }
    // One TDS message (packets up to the one marked end of message).
    static bool readMessage(int fd, quint8 *type, QByteArray *body)
    {
        body->clear();
        for (;;) {
            char header[8];
            if (!readAll(fd, header, 8))
                return false;
            *type = quint8(header[0]);
            // Bytes 2 and 3 hold the packet length big-endian, header included: 0x01 0x2C gives
            // 300, so 292 body bytes follow.
            const int length = (quint8(header[2]) << 8) | quint8(header[3]);
            QByteArray part(length - 8, Qt::Uninitialized);
            if (length < 8 || !readAll(fd, part.data(), size_t(part.size())))
                return false;
            body->append(part);
            // Status bit 0x01 marks the last packet of the message; otherwise the next packet's
            // body is appended.
            if (header[1] & 0x01)
                return true;
        }
    }
    static quint16 le16(const QByteArray &b, int at)
    {
        return quint16(quint8(b[at]) | (quint8(b[at + 1]) << 8));
    }
    static QString utf16At(const QByteArray &b, int offsetField)
    {
        // Two little-endian fields: a byte offset into body, then a length in UTF-16 units.
        const int off = le16(b, offsetField), chars = le16(b, offsetField + 2);
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(b.constData() + off), chars);
    }
    void serve()
    {
        const int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            return;
        quint8 type = 0;
        QByteArray body;
        if (readMessage(fd, &type, &body) && type == 0x12) {
            // Pre-login answer: version 0.0.0.0, encryption not supported.
            const QByteArray options("\x00\x00\x0B\x00\x06\x01\x00\x11\x00\x01\xFF", 11);
            const QByteArray data = options + QByteArray("\x0F\x00\x00\x00\x00\x00", 6) + QByteArray("\x02", 1);
            QByteArray packet("\x04\x01\x00\x00\x00\x00\x01\x00", 8);
            packet += data;
            // The length is written only once the packet is complete, and it covers the 8-byte
            // header.
            packet[2] = char((packet.size() >> 8) & 0xFF);
            packet[3] = char(packet.size() & 0xFF);
            ::send(fd, packet.constData(), size_t(packet.size()), 0);
            if (readMessage(fd, &type, &body) && type == 0x10 && body.size() >= 58) {
                m_login = utf16At(body, 40);
                // The password's bytes are stored nibble-swapped and XORed with 0xA5.
                QByteArray pw = body.mid(le16(body, 44), le16(body, 46) * 2);
                for (char &c : pw) {
                    // The XOR is undone first, then the nibbles swap back: a stored 0xB3 gives
                    // 0x16, then 0x61.
                    const quint8 x = quint8(c) ^ 0xA5;
                    c = char(quint8((x << 4) | (x >> 4)));
                }
                m_password = QString::fromUtf16(reinterpret_cast<const char16_t *>(pw.constData()), pw.size() / 2);
                // Set only once both fields were read, so false means no complete login arrived.
                m_seen = true;
            }
        }
        ::close(fd);
    }

    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
    QString m_login;
    QString m_password;
    bool m_seen = false;
};
