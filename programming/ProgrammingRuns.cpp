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
    observer_.StatusChanged(status);
    observer_.DispatchEvents();
}

void ProgrammingRuns::BlockConfirmed(std::uint32_t address, std::uint64_t offset) {
    // The progress is shown on a 0..100 scale: in RS-485 mode the offset is
    // the block's end, so the last block may reach past 100.
    const int shown = static_cast<int>(std::clamp(Percentage(offset, state_.TotalLength), 0.0, 100.0));
    ++outcome_.blocksConfirmed;
    outcome_.lastAddress = address;
    outcome_.baud = state_.PortBaud;
    observer_.BlockWritten(address, shown);
    observer_.StatusChanged("Запись во Flash " + std::to_string(shown) + " %");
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
        observer_.ShowMessage(kSpeedRefusedText, kSpeedRefusedCaption);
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
        observer_.DispatchEvents();
        if (link_.EnterProg()) {
            break;
        }
    }
    observer_.StatusChanged("Режим программирования включен");
    observer_.SpeedListEnabled(false);
    observer_.DispatchEvents();

    if (state_.RequestedBaud != kStartBaud) {
        ChangeLineSpeed();
    }
    Show("Запись во Flash...");

    const std::uint64_t soundSize = sound.Size();
    const std::uint32_t end = state_.StartAddress + state_.TotalLength;
    while (state_.CurrentAddress < end) {
        FillBlock(sound, soundSize);
        for (int attempt = 0;; ++attempt) {
            if (!state_.Busy) {
                return;
            }
            outcome_.resends += attempt > 0;
            observer_.DispatchEvents();
            serial_.Sleep(kAutoAttemptPauseMs);
            if (link_.WriteBlockLb5()) {
                break;
            }
        }
        BlockConfirmed(state_.CurrentAddress, state_.CurrentAddress - state_.StartAddress);
        const std::uint32_t next = state_.CurrentAddress + kBlockSize;
        state_.CurrentAddress = next;
        observer_.DispatchEvents();
        if (next < kBlockSize) {
            break;  // the address wrapped past 2^32: nothing is above it
        }
    }
    allConfirmed_ = true;
    observer_.AllBlocksWritten();
    observer_.StatusChanged("Запись Flash завершена");
    observer_.SpeedListEnabled(true);
    observer_.DispatchEvents();
}

void ProgrammingRuns::RunBus(ByteFile& sound) {
    Show("Запись во Flash...");
    const std::uint64_t soundSize = sound.Size();
    const std::uint32_t end = state_.StartAddress + state_.TotalLength;
    while (state_.CurrentAddress < end) {
        FillBlock(sound, soundSize);
        for (int attempt = 0;; ++attempt) {
            if (!state_.Busy) {
                return;
            }
            outcome_.resends += attempt > 0;
            serial_.Sleep(kBusAttemptPauseMs);
            if (link_.WriteBlock()) {
                break;
            }
        }
        const std::uint32_t written = state_.CurrentAddress;
        const std::uint32_t next = written + kBlockSize;
        state_.CurrentAddress = next;
        BlockConfirmed(written, state_.CurrentAddress - state_.StartAddress);
        if (next < kBlockSize) {
            break;  // the address wrapped past 2^32
        }
    }
    allConfirmed_ = true;
    observer_.AllBlocksWritten();
    Show("Запись Flash завершена");
}

void ProgrammingRuns::Run(Mode mode) {
    state_.Busy = true;
    ByteFile sound(state_.SoundFileName, ByteFile::Sharing::Exclusive);
    position_ = 0;
    allConfirmed_ = false;
    outcome_ = RunOutcome{};
    outcome_.blocksInFile = static_cast<std::uint32_t>((std::uint64_t{state_.TotalLength} + kBlockSize - 1) / kBlockSize);
    outcome_.baud = state_.PortBaud;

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
            outcome_.leftProgrammingMode = link_.ExitProgLb5();
        } else {
            link_.ExitProg();
        }
    } catch (...) {
        if (!failure) {
            failure = std::current_exception();
        }
    }
    access_.CloseCommPort();
    outcome_.result = allConfirmed_ ? RunResult::Done : RunResult::Cancelled;
    if (failure) {
        outcome_.result = RunResult::Error;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            outcome_.error = e.what();
        } catch (...) {
        }
    }
    observer_.RunFinished(outcome_);
    try {
        observer_.ReopenPreview();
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
    observer_.StatusChanged("Открыт порт: " + state_.PortName);
    access_.ApplyLinkTimeouts();
    if (state_.BusMode) {
        WriteFlashRS485();
    } else {
        WriteFlashAuto();
    }
}

}  // namespace gl7
