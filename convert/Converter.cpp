/*
 * Turns any AudioSource into the device's 8-bit mono WAV in a fixed order. A first pass over the
 * source measures levels only. RequireSound refuses what holds no sound. ChooseChannel may pick
 * one channel, whose levels are then measured again. TrimAt and PlanFit decide which samples are
 * kept and at what rate. A second pass renders just those samples, which are then limited,
 * normalised, quantised and written. The report is filled along the way, and AddNotes turns it
 * into sentences last. ConvertFile and SayText differ only in the source they build.
 */
#include "convert/Converter.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "convert/Analysis.h"
#include "convert/ConvertError.h"
#include "convert/DecodedFile.h"
#include "convert/Dynamics.h"
#include "convert/Fitting.h"
#include "convert/Quantize.h"
#include "convert/Render.h"
#include "convert/RussianNumbers.h"
#include "convert/SilenceTrim.h"
#include "core/Utf8Path.h"
#ifdef GL7_HAVE_SPEECH
#include "convert/SpeechSource.h"
#endif
#include "convert/WavWriter.h"
#include "sound/CheckSoundFile.h"

namespace gl7 {
namespace {

// A message whose peak after filtering is under this is inaudible: only DC or
// numerical dust, which normalising would blow up into noise.
constexpr float kInaudiblePeak = 1e-6f;

[[noreturn]] void Refuse(ConvertFailure failure, const std::string& message) {
    throw ConvertError(failure, message);
}

// Refuses what cannot be made into a message at all.
void RequireSound(const Analysis& analysis) {
    if (analysis.Read.Blocks == 0) {
        Refuse(ConvertFailure::Unreadable,
               "В записи нет ни одного отсчёта звука, который удалось бы прочитать.");
    }
    // A file with some sound is still refused when broken packets outnumber good blocks: 6 damaged
    // against 5 blocks fails, 6 against 6 passes.
    if (analysis.Read.DamagedPackets > analysis.Read.Blocks) {
        Refuse(ConvertFailure::Unreadable, "Запись повреждена: испорченных пакетов (" +
                                               std::to_string(analysis.Read.DamagedPackets) +
                                               ") больше, чем целых (" +
                                               std::to_string(analysis.Read.Blocks) + ").");
    }
    // Only exact zero is refused here; a tiny DC offset passes, and the check after filtering
    // catches it.
    if (analysis.Peak == 0) {
        Refuse(ConvertFailure::Silent, "Запись беззвучна: в ней одна цифровая тишина.");
    }
}

// Trimmed parts quieter than the kept speech by at least this are silence to
// the ear, whatever they hold.
constexpr double kSilenceUnderSpeechDb = 30.0;

// What the trim keeps, judged on the levels at one output rate.
struct Trim {
    SampleRange Keep;
    std::optional<double> CutUnderSpeechDb;
};

// Averages frames in [from, min(to, size)), only where `only` is true if given. It returns 0 when
// no frame counts, which callers read as "no level". `only` must be at least as long as `frames`.
double MeanOf(const std::vector<float>& frames, std::size_t from, std::size_t to,
              const std::vector<bool>* only = nullptr) {
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t k = from; k < std::min(to, frames.size()); ++k) {
        if (only == nullptr || (*only)[k]) {
            sum += frames[k];
            ++count;
        }
    }
    return count > 0 ? sum / static_cast<double>(count) : 0.0;
}

// How far the trimmed frames lie under the speech that is kept.
std::optional<double> CutUnderSpeech(const std::vector<float>& frames, const SampleRange& keep,
                                     std::uint32_t inRate) {
    // Kept samples are mapped to frame indices with the start rounded down and the end rounded up.
    // A frame that holds any kept sample therefore counts as kept, not as cut.
    const std::uint64_t first = keep.First * kFramesPerSecond / inRate;
    const std::uint64_t end = (keep.End * kFramesPerSecond + inRate - 1) / inRate;
    const std::size_t n = frames.size();
    // Mean times count gives back the sum of the cut frames before `first` and from `end` on. The
    // min clamps both counts to frames that exist.
    const double cutSum =
        MeanOf(frames, 0, first) * static_cast<double>(std::min<std::uint64_t>(first, n)) +
        MeanOf(frames, end, n) * static_cast<double>(n - std::min<std::uint64_t>(end, n));
    const std::uint64_t cutFrames =
        std::min<std::uint64_t>(first, n) + (n - std::min<std::uint64_t>(end, n));
    const std::vector<bool> active = ActiveFrames(frames);
    // Speech is the mean of the active kept frames only, so pauses inside the message do not lower
    // it.
    const double speech = MeanOf(frames, first, end, &active);
    // Nothing cut, a cut of pure zeros, or no active speech gives no figure. AddNotes then treats
    // the cut as silence.
    if (cutFrames == 0 || cutSum <= 0 || speech <= 0) {
        return std::nullopt;
    }
    // Frame values are power-like, hence 10·log10. For example, speech at 1e-2 over a cut at 1e-5
    // gives 30 dB.
    return 10.0 * std::log10(speech / (cutSum / static_cast<double>(cutFrames)));
}

Trim TrimAt(const Analysis& analysis, std::uint32_t inRate, bool keepSilence) {
    if (keepSilence) {
        return Trim{SampleRange{0, analysis.Samples}, std::nullopt};
    }
    const std::vector<float>& frames = analysis.FrameMeanSquares;
    const std::optional<FrameRange> speech = FindSpeech(frames);
    if (!speech) {
        // The capped flag goes with the error so its message can say only the first part of a long
        // input was searched.
        throw NoSpeechFound(analysis.Capped);
    }
    const SampleRange keep = KeptSamples(*speech, inRate, analysis.Samples);
    return Trim{keep, CutUnderSpeech(frames, keep, inRate)};
}

void AddNotes(ConvertReport& report, const FitPlan& plan, int chip) {
    if (report.InputCapped) {
        report.Notes.push_back("Запись длиннее " +
                               std::to_string(static_cast<int>(kMaxInputSeconds)) +
                               " с: прочитаны только первые " +
                               std::to_string(static_cast<int>(kMaxInputSeconds)) + " с.");
    }
    if (report.Damage) {
        report.Notes.push_back(
            "Файл повреждён: декодировано " + SecondsNear(report.Damage->DecodedSeconds) +
            " с, пропущено испорченных пакетов: " + std::to_string(report.Damage->SkippedPackets) +
            ".");
    }
    if (report.ChannelTaken) {
        report.Notes.push_back(
            "Каналы звучат в противофазе и в сумме гасят друг друга: взят самый громкий канал (" +
            std::to_string(*report.ChannelTaken) + "-й).");
    }
    if (report.SecondsAfter < report.SecondsBefore) {
        const std::string lengths = "было " + SecondsNear(report.SecondsBefore) + " с, осталось " +
                                    SecondsNear(report.SecondsAfter) + " с.";
        // Example: 24.7 dB floors to 24 and gets the detailed note, while 30 dB or more gets the
        // plain one.
        if (!report.CutUnderSpeechDb || *report.CutUnderSpeechDb >= kSilenceUnderSpeechDb) {
            report.Notes.push_back("Тишина по краям убрана: " + lengths);
        } else {
            // Not silence to the ear: the operator should know what went.
            report.Notes.push_back(
                "По краям убраны звуки тише речи на " +
                std::to_string(static_cast<int>(std::floor(*report.CutUnderSpeechDb))) +
                " дБ: " + SecondsNear(report.SecondsCutAtStart) + " с в начале и " +
                SecondsNear(report.SecondsCutAtEnd) + " с в конце; " + lengths);
        }
    }
    // An asked-for 11025 Hz needs no explanation; only a rate the fit forced down does.
    if (plan.RateChosen && plan.Rate == kRateLow) {
        report.Notes.push_back(
            "Частота 11025 Гц: при 22050 Гц сообщение не помещается с микросхемы " +
            std::to_string(chip) + ".");
    }
    if (plan.Cut) {
        report.Notes.push_back("Конец сообщения обрезан, чтобы оно поместилось: осталось " +
                               SecondsNear(report.SecondsWritten) + " с из " +
                               SecondsNear(report.SecondsAfter) + " с, с затуханием 50 мс.");
    }
}

}  // namespace

ConvertReport ConvertSource(AudioSource& source, const std::string& out,
                            const ConvertOptions& options) {
    // Checked here too, since ConvertSource is called directly as well as through ConvertFile and
    // SayText.
    CheckOptions(options);
    ProgressMeter progress(options.Progress);
    const std::uint32_t inRate = source.Facts().SampleRate;
    // Speech is judged in the band the message will have: the asked rate's,
    // else the lower rate's, which both rates keep (speech lives under its
    // 5 kHz).
    const std::uint32_t judgedRate = options.Rate.value_or(kRateLow);

    // The stages split the meter: 0–0.6 first pass, 0.6–0.7 channel pass, 0.7–0.95 render, 0.95–1
    // writing.
    progress.Stage(0.0, 0.6);
    Analysis analysis = Analyse(source, std::nullopt, judgedRate, progress);
    RequireSound(analysis);
    const ChannelChoice channel = ChooseChannel(analysis);
    if (channel) {
        // The frame levels must be those of the channel that is kept.
        progress.Stage(0.6, 0.7);
        // Only the frame levels are replaced. Samples, Peak and the read counts stay those of the
        // first pass.
        analysis.FrameMeanSquares = Analyse(source, channel, judgedRate, progress).FrameMeanSquares;
    }
    Trim trim = TrimAt(analysis, inRate, options.KeepSilence);
    // For such a source the end is part of the sound, so only the start may be trimmed.
    if (source.EndIsTheSoundsOwn()) {
        trim.Keep.End = analysis.Samples;
    }
    const FitPlan plan =
        PlanFit(static_cast<double>(trim.Keep.End - trim.Keep.First) / inRate, options);
    // Copied after the possible end reset so the report and the render use the same range.
    const SampleRange keep = trim.Keep;

    ConvertReport report;
    report.Input = source.Facts();
    report.InputCapped = analysis.Capped;
    if (channel) {
        report.ChannelTaken = *channel + 1;
    }
    // These add up: SecondsCutAtStart + SecondsAfter + SecondsCutAtEnd = SecondsBefore.
    report.SecondsBefore = static_cast<double>(analysis.Samples) / inRate;
    report.SecondsAfter = static_cast<double>(keep.End - keep.First) / inRate;
    report.SecondsCutAtStart = static_cast<double>(keep.First) / inRate;
    report.SecondsCutAtEnd = static_cast<double>(analysis.Samples - keep.End) / inRate;
    report.CutUnderSpeechDb = trim.CutUnderSpeechDb;
    if (analysis.Read.DamagedPackets > 0) {
        // All decoded sound is reported as what survived the damage.
        report.Damage = DamageReport{analysis.Read.DamagedPackets, report.SecondsBefore};
    }

    progress.Stage(0.7, 0.95);
    // The second read of the source, covering only `keep`; the whole input is never held in
    // memory.
    std::vector<float> message =
        RenderMessage(source, channel, keep, analysis.Samples, plan, progress);
    // RequireSound saw the raw peak; filtering can leave only numerical dust, which normalising
    // would amplify into noise.
    if (PeakOf(message) < kInaudiblePeak) {
        Refuse(ConvertFailure::Silent,
               "Запись беззвучна: после фильтра в ней не осталось ничего слышимого.");
    }
    // Limiting before normalising lets the freed headroom raise the speech.
    if (options.Limit) {
        report.LimitDb = LimitPeaks(message, plan.Rate);
    }
    report.PeakGainDb = NormalisePeak(message);
    const std::vector<std::uint8_t> samples = ToUnsigned8(message, plan.Rate, options.Dither);
    progress.Stage(0.95, 1.0);
    progress.Report(1.0);
    // Cancellation is checked after the last report and before any byte is written, so a cancel
    // leaves no file.
    progress.ThrowIfCancelled();
    WriteMonoU8Wav(out, plan.Rate, samples);

    report.Rate = plan.Rate;
    report.RateChosen = plan.RateChosen;
    report.CutToFit = plan.Cut;
    // Taken from what was written, so it is shorter than SecondsAfter when the plan cut the end.
    report.SecondsWritten = static_cast<double>(samples.size()) / plan.Rate;
    // One byte per sample, since the file is mono 8-bit, plus the header.
    report.Bytes = kWavHeaderBytes + samples.size();
    report.Chips = ChipCount(report.Bytes);
    // Runs last because the notes read the fields filled above.
    AddNotes(report, plan, options.Chip);
    return report;
}

ConvertReport ConvertFile(const std::string& in, const std::string& out,
                          const ConvertOptions& options) {
    CheckOptions(options);
    // The output replaces its file whole: were it the recording itself (the
    // same name typed twice, a link, another path to it), the recording would
    // be lost, even when a write that follows fails. The file's identity
    // decides, not its name.
    std::error_code unknown;
    // When the output does not exist yet, or the check itself fails, this gives false and the
    // conversion goes on.
    if (std::filesystem::equivalent(PathFromUtf8(in), PathFromUtf8(out), unknown)) {
        Refuse(ConvertFailure::BadRequest,
               "Сообщение нельзя сохранить в файл самой записи: она была бы заменена.");
    }
    // The constructor already refuses an unreadable file, before any output is touched.
    DecodedFile source(in);
    return ConvertSource(source, out, options);
}

#ifdef GL7_HAVE_SPEECH
ConvertReport SayText(const std::string& text, const std::string& voice, const std::string& out,
                      const ConvertOptions& options) {
    CheckOptions(options);
    // Options are checked before synthesis, so a bad request costs no speech synthesis.
    SpeechSource source(text, voice);
    return ConvertSource(source, out, options);
}
#endif

}  // namespace gl7
