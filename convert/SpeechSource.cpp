#include "convert/SpeechSource.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <mutex>

#include "convert/ConvertError.h"

namespace gl7 {
namespace {

// espeak-ng keeps one synthesiser per process behind global state: one text
// at a time, and it is started once and never stopped (stopping and starting
// it again is not reliable).
std::mutex synthMutex;
int synthRate = 0;
std::vector<std::int16_t>* synthTarget = nullptr;
std::size_t synthLimit = 0;

int TakeSamples(short* wav, int count, espeak_EVENT*) {
    if (wav != nullptr && count > 0) {
        const std::size_t room = synthLimit - std::min(synthLimit, synthTarget->size());
        const std::size_t take = std::min(room, static_cast<std::size_t>(count));
        synthTarget->insert(synthTarget->end(), wav, wav + take);
        if (take < static_cast<std::size_t>(count)) {
            return 1;  // long enough: stop synthesising
        }
    }
    return 0;
}

// Under synthMutex.
void StartSynthesiser() {
    if (synthRate > 0) {
        return;
    }
    // Without DONT_EXIT the library ends the process when its data is missing.
    const int rate =
        espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (rate <= 0) {
        throw ConvertError(ConvertFailure::Unreadable,
                           "Не удалось запустить синтезатор речи espeak-ng: нет его данных.");
    }
    espeak_SetSynthCallback(TakeSamples);
    synthRate = rate;
}

}  // namespace

SpeechSource::SpeechSource(const std::string& text, const std::string& voice) {
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
        throw ConvertError(ConvertFailure::BadRequest, "Нет текста, который нужно произнести.");
    }
    std::lock_guard lock(synthMutex);
    StartSynthesiser();
    if (voice.empty() || espeak_SetVoiceByName(voice.c_str()) != EE_OK) {
        throw ConvertError(ConvertFailure::BadRequest,
                           "У синтезатора речи нет голоса \"" + voice + "\".");
    }
    synthTarget = &samples_;
    synthLimit = static_cast<std::size_t>(kMaxInputSeconds * synthRate);
    // ENDPAUSE: the sentence's closing pause, and the release before it, as
    // the espeak-ng program says it; without it the last sound stops short.
    const espeak_ERROR spoken = espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0,
                                             espeakCHARS_UTF8 | espeakENDPAUSE, nullptr, nullptr);
    espeak_Synchronize();
    synthTarget = nullptr;
    if (spoken != EE_OK || samples_.empty()) {
        throw ConvertError(ConvertFailure::Unreadable,
                           "Синтезатор речи не произнёс текст (голос \"" + voice + "\").");
    }
    facts_.Container = "espeak-ng";
    facts_.Codec = "voice " + voice;
    facts_.SampleRate = static_cast<std::uint32_t>(synthRate);
    facts_.Channels = 1;
}

double SpeechSource::StatedSeconds() const {
    return static_cast<double>(samples_.size()) / facts_.SampleRate;
}

ReadSummary SpeechSource::Read(const SampleBlockSink& sink) {
    constexpr std::size_t kBlock = 4096;
    std::vector<float> block;
    ReadSummary summary;
    for (std::size_t from = 0; from < samples_.size(); from += kBlock) {
        const std::size_t count = std::min(kBlock, samples_.size() - from);
        block.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            block[i] = static_cast<float>(samples_[from + i]) / 32768.0f;
        }
        const float* channels[1] = {block.data()};
        summary.Samples += count;
        ++summary.Blocks;
        if (!sink(channels, count)) {
            break;
        }
    }
    return summary;
}

}  // namespace gl7
