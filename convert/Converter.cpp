#include "convert/Converter.h"

#include "convert/Analysis.h"
#include "convert/ConvertError.h"
#include "convert/DecodedFile.h"
#include "convert/Dynamics.h"
#include "convert/Fitting.h"
#include "convert/Quantize.h"
#include "convert/Render.h"
#include "convert/RussianNumbers.h"
#include "convert/SilenceTrim.h"
#include "convert/SpeechSource.h"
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
    if (analysis.Read.DamagedPackets > analysis.Read.Blocks) {
        Refuse(ConvertFailure::Unreadable, "Запись повреждена: испорченных пакетов (" +
                                               std::to_string(analysis.Read.DamagedPackets) +
                                               ") больше, чем целых (" +
                                               std::to_string(analysis.Read.Blocks) + ").");
    }
    if (analysis.Peak == 0) {
        Refuse(ConvertFailure::Silent, "Запись беззвучна: в ней одна цифровая тишина.");
    }
}

SampleRange KeptRange(const Analysis& analysis, std::uint32_t rate, bool keepSilence) {
    if (keepSilence) {
        return SampleRange{0, analysis.Samples};
    }
    const std::optional<FrameRange> speech = FindSpeech(analysis.FrameMeanSquares);
    if (!speech) {
        throw NoSpeechFound();
    }
    return KeptSamples(*speech, rate, analysis.Samples);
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
            std::to_string(*report.ChannelTaken + 1) + "-й).");
    }
    if (report.SecondsAfter < report.SecondsBefore) {
        report.Notes.push_back("Тишина по краям убрана: было " + SecondsNear(report.SecondsBefore) +
                               " с, осталось " + SecondsNear(report.SecondsAfter) + " с.");
    }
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
    CheckOptions(options);
    ProgressMeter progress(options.Progress);
    const std::uint32_t inRate = source.Facts().SampleRate;

    progress.Stage(0.0, 0.6);
    Analysis analysis = Analyse(source, std::nullopt, progress);
    RequireSound(analysis);
    const ChannelChoice channel = ChooseChannel(analysis);
    if (channel) {
        // The frame levels must be those of the channel that is kept.
        progress.Stage(0.6, 0.7);
        analysis.FrameMeanSquares = Analyse(source, channel, progress).FrameMeanSquares;
    }
    const SampleRange keep = KeptRange(analysis, inRate, options.KeepSilence);

    ConvertReport report;
    report.Input = source.Facts();
    report.InputCapped = analysis.Capped;
    report.ChannelTaken = channel;
    report.SecondsBefore = static_cast<double>(analysis.Samples) / inRate;
    report.SecondsAfter = static_cast<double>(keep.End - keep.First) / inRate;
    if (analysis.Read.DamagedPackets > 0) {
        report.Damage = DamageReport{analysis.Read.DamagedPackets, report.SecondsBefore};
    }
    const FitPlan plan = PlanFit(report.SecondsAfter, options);

    progress.Stage(0.7, 0.95);
    std::vector<float> message = RenderMessage(source, channel, keep, plan, progress);
    if (PeakOf(message) < kInaudiblePeak) {
        Refuse(ConvertFailure::Silent,
               "Запись беззвучна: после фильтра в ней не осталось ничего слышимого.");
    }
    if (options.Compress) {
        Compress(message, plan.Rate);
    }
    report.PeakGainDb = NormalisePeak(message);
    const std::vector<std::uint8_t> samples = ToUnsigned8(message, plan.Rate, options.Dither);
    progress.Stage(0.95, 1.0);
    progress.Report(1.0);
    progress.ThrowIfCancelled();
    WriteMonoU8Wav(out, plan.Rate, samples);

    report.Rate = plan.Rate;
    report.RateChosen = plan.RateChosen;
    report.CutToFit = plan.Cut;
    report.SecondsWritten = static_cast<double>(samples.size()) / plan.Rate;
    report.Bytes = kWavHeaderBytes + samples.size();
    report.Chips = ChipCount(report.Bytes);
    AddNotes(report, plan, options.Chip);
    return report;
}

ConvertReport ConvertFile(const std::string& in, const std::string& out,
                          const ConvertOptions& options) {
    CheckOptions(options);
    DecodedFile source(in);
    return ConvertSource(source, out, options);
}

ConvertReport SayText(const std::string& text, const std::string& voice, const std::string& out,
                      const ConvertOptions& options) {
    CheckOptions(options);
    SpeechSource source(text, voice);
    return ConvertSource(source, out, options);
}

}  // namespace gl7
