/*
 * Derives, formats and checks salted PBKDF2-HMAC-SHA256 password digests. make draws a random
 * salt, runs pbkdf2Sha256 and joins the scheme, iteration count, salt and hash with '$' through
 * format. verify and isHash go the other way through parse, which splits the stored text and
 * refuses anything not of that shape. verify then recomputes the digest with the stored salt and
 * iterations and compares the two with sameBytes.
 */
#include "security/password_hash.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QStringList>

namespace {

const QLatin1String kScheme("pbkdf2-sha256");

struct Parsed
{
    int iterations = 0;
    QByteArray salt;
    QByteArray hash;
};

bool parse(const QString &stored, Parsed &out)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    // Exactly four '$'-separated parts are needed, and base64 never contains '$', so text such as
    // "pbkdf2-sha256$100000$abc", which has three parts, is refused.
    if (parts.size() != 4 || parts[0] != kScheme)
        return false;
    bool ok = false;
    out.iterations = parts[1].toInt(&ok);
    // Zero, negative or non-numeric counts fail, so pbkdf2Sha256 always runs at least the first
    // HMAC of each block.
    if (!ok || out.iterations < 1)
        return false;
    const auto salt = QByteArray::fromBase64Encoding(parts[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto hash = QByteArray::fromBase64Encoding(parts[3].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // AbortOnBase64DecodingErrors makes the result false on any invalid character, and an empty
    // salt or hash is refused as well, so verify never compares against zero bytes.
    if (!salt || !hash || salt.decoded.isEmpty() || hash.decoded.isEmpty())
        return false;
    out.salt = salt.decoded;
    out.hash = hash.decoded;
    return true;
}

// Compares every byte, so the time taken does not tell how much of a guess was right.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

QByteArray PasswordHash::pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations, int length)
{
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
    QByteArray out;
    out.reserve(length);
    // Each block yields one 32-byte SHA-256 output. For length 32 only block 1 is computed; for
    // length 40, blocks 1 and 2 give 64 bytes, which are cut to 40 below.
    for (quint32 block = 1; out.size() < length; ++block) {
        // The block index is appended big-endian, so block 1 gives the bytes 00 00 00 01.
        QByteArray counter(4, '\0');
        counter[0] = char(block >> 24);
        counter[1] = char(block >> 16);
        counter[2] = char(block >> 8);
        counter[3] = char(block);
        mac.reset();
        mac.addData(salt);
        mac.addData(counter);
        QByteArray u = mac.result();
        QByteArray t = u;
        // Each further round MACs the previous round's output, and t keeps the XOR of all rounds'
        // outputs.
        for (int i = 1; i < iterations; ++i) {
            mac.reset();
            mac.addData(u);
            u = mac.result();
            for (qsizetype k = 0; k < t.size(); ++k)
                t[k] = char(t[k] ^ u[k]);
        }
        out += t;
    }
    out.truncate(length);
    return out;
}

QString PasswordHash::format(int iterations, const QByteArray &salt, const QByteArray &hash)
{
    return kScheme + QLatin1Char('$') + QString::number(iterations) + QLatin1Char('$')
        + QString::fromLatin1(salt.toBase64()) + QLatin1Char('$') + QString::fromLatin1(hash.toBase64());
}

QString PasswordHash::make(const QString &password, int iterations)
{
    QByteArray salt(SaltBytes, '\0');
    // fillRange writes whole 32-bit words, so the 16 salt bytes are filled as 4 words.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), SaltBytes / int(sizeof(quint32)));
    return format(iterations, salt, pbkdf2Sha256(password.toUtf8(), salt, iterations, HashBytes));
}

bool PasswordHash::verify(const QString &password, const QString &stored)
{
    Parsed p;
    if (!parse(stored, p))
        return false;
    // The derived length follows the stored hash's size, so the comparison lengths always match
    // for any well-formed stored value.
    return sameBytes(pbkdf2Sha256(password.toUtf8(), p.salt, p.iterations, int(p.hash.size())), p.hash);
}

bool PasswordHash::isHash(const QString &stored)
{
    Parsed p;
    return parse(stored, p);
}
