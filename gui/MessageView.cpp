/*
 * Reads the sample bytes of a WAV file's data chunk and draws them in two widgets: a waveform that
 * can show grey trim margins, and a bar map of the flash chips showing where a span of bytes lands
 * and how much runs past the flash end. ReadMessageSamples walks the RIFF chunks in at most limit
 * plus 4096 bytes of the file. WaveformView draws 8-bit samples centred on 128; ShowTrimmed adds
 * lead and tail margins that a single-shot timer clears after showMs. FlashMapView scales the
 * flash plus any overflow into its width, so SetSpan's start and length decide the blue and red
 * areas.
 */
#include "gui/MessageView.h"

#include <QFile>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "core/FlashFit.h"
#include "core/StartupChoices.h"

namespace gl7::ui {
namespace {

constexpr int kInset = 1;
const QColor kWave(0x1f, 0x5f, 0xa8);
const QColor kTrimmed(0xb0, 0xb0, 0xb0);
const QColor kTrimmedBack(0xe6, 0xe6, 0xe6);
const QColor kOverflow(0xd0, 0x20, 0x20);

// Callers must ensure four bytes exist at `at`. The top byte is widened to uint32 before the
// 24-bit shift, so a byte above 0x7f never shifts into the sign bit of an int.
std::uint32_t Le32(const QByteArray& b, qsizetype at) {
    return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8 |
           static_cast<std::uint8_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}

}  // namespace

std::vector<std::uint8_t> ReadMessageSamples(const QString& path, std::uint32_t limit) {
    QFile file(path);
    // An unreadable file gives an empty vector, as does a file that is not WAVE or has no data
    // chunk.
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // The flash holds less than this; a longer file is drawn up to it.
    const QByteArray bytes = file.read(static_cast<qint64>(limit) + 4096);
    // The 12-byte RIFF header must be present with "WAVE" at offset 8; the chunks start right
    // after it.
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") {
        return {};
    }
    qsizetype at = 12;
    // Each chunk starts with an 8-byte header, a 4-byte id and then a size; the walk stops when
    // fewer than 8 bytes remain.
    while (at + 8 <= bytes.size()) {
        const std::uint32_t size = Le32(bytes, at + 4);
        if (bytes.mid(at, 4) == "data") {
            const qsizetype from = at + 8;
            // The count is the smallest of the declared size, the bytes actually read past the
            // header, and limit. Example: limit 1000, data header at 36 with size 5000, 5096 bytes
            // read: from is 44 and the count is min(5000, 5052, 1000) = 1000.
            const qsizetype count = std::min<qsizetype>(
                {static_cast<qsizetype>(size), bytes.size() - from, static_cast<qsizetype>(limit)});
            return std::vector<std::uint8_t>(bytes.begin() + from, bytes.begin() + from + count);
        }
        // An odd-sized chunk is followed by a pad byte, so a chunk of size 3 advances the walk by
        // 12.
        at += 8 + static_cast<qsizetype>(size) + (size & 1);
    }
    return {};
}

WaveformView::WaveformView(QWidget* parent) : QWidget(parent) {
    setObjectName("MessageWaveform");
    setMinimumHeight(48);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    trimmedTimer_.setSingleShot(true);
    // When the timer fires, the margins are cleared and the message fills the whole view again.
    connect(&trimmedTimer_, &QTimer::timeout, this, [this] {
        lead_ = 0;
        tail_ = 0;
        update();
    });
}

void WaveformView::SetSamples(std::vector<std::uint8_t> samples, std::uint32_t rate) {
    samples_ = std::move(samples);
    rate_ = rate;
    // New samples cancel any trim display, so old margins never frame a different message.
    trimmedTimer_.stop();
    lead_ = 0;
    tail_ = 0;
    update();
}

void WaveformView::ShowTrimmed(double leadSeconds, double tailSeconds, int showMs) {
    // With nothing trimmed, the call leaves the timer and the current margins as they are.
    if (leadSeconds <= 0 && tailSeconds <= 0) {
        return;
    }
    // A negative side is clamped to zero, so one side can be shown alone.
    lead_ = std::max(0.0, leadSeconds);
    tail_ = std::max(0.0, tailSeconds);
    trimmedTimer_.start(showMs);
    update();
}

QRect WaveformView::MessageArea() const {
    const QRect all = rect().adjusted(kInset, kInset, -kInset, -kInset);
    // No samples, a zero rate (which would divide by zero below) or no trim: the message takes the
    // whole inset rectangle.
    if (samples_.empty() || rate_ == 0 || (lead_ <= 0 && tail_ <= 0)) {
        return all;
    }
    // To scale, except that a long trim (minutes of a voice memo after a few
    // seconds of speech) is drawn as a quarter of the message's length: each
    // side then takes at most a fifth of the width, and the text says how
    // long it really was.
    const double message = static_cast<double>(samples_.size()) / rate_;
    const double lead = std::min(lead_, message * kLongestTrimShown);
    const double tail = std::min(tail_, message * kLongestTrimShown);
    const double whole = lead + message + tail;
    // Example: a 4 s message with a 0.5 s lead the cap leaves whole and no tail, width 180: whole
    // is 4.5, left is 20, and the message gets 160 pixels.
    const int left = static_cast<int>(std::lround(all.width() * lead / whole));
    const int right = static_cast<int>(std::lround(all.width() * tail / whole));
    // The width is kept at least 1, so the per-column division in paintEvent has a nonzero
    // divisor.
    return QRect(all.left() + left, all.top(), std::max(1, all.width() - left - right),
                 all.height());
}

void WaveformView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    painter.setPen(palette().mid().color());
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    const QRect area = MessageArea();
    const int mid = area.center().y();
    if (lead_ > 0 || tail_ > 0) {
        // What the trim took: grey, with a flat line for its (unknown) sound.
        const QRect all = rect().adjusted(kInset, kInset, -kInset, -kInset);
        // QRect::right() is left plus width minus 1, hence the +1 where the after band starts.
        const QRect before(all.left(), all.top(), area.left() - all.left(), all.height());
        const QRect after(area.right() + 1, all.top(), all.right() - area.right(), all.height());
        const std::pair<QRect, double> parts[] = {{before, lead_}, {after, tail_}};
        for (const auto& [r, seconds] : parts) {
            if (r.width() > 0) {
                painter.fillRect(r, kTrimmedBack);
                painter.setPen(kTrimmed);
                painter.drawLine(r.left(), mid, r.right(), mid);
                // How much went, where it fits.
                const QString text = QString::fromStdString(SecondsText(seconds)) + " с";
                // The label needs 4 pixels to spare; the grey band and flat line are drawn even
                // without it.
                if (painter.fontMetrics().horizontalAdvance(text) + 4 <= r.width()) {
                    painter.setPen(palette().text().color());
                    painter.drawText(r.adjusted(0, 2, 0, 0), Qt::AlignHCenter | Qt::AlignTop, text);
                }
            }
        }
    }
    if (samples_.empty()) {
        return;
    }
    painter.setPen(kWave);
    // Each pixel column draws one vertical line from the minimum to the maximum of its share of
    // samples. With fewer samples than columns (100 over 160 gives 0.625), from + 1 gives each
    // column at least one sample, and the loop stops once from passes the end.
    const double perColumn = static_cast<double>(samples_.size()) / area.width();
    const double halfHeight = area.height() / 2.0;
    for (int x = 0; x < area.width(); ++x) {
        const auto from = static_cast<std::size_t>(x * perColumn);
        const auto to = std::min(samples_.size(),
                                 std::max(from + 1, static_cast<std::size_t>((x + 1) * perColumn)));
        if (from >= samples_.size()) {
            break;
        }
        const auto [low, high] = std::minmax_element(samples_.begin() + static_cast<long>(from),
                                                     samples_.begin() + static_cast<long>(to));
        // Sample 255 lands near the top of the area and 0 at its bottom, since 128 is treated as
        // silence.
        const int top = mid - static_cast<int>(std::lround((*high - 128) / 128.0 * halfHeight));
        const int bottom = mid - static_cast<int>(std::lround((*low - 128) / 128.0 * halfHeight));
        painter.drawLine(area.left() + x, top, area.left() + x, bottom);
    }
}

FlashMapView::FlashMapView(QWidget* parent) : QWidget(parent) {
    setObjectName("FlashMap");
    setMinimumHeight(24);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void FlashMapView::SetSpan(std::uint32_t startAddress, std::uint32_t length) {
    // Only the start is clamped; the length is kept so the overflow past the flash end can be
    // measured.
    start_ = std::min(startAddress, kFlashSize);
    length_ = length;
    update();
}

std::uint32_t FlashMapView::SpanEnd() const {
    // Summed in 64 bits so start plus length cannot wrap around in 32 bits.
    const std::uint64_t end = static_cast<std::uint64_t>(start_) + length_;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(end, kFlashSize));
}

std::uint32_t FlashMapView::OverflowBytes() const {
    const std::uint64_t end = static_cast<std::uint64_t>(start_) + length_;
    return end > kFlashSize ? static_cast<std::uint32_t>(end - kFlashSize) : 0;
}

double FlashMapView::Scale() const {
    // The flash and what overflows it share the width, to scale.
    const double drawn = static_cast<double>(kFlashSize) + OverflowBytes();
    // The width less both insets and one outline pixel is divided by flash plus overflow, so any
    // overflow shrinks the chips.
    return (width() - 2 * kInset - 1) / drawn;
}

QRect FlashMapView::FittingArea() const {
    const double scale = Scale();
    const int left = kInset + static_cast<int>(std::lround(start_ * scale));
    const int right = kInset + static_cast<int>(std::lround(SpanEnd() * scale));
    // The span bars sit 3 pixels inside the chip outlines at top and bottom.
    return QRect(left, kInset + 3, std::max(0, right - left), height() - 2 * kInset - 6);
}

QRect FlashMapView::OverflowArea() const {
    if (OverflowBytes() == 0) {
        return {};
    }
    const double scale = Scale();
    const int left = kInset + static_cast<int>(std::lround(kFlashSize * scale));
    const int right =
        kInset +
        static_cast<int>(std::lround((static_cast<double>(kFlashSize) + OverflowBytes()) * scale));
    // At least 1 pixel wide, so an overflow of a few bytes still shows.
    return QRect(left, kInset + 3, std::max(1, right - left), height() - 2 * kInset - 6);
}

void FlashMapView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    const double scale = Scale();
    const int chipTop = kInset;
    const int chipHeight = height() - 2 * kInset - 1;
    // The chips: outlined cells numbered 1..4.
    for (int chip = 0; chip < kChipCount; ++chip) {
        // Each edge is rounded from the same product, so neighbouring cells share their edges
        // exactly.
        const int left = kInset + static_cast<int>(std::lround(chip * kChipSize * scale));
        const int right = kInset + static_cast<int>(std::lround((chip + 1) * kChipSize * scale));
        const QRect cell(left, chipTop, right - left, chipHeight);
        painter.fillRect(cell, palette().base());
        painter.setPen(palette().mid().color());
        painter.drawRect(cell);
    }
    // The spans go over the cells, and the chip numbers are drawn last so they stay readable on
    // top.
    painter.fillRect(FittingArea(), QColor(0x6f, 0x9f, 0xd8));
    painter.fillRect(OverflowArea(), kOverflow);
    painter.setPen(palette().text().color());
    for (int chip = 0; chip < kChipCount; ++chip) {
        const int left = kInset + static_cast<int>(std::lround(chip * kChipSize * scale));
        const int right = kInset + static_cast<int>(std::lround((chip + 1) * kChipSize * scale));
        painter.drawText(QRect(left, chipTop, right - left, chipHeight), Qt::AlignCenter,
                         QString::number(chip + 1));
    }
}

}  // namespace gl7::ui
