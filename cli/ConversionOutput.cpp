/*
 * Shared plumbing for the conversion commands. ConversionArgs collects their flags and becomes
 * ConvertOptions, and RunConversion installs the cancel handlers, runs the command's convert
 * function, prints its report and then checks the written file with the main window's sound check.
 * A ConvertError is printed with a failure name and mapped to its own exit code; any other
 * exception becomes failure "error" with kExitError.
 */
#include "cli/ConversionOutput.h"

#include <cstdio>

#include "cli/CancelSignal.h"
#include "cli/CheckOutput.h"
#include "cli/ExitCodes.h"
#include "cli/JsonOutput.h"
#include "cli/PlainText.h"
#include "core/Errors.h"
#include "core/SharedState.h"
#include "sound/CheckSoundFile.h"

namespace gl7::tools {
namespace {

// What `convert` and `say` offer when no speech is found in a recording.
constexpr std::string_view kKeepSilenceHint =
    "Чтобы записать её как есть, используйте --keep-silence.";

// The conversions' progress callback: Ctrl-C, SIGTERM or SIGHUP (once the cancel
// handlers are in) stops a conversion at its next report, and the converter
// leaves no output behind; the failure is Cancelled, exit 3.
bool StopOnCancelSignal(double) {
    return !CancelRequested();
}

// The "failure" value in the JSON line; "error" only for a value the switch does not name.
const char* FailureName(ConvertFailure failure) {
    switch (failure) {
        case ConvertFailure::BadRequest:
            return "bad_request";
        case ConvertFailure::Unreadable:
            return "unreadable";
        case ConvertFailure::Silent:
            return "silent";
        case ConvertFailure::TooLong:
            return "too_long";
        case ConvertFailure::OutputFailed:
            return "output_failed";
        case ConvertFailure::Cancelled:
            return "cancelled";
    }
    return "error";
}

// Silent and TooLong refuse the recording itself, BadRequest is bad usage, and Unreadable and
// OutputFailed are file errors.
int ExitCodeOf(ConvertFailure failure) {
    switch (failure) {
        case ConvertFailure::Silent:
        case ConvertFailure::TooLong:
            return kExitRefused;
        case ConvertFailure::BadRequest:
            return kExitUsage;
        case ConvertFailure::Cancelled:
            return kExitCancelled;
        case ConvertFailure::Unreadable:
        case ConvertFailure::OutputFailed:
            return kExitError;
    }
    return kExitError;
}

}  // namespace

// The compress flag is not read here: the limiter is on unless --no-limit was given, so --compress
// changes nothing.
ConvertOptions ConversionArgs::Options() const {
    ConvertOptions options;
    options.Chip = chip;
    options.Rate = rate;
    options.KeepSilence = keepSilence;
    options.Limit = !noLimit;
    options.Dither = dither;
    options.TrimEnd = trimEnd;
    options.Progress = StopOnCancelSignal;
    return options;
}

// The options write straight into `args`, so it must outlive the parse and the callback that reads
// it.
void AddConversionOptions(CLI::App& command, ConversionArgs& args) {
    command.add_flag("--json", args.json, "print one JSON object per line");
    command.add_option("--chip", args.chip, "the chip the message will start at")
        ->check(CLI::Range(1, 4))
        ->capture_default_str();
    // Any value other than the two rates fails the parse; without the option the field keeps its
    // initial value.
    command
        .add_option("--rate", args.rate,
                    "11025 or 22050 Hz; by default 22050 when the message fits, else 11025")
        ->check(CLI::IsMember({kRateLow, kRateHigh}));
    command.add_flag("--keep-silence", args.keepSilence, "keep silence at the ends");
    auto* noLimit = command.add_flag(
        "--no-limit", args.noLimit,
        "no peak limiter: the loudest peak alone sets the gain (the message is quieter)");
    // Scripts written for the old gentle compressor get the limiter that
    // replaced it, which is the default anyway.
    command.add_flag("--compress", args.compress, "the default peak limiter (an old name)")
        ->excludes(noLimit);
    command.add_flag("--dither", args.dither, "dither where the message sounds (not in pauses)");
    command.add_flag("--trim-end", args.trimEnd, "cut what does not fit, with a 50 ms fade-out");
}

void PrintConversion(const ConvertReport& r, const std::string& out, bool json) {
    if (json) {
        Json line = {{"converted", true},
                     {"out", out},
                     {"input",
                      {{"container", r.Input.Container},
                       {"codec", r.Input.Codec},
                       {"sample_rate", r.Input.SampleRate},
                       {"channels", r.Input.Channels}}},
                     {"seconds_before", r.SecondsBefore},
                     {"seconds_after", r.SecondsAfter},
                     {"seconds_cut_start", r.SecondsCutAtStart},
                     {"seconds_cut_end", r.SecondsCutAtEnd},
                     {"seconds_written", r.SecondsWritten},
                     {"rate", r.Rate},
                     {"rate_chosen", r.RateChosen},
                     {"cut_to_fit", r.CutToFit},
                     {"bytes", r.Bytes},
                     {"chips", r.Chips},
                     {"peak_gain_db", r.PeakGainDb},
                     {"limit_db", r.LimitDb},
                     {"input_capped", r.InputCapped}};
        line["damage"] = nullptr;
        if (r.Damage) {
            line["damage"] = {{"skipped_packets", r.Damage->SkippedPackets},
                              {"decoded_seconds", r.Damage->DecodedSeconds}};
        }
        line["channel_taken"] = nullptr;
        if (r.ChannelTaken) {
            line["channel_taken"] = *r.ChannelTaken;
        }
        line["notes"] = r.Notes;
        PrintJsonLine(line);
        return;
    }
    std::printf("input: %s, %s, %u Hz, %d channel%s\n", r.Input.Container.c_str(),
                r.Input.Codec.c_str(), r.Input.SampleRate, r.Input.Channels,
                r.Input.Channels == 1 ? "" : "s");
    std::printf("duration: %.2f s\n", r.SecondsBefore);
    std::printf("after trimming: %.2f s\n", r.SecondsAfter);
    std::printf("written: %.2f s%s\n", r.SecondsWritten, r.CutToFit ? " (end cut to fit)" : "");
    std::printf("rate: %u Hz%s\n", r.Rate, r.RateChosen ? " (chosen to fit)" : "");
    std::printf("bytes: %llu\n", static_cast<unsigned long long>(r.Bytes));
    std::printf("chips used: %llu\n", static_cast<unsigned long long>(r.Chips));
    if (r.LimitDb > 0) {
        std::printf("peaks limited: -%.1f dB\n", r.LimitDb);
    }
    std::printf("peak gain: %+.1f dB\n", r.PeakGainDb);
    for (const std::string& note : r.Notes) {
        std::printf("note: %s\n", note.c_str());
    }
    std::fflush(stdout);
}

// The hint is added only for NoSpeechFound when the input was not capped: "… " plus
// kKeepSilenceHint. A MessageTooLong also carries its seconds, rate, chip and max_seconds in the
// JSON line.
int ConversionFailed(const ConvertError& error, bool json, std::string_view keepSilenceHint) {
    std::string text = error.what();
    // Past the reading limit keeping the silence would not help: all of the
    // beginning would be written, and the speech still left out.
    if (const auto* noSpeech = dynamic_cast<const NoSpeechFound*>(&error);
        noSpeech != nullptr && !noSpeech->inputCapped()) {
        text += " ";
        text += keepSilenceHint;
    }
    // Built even in text mode: PrintFailure gets the JSON line, the text and the json flag
    // together.
    Json line = {{"converted", false}, {"failure", FailureName(error.failure())}, {"error", text}};
    if (const auto* tooLong = dynamic_cast<const MessageTooLong*>(&error)) {
        const TooLongFacts& f = tooLong->facts();
        line["seconds"] = f.Seconds;
        line["rate"] = f.Rate;
        line["chip"] = f.Chip;
        line["max_seconds"] = f.MaxSeconds;
    }
    PrintFailure(json, line, text);
    return ExitCodeOf(error.failure());
}

// Reads the written file back from `out` with a fresh SharedState. A refusal here is reported as
// kExitError rather than kExitRefused, because it faults the converter and not the recording. In
// JSON mode the accepted object is a second line after the conversion's.
int CheckConverted(const std::string& out, bool json) {
    SharedState state;
    const SoundCheckResult check = CheckSoundFile(state, out);
    if (!check.Accepted()) {
        // The converter writes nothing else; this would be its fault.
        const std::string text = "the converted file is refused by the check: " +
                                 WithPlainLineBreaks(RefusalText(*check.Refusal));
        PrintFailure(
            json, {{"accepted", false}, {"refusal", RefusalName(*check.Refusal)}, {"error", text}},
            text);
        return kExitError;
    }
    if (json) {
        PrintJsonLine(AcceptedJson(state, check.Texts));
    } else {
        std::printf("check: accepted: %s, %s, %s\n", check.Texts.Name.c_str(),
                    check.Texts.Size.c_str(), check.Texts.Chips.c_str());
    }
    return kExitDone;
}

// The handlers go in before convert() so StopOnCancelSignal can see a signal during the
// conversion. The check runs only when convert() returned without throwing, and ConvertError is
// caught before the generic std::exception branch so its failure name and exit code apply.
int RunConversion(const ConversionArgs& args, const std::string& out,
                  const std::function<ConvertReport()>& convert) {
    InstallCancelHandlers();
    try {
        PrintConversion(convert(), out, args.json);
        return CheckConverted(out, args.json);
    } catch (const ConvertError& error) {
        return ConversionFailed(error, args.json, kKeepSilenceHint);
    } catch (const std::exception& error) {
        PrintFailure(args.json,
                     {{"converted", false}, {"failure", "error"}, {"error", error.what()}},
                     error.what());
        return kExitError;
    }
}

}  // namespace gl7::tools
