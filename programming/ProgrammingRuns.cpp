#include "programming/ProgrammingRuns.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <exception>
#include <optional>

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

void ProgrammingRuns::Show(const RunStatus& status) {
    observer_.StatusChanged(status);
    observer_.DispatchEvents();
}

void ProgrammingRuns::BlockConfirmed(std::uint32_t address, std::uint64_t offset) {
    // The progress is shown on a 0..100 scale: in RS-485 mode the offset is
    // the block's end, so the last block may reach past 100.
    const int shown =
        static_cast<int>(std::clamp(Percentage(offset, state_.TotalLength), 0.0, 100.0));
    ++outcome_.blocksConfirmed;
    outcome_.lastAddress = address;
    outcome_.baud = state_.PortBaud;
    observer_.BlockWritten(address, shown);
    observer_.StatusChanged({.step = RunStep::BlockWritten,
                             .text = "Запись во Flash " + std::to_string(shown) + " %",
                             .block = outcome_.blocksConfirmed,
                             .blocks = outcome_.blocksToSend,
                             .address = address,
                             .percent = shown,
                             .baud = state_.PortBaud,
                             .resends = outcome_.resends});
}

void ProgrammingRuns::ReadSound(ByteFile& sound) {
    // The blocks go from StartAddress up to the end of the file's length,
    // but never past the end of the flash.
    const std::uint64_t last = std::min<std::uint64_t>(end_, kFlashSize);
    const std::uint64_t blocks =
        last > state_.StartAddress ? (last - state_.StartAddress + kBlockSize - 1) / kBlockSize : 0;
    outcome_.blocksToSend = static_cast<std::uint32_t>(blocks);
    const std::uint64_t wanted = std::min(sound.Size(), blocks * kBlockSize);
    sound_.clear();
    sound_.reserve(static_cast<std::size_t>(wanted));
    while (sound_.size() < wanted) {
        // A file that is shorter than its size said is an error: no block of
        // unknown content is written.
        if (sound.AtEnd()) {
            throw InputOutputError(
                "Ошибка чтения файла \"" + sound.Path() + "\": файл стал короче во время записи",
                EIO);
        }
        sound_.push_back(sound.ReadByte());
    }
}

bool ProgrammingRuns::MoreBlocks() {
    if (state_.CurrentAddress >= end_) {
        return false;
    }
    cutShort_ = state_.CurrentAddress >= kFlashSize;
    return !cutShort_;
}

void ProgrammingRuns::FillBlock() {
    // The file's own size decides where the 0xFF padding starts, not
    // TotalLength: a file longer than that sends its own bytes in the last block.
    const std::uint64_t first = std::uint64_t{state_.CurrentAddress} - state_.StartAddress;
    for (std::size_t i = 0; i < kBlockSize; ++i) {
        const std::uint64_t at = first + i;
        state_.BlockData[i] = at < sound_.size() ? sound_[at] : 0xFF;
    }
}

void ProgrammingRuns::SayCutShort() {
    observer_.StatusChanged({RunStep::CutShort, kCutShortText});
    if (!state_.BusMode) {
        observer_.SpeedListEnabled(true);
    }
    observer_.DispatchEvents();
}

void ProgrammingRuns::ChangeLineSpeed() {
    if (!link_.ChangeSpeed()) {
        state_.RequestedBaud = kStartBaud;
        observer_.ShowMessage(kSpeedRefusedText, kSpeedRefusedCaption);
        // Back to the speed the controller reported last, then ask it for
        // the start speed; that answer is not looked at.
        link_.RestartSilenceClock();  // the box was the operator's time, not the device's
        link_.SetLineSpeed(state_.DeviceBaud);
        link_.ChangeSpeed();
    }
    link_.SetLineSpeed(state_.RequestedBaud);
    Show({.step = RunStep::SpeedChanged,
          .text = "Изменение скорости обмена...",
          .baud = state_.PortBaud});
}

void ProgrammingRuns::RunAuto() {
    for (;;) {
        if (!state_.Busy) {
            return;
        }
        observer_.DispatchEvents();
        if (link_.EnterProg()) {
            break;
        }
    }
    observer_.StatusChanged({RunStep::ProgrammingModeOn, kProgModeOnText});
    observer_.SpeedListEnabled(false);
    observer_.DispatchEvents();

    if (state_.RequestedBaud != kStartBaud) {
        ChangeLineSpeed();
    }
    Show({RunStep::WritingStarted, kWritingFlashText});

    while (MoreBlocks()) {
        FillBlock();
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
            outcome_.echoMismatches += link_.EchoDiffered();
        }
        BlockConfirmed(state_.CurrentAddress, state_.CurrentAddress - state_.StartAddress);
        state_.CurrentAddress += kBlockSize;
        observer_.DispatchEvents();
    }
    if (cutShort_) {
        SayCutShort();
        return;
    }
    allConfirmed_ = true;
    observer_.AllBlocksWritten();
    observer_.StatusChanged({RunStep::FlashWritten, kFlashWrittenText});
    observer_.SpeedListEnabled(true);
    observer_.DispatchEvents();
}

void ProgrammingRuns::RunBus() {
    Show({RunStep::WritingStarted, kWritingFlashText});
    while (MoreBlocks()) {
        FillBlock();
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
        state_.CurrentAddress += kBlockSize;
        BlockConfirmed(written, state_.CurrentAddress - state_.StartAddress);
    }
    if (cutShort_) {
        SayCutShort();
        return;
    }
    allConfirmed_ = true;
    observer_.AllBlocksWritten();
    Show({RunStep::FlashWritten, kFlashWrittenText});
}

void ProgrammingRuns::Run(Mode mode) {
    state_.Busy = true;
    // Another run on another port may read the same file at once; nobody
    // writes it meanwhile. A file read whole before the check (a pipe) is
    // sent from memory.
    std::optional<ByteFile> opened;
    if (state_.SoundFileContents) {
        opened.emplace(state_.SoundFileName, state_.SoundFileContents);
    } else {
        opened.emplace(state_.SoundFileName, ByteFile::Sharing::DenyWriters);
    }
    ByteFile& sound = *opened;
    allConfirmed_ = false;
    cutShort_ = false;
    outcome_ = RunOutcome{};
    outcome_.portOpenError = openError_;
    outcome_.blocksInFile = static_cast<std::uint32_t>(
        (std::uint64_t{state_.TotalLength} + kBlockSize - 1) / kBlockSize);
    outcome_.baud = state_.PortBaud;
    // Past 2^32 too: a length that reaches beyond the flash is cut at its end,
    // whatever the sum would be in 32 bits.
    end_ = std::uint64_t{state_.StartAddress} + state_.TotalLength;
    link_.BeginRun();

    std::exception_ptr failure;
    try {
        ReadSound(sound);
        if (mode == Mode::Auto) {
            RunAuto();
        } else {
            RunBus();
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
            outcome_.controllerExit = ControllerExit::NotConfirmed;
            const bool idle = link_.ExitProgLb5();
            outcome_.controllerExit = !link_.HeardInProgrammingMode() ? ControllerExit::NeverEntered
                                      : idle                          ? ControllerExit::Left
                                             : ControllerExit::NotConfirmed;
            outcome_.leftProgrammingMode = outcome_.controllerExit != ControllerExit::NotConfirmed;
        } else {
            link_.ExitProg();
        }
    } catch (...) {
        if (!failure) {
            failure = std::current_exception();
        }
    }
    access_.CloseCommPort();
    outcome_.result = allConfirmed_ ? RunResult::Done
                      : cutShort_   ? RunResult::CutShort
                                    : RunResult::Cancelled;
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

void ProgrammingRuns::WriteFlashAuto() {
    Run(Mode::Auto);
}

void ProgrammingRuns::WriteFlashRS485() {
    Run(Mode::Bus);
}

void ProgrammingRuns::StartRun(const std::string& portEntry) {
    access_.OpenChosenPort(portEntry);
    // A port that did not open is not said to be open: the run meets the
    // missing port at its first step and reports that, with why it did not
    // open, taken now, before anything else can touch the port.
    openError_ = state_.PortHandle == kNoPort ? access_.LastOpenError() : PortOpenError{};
    if (state_.PortHandle != kNoPort) {
        observer_.StatusChanged({RunStep::PortOpened, "Открыт порт: " + state_.PortName});
    }
    access_.ApplyLinkTimeouts();
    if (state_.BusMode) {
        WriteFlashRS485();
    } else {
        WriteFlashAuto();
    }
}

}  // namespace gl7
