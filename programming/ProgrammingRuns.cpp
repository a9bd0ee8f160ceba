#include "programming/ProgrammingRuns.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <exception>

#include "core/Errors.h"
#include "core/StartupChoices.h"
#include "device/Frames.h"
#include "sound/ByteFile.h"

namespace gl7 {
namespace {

constexpr std::uint32_t kAutoAttemptPauseMs = 5;
constexpr std::uint32_t kBusAttemptPauseMs = 100;

}  // namespace

double ProgrammingRuns::Percentage(std::uint64_t offset, std::uint32_t totalLength) {
    // 64-bit product: 100 * offset overflows 32 bits for offsets past 42 MB,
    // which a confirmed RIFF size near 4 GiB reaches.
    return std::nearbyint(100.0 * static_cast<double>(offset) / static_cast<double>(totalLength));
}

void ProgrammingRuns::Show(const std::string& status) {
    feedback_.SetStatusText(status);
    feedback_.DispatchEvents();
}

void ProgrammingRuns::ShowProgress(std::uint64_t offset) {
    // The bar takes an int and clamps it to 0..100; what it shows is read back.
    const double percent = std::clamp(Percentage(offset, state_.TotalLength), -1.0, 1.0e9);
    feedback_.SetProgressPosition(static_cast<int>(percent));
    const std::string shown = std::to_string(feedback_.ProgressPosition());
    feedback_.SetProgressTooltip("Выполнено " + shown + " %");
    feedback_.SetStatusText("Запись во Flash " + shown + " %");
}

void ProgrammingRuns::FillBlock(ByteFile& sound, std::uint64_t soundSize) {
    // The file's own size decides where the 0xFF padding starts, not
    // TotalLength. A file that shrank under the run is an error: no block of
    // unknown content is written.
    for (std::size_t i = 0; i < kBlockSize; ++i) {
        if (position_ < soundSize) {
            if (sound.AtEnd()) {
                throw InputOutputError("Ошибка чтения файла \"" + sound.Path() +
                                           "\": файл стал короче во время записи",
                                       EIO);
            }
            state_.BlockData[i] = sound.ReadByte();
            ++position_;
        } else {
            state_.BlockData[i] = 0xFF;
        }
    }
}

void ProgrammingRuns::ChangeLineSpeed() {
    if (!link_.ChangeSpeed()) {
        state_.RequestedBaud = kStartBaud;
        feedback_.ShowMessage(kSpeedRefusedText, kSpeedRefusedCaption);
        // Back to the speed the controller reported last, then ask it for
        // the start speed; that answer is not looked at.
        access_.CloseCommPort();
        state_.PortBaud = state_.DeviceBaud;
        access_.OpenCommPort();
        link_.ChangeSpeed();
    }
    access_.CloseCommPort();
    state_.PortBaud = state_.RequestedBaud;
    access_.OpenCommPort();
    Show("Изменение скорости обмена...");
}

void ProgrammingRuns::RunAuto(ByteFile& sound) {
    for (;;) {
        if (!state_.Busy) {
            return;
        }
        feedback_.DispatchEvents();
        if (link_.EnterProg()) {
            break;
        }
    }
    feedback_.SetStatusText("Режим программирования включен");
    feedback_.SetSpeedListEnabled(false);
    feedback_.DispatchEvents();

    if (state_.RequestedBaud != kStartBaud) {
        ChangeLineSpeed();
    }
    Show("Запись во Flash...");

    const std::uint64_t soundSize = sound.Size();
    const std::uint32_t end = state_.StartAddress + state_.TotalLength;
    while (state_.CurrentAddress < end) {
        FillBlock(sound, soundSize);
        for (;;) {
            if (!state_.Busy) {
                return;
            }
            feedback_.DispatchEvents();
            serial_.Sleep(kAutoAttemptPauseMs);
            if (link_.WriteBlockLb5()) {
                break;
            }
        }
        ShowProgress(state_.CurrentAddress - state_.StartAddress);
        const std::uint32_t next = state_.CurrentAddress + kBlockSize;
        state_.CurrentAddress = next;
        feedback_.DispatchEvents();
        if (next < kBlockSize) {
            break;  // the address wrapped past 2^32: nothing is above it
        }
    }
    feedback_.SetProgressPosition(0);
    feedback_.SetStatusText("Запись Flash завершена");
    feedback_.SetSpeedListEnabled(true);
    feedback_.DispatchEvents();
}

void ProgrammingRuns::RunBus(ByteFile& sound) {
    Show("Запись во Flash...");
    const std::uint64_t soundSize = sound.Size();
    const std::uint32_t end = state_.StartAddress + state_.TotalLength;
    while (state_.CurrentAddress < end) {
        FillBlock(sound, soundSize);
        for (;;) {
            if (!state_.Busy) {
                return;
            }
            serial_.Sleep(kBusAttemptPauseMs);
            if (link_.WriteBlock()) {
                break;
            }
        }
        const std::uint32_t next = state_.CurrentAddress + kBlockSize;
        state_.CurrentAddress = next;
        ShowProgress(state_.CurrentAddress - state_.StartAddress);
        if (next < kBlockSize) {
            break;  // the address wrapped past 2^32
        }
    }
    feedback_.SetProgressPosition(0);
    Show("Запись Flash завершена");
}

void ProgrammingRuns::Run(Mode mode) {
    state_.Busy = true;
    ByteFile sound(state_.SoundFileName, ByteFile::Sharing::Exclusive);
    position_ = 0;

    std::exception_ptr failure;
    try {
        if (mode == Mode::Auto) {
            RunAuto(sound);
        } else {
            RunBus(sound);
        }
    } catch (...) {
        failure = std::current_exception();
    }

    // The clean-up runs whole on every way out; an error of its own (the
    // port vanishing while the device is left) does not skip the rest.
    try {
        sound.Close();
    } catch (...) {
        if (!failure) {
            failure = std::current_exception();
        }
    }
    try {
        if (mode == Mode::Auto) {
            link_.ExitProgLb5();
        } else {
            link_.ExitProg();
        }
    } catch (...) {
        if (!failure) {
            failure = std::current_exception();
        }
    }
    access_.CloseCommPort();
    feedback_.RequestClose();
    try {
        feedback_.ReopenPreview();
    } catch (...) {
        if (!failure) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void ProgrammingRuns::WriteFlashAuto() { Run(Mode::Auto); }

void ProgrammingRuns::WriteFlashRS485() { Run(Mode::Bus); }

void ProgrammingRuns::StartRun(const std::string& portEntry) {
    access_.OpenChosenPort(portEntry);
    feedback_.SetStatusText("Открыт порт: " + state_.PortName);
    access_.ApplyLinkTimeouts();
    if (state_.BusMode) {
        WriteFlashRS485();
    } else {
        WriteFlashAuto();
    }
}

}  // namespace gl7
