/*
 * Takes one picture from the first SANE device. A session wraps sane_init and sane_exit; the
 * device is opened, set to colour at about 150 dpi where it offers them, and read frame by frame
 * until the last frame or three frames, then closed. The raw samples are turned into an RGB32
 * QImage. Result carries the outcome, a message and the image; cancel is polled between reads, and
 * progress gets percentages when the frame length is known in advance.
 */
#include "bugs/sane_scanner.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <QByteArray>
#include <vector>

namespace {

QString statusText(SANE_Status s) { return QString::fromLocal8Bit(sane_strstatus(s)); }

// sane_init / sane_exit around one acquisition.
struct SaneSession
{
    // sane_exit only follows a successful sane_init; the session outlives every device handle,
    // which are closed before Acquire returns.
    SANE_Status status;
    SaneSession() { status = sane_init(nullptr, nullptr); }
    ~SaneSession()
    {
        if (status == SANE_STATUS_GOOD)
            sane_exit();
    }
};

struct Frame
{
    SANE_Parameters params{};
    QByteArray data;
};

// Reads one frame; false when cancelled or failed (the message says which).
bool readFrame(SANE_Handle h, Frame &frame, const std::atomic_bool &cancel, const std::function<void(int)> &progress,
               SaneScanner::Result &result)
{
    // Called for each frame, so a three-pass scanner starts three times.
    SANE_Status s = sane_start(h);
    if (s != SANE_STATUS_GOOD) {
        result.message = statusText(s);
        return false;
    }
    s = sane_get_parameters(h, &frame.params);
    if (s != SANE_STATUS_GOOD) {
        result.message = statusText(s);
        return false;
    }
    // Zero when the device does not know the line count, which turns off both reserving and
    // progress; e.g. 1275 bytes per line and 1650 lines reserve 2,103,750 bytes.
    const qint64 expected = frame.params.lines > 0 ? qint64(frame.params.bytes_per_line) * frame.params.lines : 0;
    if (expected > 0) {
        try {
            frame.data.reserve(expected);
        } catch (const std::bad_alloc &) {
            result.message = SaneScanner::NoResourcesText();
            return false;
        }
    }
    std::vector<SANE_Byte> buffer(64 * 1024);
    for (;;) {
        // A user cancel aborts the scan with outcome Cancelled and no message.
        if (cancel.load()) {
            sane_cancel(h);
            result.outcome = SaneScanner::Result::Cancelled;
            return false;
        }
        SANE_Int len = 0;
        s = sane_read(h, buffer.data(), SANE_Int(buffer.size()), &len);
        if (s == SANE_STATUS_EOF)
            break;
        if (s != SANE_STATUS_GOOD) {
            // A cancel reported by the device is also Cancelled, but keeps the device's message.
            if (s == SANE_STATUS_CANCELLED)
                result.outcome = SaneScanner::Result::Cancelled;
            result.message = statusText(s);
            return false;
        }
        frame.data.append(reinterpret_cast<const char *>(buffer.data()), len);
        // E.g. 524,288 of 2,097,152 bytes gives 25; the min keeps it at 100 when more data comes
        // than expected.
        if (progress && expected > 0)
            progress(int(std::min<qint64>(100, frame.data.size() * 100 / expected)));
    }
    return true;
}

int sample(const QByteArray &data, qint64 offset, int depth)
{
    // An offset past the data gives 0, so a short frame yields black pixels instead of reading
    // beyond the array.
    if (offset + (depth == 16 ? 1 : 0) >= data.size())
        return 0;
    if (depth == 16) // native byte order; the high byte is enough for a picture
        return (uchar(data[offset]) | (uchar(data[offset + 1]) << 8)) >> 8;
    return uchar(data[offset]);
}

// Colour at 150 dpi where the device offers them: its own defaults may be a
// preview (some report a resolution below one dot per inch).
void chooseSettings(SANE_Handle h)
{
    // Options are numbered from 1; the loop stops at the first index with no descriptor.
    for (SANE_Int n = 1;; ++n) {
        const SANE_Option_Descriptor *d = sane_get_option_descriptor(h, n);
        if (!d)
            break;
        // Unnamed, unsettable or inactive options are skipped.
        if (!d->name || !SANE_OPTION_IS_SETTABLE(d->cap) || !SANE_OPTION_IS_ACTIVE(d->cap))
            continue;
        const QByteArray name(d->name);
        if (name == SANE_NAME_SCAN_RESOLUTION && (d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED)) {
            SANE_Word want = d->type == SANE_TYPE_FIXED ? SANE_FIX(150) : 150;
            // A word list holds its count first, then the values; the closest to 150 wins and ties
            // keep the earlier one: {75, 300, 600} gives 75.
            if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list[0] > 0) {
                SANE_Word best = d->constraint.word_list[1];
                for (SANE_Int i = 1; i <= d->constraint.word_list[0]; ++i)
                    if (qAbs(d->constraint.word_list[i] - want) < qAbs(best - want))
                        best = d->constraint.word_list[i];
                want = best;
            }
            SANE_Int info = 0;
            // The returned status is ignored; a refused value leaves the device's own setting.
            sane_control_option(h, n, SANE_ACTION_SET_VALUE, &want, &info);
        } else if (name == SANE_NAME_SCAN_MODE && d->type == SANE_TYPE_STRING
                   && d->constraint_type == SANE_CONSTRAINT_STRING_LIST) {
            for (const SANE_String_Const *mode = d->constraint.string_list; *mode; ++mode)
                if (QByteArray(*mode) == SANE_VALUE_SCAN_MODE_COLOR) {
                    QByteArray value(*mode);
                    // The buffer is padded with zero bytes to the option's size, and never shorter
                    // than the string and its terminator, since the backend reads that many bytes.
                    value.resize(qMax<qsizetype>(value.size() + 1, d->size), '\0');
                    SANE_Int info = 0;
                    sane_control_option(h, n, SANE_ACTION_SET_VALUE, value.data(), &info);
                    break;
                }
        }
    }
}

} // namespace

SaneScanner::Result SaneScanner::Acquire(const std::atomic_bool &cancel, const std::function<void(int)> &progress)
{
    Result result;
    SaneSession session;
    if (session.status != SANE_STATUS_GOOD) {
        result.outcome = Result::NoScanner;
        result.message = NoScannerText();
        return result;
    }
    const SANE_Device **devices = nullptr;
    // local_only is false, so remote devices are listed too; only the first device is used.
    if (sane_get_devices(&devices, SANE_FALSE) != SANE_STATUS_GOOD || !devices || !devices[0]) {
        result.outcome = Result::NoScanner;
        result.message = NoScannerText();
        return result;
    }
    SANE_Handle h = nullptr;
    SANE_Status s = sane_open(devices[0]->name, &h);
    if (s != SANE_STATUS_GOOD) {
        result.outcome = Result::NoScanner;
        result.message = NoScannerText() + QStringLiteral("\n") + statusText(s);
        return result;
    }

    chooseSettings(h);
    // Gray and colour come in one frame; three-pass scanners send red, green and blue.
    std::vector<Frame> frames;
    for (;;) {
        Frame frame;
        // readFrame has already filled in the message or outcome; the handle is closed before
        // returning.
        if (!readFrame(h, frame, cancel, progress, result)) {
            sane_close(h);
            return result;
        }
        const bool last = frame.params.last_frame;
        frames.push_back(std::move(frame));
        if (last || frames.size() >= 3)
            break;
    }
    // Ends the acquisition after the last frame, before the handle is closed.
    sane_cancel(h);
    sane_close(h);

    // Width, lines, depth and format all come from the first frame; the others are read with the
    // same geometry.
    const SANE_Parameters &p = frames.front().params;
    const int width = p.pixels_per_line;
    int lines = p.lines;
    if (lines <= 0 && p.bytes_per_line > 0) // a hand scanner tells the length only at the end
        lines = int(frames.front().data.size() / p.bytes_per_line);
    if (width <= 0 || lines <= 0) {
        result.message = QStringLiteral("Сканер не передал изображение");
        return result;
    }
    // A null image means the pixels could not be allocated.
    QImage image(width, lines, QImage::Format_RGB32);
    if (image.isNull()) {
        result.message = NoResourcesText();
        return result;
    }
    const int bpl = p.bytes_per_line;
    for (int y = 0; y < lines; ++y) {
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            int r = 0, g = 0, b = 0;
            const qint64 line = qint64(y) * bpl;
            if (p.format == SANE_FRAME_GRAY) {
                if (p.depth == 1) {
                    // Lineart: a set bit is black.
                    const qint64 at = line + x / 8;
                    // Bits are taken most significant first: x = 10 reads byte 1 with mask 0x20.
                    const bool black = at < frames[0].data.size() && (uchar(frames[0].data[at]) & (0x80 >> (x % 8)));
                    r = g = b = black ? 0 : 255;
                } else {
                    // Gray at depth 8 or 16 takes depth/8 bytes per pixel.
                    r = g = b = sample(frames[0].data, line + qint64(x) * (p.depth / 8), p.depth);
                }
            } else if (p.format == SANE_FRAME_RGB) {
                // Interleaved colour: at depth 8, pixel 2 has red at byte 6, green at 7 and blue
                // at 8 of its line.
                const int step = p.depth / 8;
                r = sample(frames[0].data, line + qint64(x) * 3 * step, p.depth);
                g = sample(frames[0].data, line + qint64(x) * 3 * step + step, p.depth);
                b = sample(frames[0].data, line + qint64(x) * 3 * step + 2 * step, p.depth);
            } else {
                // Separate-channel frames: each frame's format picks its channel, any format other
                // than red or green fills blue, and a channel no frame supplies stays 0.
                int *channel[3] = {&r, &g, &b};
                for (const Frame &f : frames) {
                    const int c = f.params.format == SANE_FRAME_RED ? 0 : f.params.format == SANE_FRAME_GREEN ? 1 : 2;
                    *channel[c] = sample(f.data, line + qint64(x) * (p.depth / 8), p.depth);
                }
            }
            out[x] = qRgb(r, g, b);
        }
    }
    result.outcome = Result::Done;
    result.image = image;
    return result;
}
