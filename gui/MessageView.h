#pragma once

#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <vector>

namespace gl7::ui {

// The chosen message drawn as a waveform: each column shows the least and the
// greatest sample under it. Right after a message has been prepared, the
// parts trimmed off its ends are drawn greyed on either side for a few
// seconds, in proportion to the message (each side at most a quarter of its
// length) and with their lengths, so the operator sees what went.
class WaveformView : public QWidget {
    Q_OBJECT
  public:
    explicit WaveformView(QWidget* parent = nullptr);

    // The message's 8-bit samples (128 is silence) at `rate`; an empty vector
    // shows an empty view.
    void SetSamples(std::vector<std::uint8_t> samples, std::uint32_t rate);
    // Shows `leadSeconds` and `tailSeconds` greyed before and after the
    // message for `showMs` milliseconds; nothing when both are 0.
    void ShowTrimmed(double leadSeconds, double tailSeconds, int showMs = kTrimmedShownMs);

    std::size_t SampleCount() const { return samples_.size(); }
    bool ShowingTrimmed() const { return trimmedTimer_.isActive(); }
    double TrimmedLeadSeconds() const { return lead_; }
    double TrimmedTailSeconds() const { return tail_; }
    // The horizontal span, in pixels, where the message itself is drawn.
    QRect MessageArea() const;

    // As wide as the window makes it.
    QSize sizeHint() const override { return {120, 64}; }

    static constexpr int kTrimmedShownMs = 4000;
    // The longest trim drawn, as a share of the message's length.
    static constexpr double kLongestTrimShown = 0.25;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<std::uint8_t> samples_;
    std::uint32_t rate_ = 0;
    double lead_ = 0;
    double tail_ = 0;
    QTimer trimmedTimer_;
};

// The flash under the message: its four chips side by side, the span the
// message takes from the chosen chip, and in red what runs past the end of
// the flash (drawn beyond chip 4, to scale).
class FlashMapView : public QWidget {
    Q_OBJECT
  public:
    explicit FlashMapView(QWidget* parent = nullptr);

    // `length` bytes (the whole file, as the device is sent it) written from
    // `startAddress`; 0 shows the chips alone.
    void SetSpan(std::uint32_t startAddress, std::uint32_t length);

    std::uint32_t SpanStart() const { return start_; }
    // One past the last byte written, at most the end of the flash.
    std::uint32_t SpanEnd() const;
    // Bytes that do not fit after the end of the flash.
    std::uint32_t OverflowBytes() const;
    // Where the parts are drawn, in pixels.
    QRect FittingArea() const;
    QRect OverflowArea() const;

    QSize sizeHint() const override { return {120, 30}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // Pixels per byte and the flash's drawn width.
    double Scale() const;

    std::uint32_t start_ = 0;
    std::uint32_t length_ = 0;
};

// The sound of an 8-bit mono WAV file: its data chunk's bytes, at most
// `limit` of them; empty when the file cannot be read as one.
std::vector<std::uint8_t> ReadMessageSamples(const QString& path, std::uint32_t limit);

}  // namespace gl7::ui
