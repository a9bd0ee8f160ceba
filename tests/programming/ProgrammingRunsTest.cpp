#include "programming/ProgrammingRuns.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "core/Errors.h"
#include "core/StartupChoices.h"
#include "sound/ByteFile.h"
#include "tests/support/FakeDevice.h"
#include "tests/support/FakeSerial.h"
#include "tests/support/RecordingObserver.h"
#include "tests/support/TempDir.h"

namespace gl7 {
namespace {

using test::FakeDevice;
using test::FakeSerial;
using Event = FakeSerial::Event;
using Strings = std::vector<std::string>;

std::uint8_t FileByte(std::size_t i) { return static_cast<std::uint8_t>(i * 13 + 5); }

std::vector<std::uint8_t> FileBytes(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = FileByte(i);
    }
    return bytes;
}

// SharedState as the main window (chip, accepted file) and the dialog's
// opening leave it for a run.
SharedState ReadyState(const test::TempDir& dir, const std::vector<std::uint8_t>& file,
                       std::uint32_t totalLength, int chip, bool busMode) {
    SharedState state;
    ApplyStartDefaults(state);
    ChooseChip(state, chip);
    state.SoundFileName = dir.Write("sound.wav", file);
    state.TotalLength = totalLength;
    state.BusMode = busMode;
    state.WriteMode = true;
    state.RetryLimit = 10;
    state.PortBaud = kStartBaud;
    state.CurrentAddress = state.StartAddress;
    return state;
}

FakeDevice::Mode DeviceMode(bool busMode) {
    return busMode ? FakeDevice::Mode::Bus : FakeDevice::Mode::Controller;
}

std::vector<std::uint32_t> SetStateBaudsOf(const FakeSerial& serial) {
    std::vector<std::uint32_t> out;
    for (const Event& e : serial.EventsOf(Event::SetState)) {
        out.push_back(e.baud);
    }
    return out;
}

class RunTest : public ::testing::Test {
protected:
    // A sound file of `size` bytes; the run is told to write `totalLength` of them.
    void Prepare(bool busMode, std::size_t size, std::uint32_t totalLength, int chip = 1) {
        state_ = ReadyState(dir_, FileBytes(size), totalLength, chip, busMode);
        serial_.AddPort(1);
        device_ = std::make_unique<FakeDevice>(serial_, DeviceMode(busMode));
    }
    void Start() { runs_.StartRun("COM1"); }
    std::string RunError() {
        try {
            Start();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    }
    std::vector<std::uint32_t> BlockAddresses() const {
        std::vector<std::uint32_t> out;
        for (const auto& [address, data] : device_->blocks) {
            out.push_back(address);
        }
        return out;
    }
    std::vector<std::uint32_t> SetStateBauds() const { return SetStateBaudsOf(serial_); }
    // "Выйти" pressed when `when` first holds, at a dispatch.
    void CancelWhen(std::function<bool()> when) {
        feedback_.onDispatch = [this, when](int) {
            if (state_.Busy && when()) {
                state_.Busy = false;
            }
        };
    }

    test::TempDir dir_;
    SharedState state_;
    FakeSerial serial_;
    test::RecordingObserver feedback_;
    std::unique_ptr<FakeDevice> device_;
    ProgrammingRuns runs_{state_, serial_, feedback_};
};

TEST_F(RunTest, AutonomousStatusSequence) {
    Prepare(false, 256, 256);
    Start();
    EXPECT_EQ(feedback_.statuses,
              (Strings{"Открыт порт: \\\\.\\COM1", "Обнаружен контроллер", "Включите ЖМ",
                       "Режим программирования включен", "Запись во Flash...", "Запись во Flash 0 %",
                       "Запись во Flash 50 %", "Запись Flash завершена", "Выход из программирования...",
                       "Обнаружен контроллер", "Завершено"}));
    EXPECT_EQ(feedback_.speedListStates, (std::vector<bool>{false, true}));
    EXPECT_EQ(static_cast<int>(feedback_.outcomes.size()), 1);
    EXPECT_EQ(feedback_.previewReopens, 1);
    EXPECT_EQ(feedback_.journal.back(), "preview");
    EXPECT_EQ(*(feedback_.journal.end() - 2), "finished");
    EXPECT_EQ(state_.PortHandle, kNoPort);
    EXPECT_FALSE(serial_.IsOpen());
    EXPECT_TRUE(state_.Busy) << "the dialog's close handler clears it, not the run";
    EXPECT_EQ(state_.CurrentAddress, 256u);
    EXPECT_EQ(device_->exitFrames, 1);
}

TEST_F(RunTest, AutonomousWithControllerAlreadyProgrammingAndIdleAtTheEnd) {
    Prepare(false, 128, 128);
    device_->programming = true;
    // The controller drops out of programming mode by itself after the block.
    serial_.onWrite = [this, inner = serial_.onWrite](const std::vector<std::uint8_t>& frame) {
        inner(frame);
        if (frame.size() == 137) {
            device_->programming = false;
        }
    };
    Start();
    EXPECT_EQ(feedback_.statuses,
              (Strings{"Открыт порт: \\\\.\\COM1", "Режим программирования включен", "Запись во Flash...",
                       "Запись во Flash 0 %", "Запись Flash завершена", "Обнаружен контроллер"}));
    EXPECT_EQ(device_->startFrames, 0);
    EXPECT_EQ(device_->exitFrames, 0);
}

TEST_F(RunTest, BusStatusSequence) {
    Prepare(true, 256, 256);
    Start();
    EXPECT_EQ(feedback_.statuses,
              (Strings{"Открыт порт: \\\\.\\COM1", "Запись во Flash...", "Запись во Flash 50 %",
                       "Запись во Flash 100 %", "Запись Flash завершена", "Завершено"}));
    EXPECT_TRUE(feedback_.speedListStates.empty());
    EXPECT_EQ(static_cast<int>(feedback_.outcomes.size()), 1);
    EXPECT_EQ(feedback_.previewReopens, 1);
    EXPECT_FALSE(serial_.IsOpen());
}

TEST_F(RunTest, ProgressSequences) {
    struct Case {
        bool bus;
        std::uint32_t totalLength;
        std::vector<int> progress;  // after each block, then the reset to 0
    };
    std::vector<Case> cases = {
        {false, 1024, {0, 12, 25, 38, 50, 62, 75, 88, 0}},
        {true, 1024, {12, 25, 38, 50, 62, 75, 88, 100, 0}},
        {false, 1000, {0, 13, 26, 38, 51, 64, 77, 90, 0}},
        {true, 1000, {13, 26, 38, 51, 64, 77, 90, 100, 0}},  // 102 clamped
    };
    for (std::uint32_t length = 1; length <= 128; ++length) {
        cases.push_back({false, length, {0, 0}});
        cases.push_back({true, length, {100, 0}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.totalLength) + (c.bus ? " bus" : " auto"));
        test::TempDir dir;
        SharedState state = ReadyState(dir, std::vector<std::uint8_t>(1024, 0x80), c.totalLength, 2, c.bus);
        FakeSerial serial;
        test::RecordingObserver feedback;
        serial.AddPort(1);
        FakeDevice device(serial, DeviceMode(c.bus));
        ProgrammingRuns(state, serial, feedback).StartRun("COM1");
        EXPECT_EQ(feedback.progress, c.progress);
        ASSERT_EQ(feedback.blockAddresses.size(), c.progress.size() - 1);
        for (std::size_t i = 0; i + 1 < c.progress.size(); ++i) {
            EXPECT_EQ(feedback.blockAddresses[i], state.StartAddress + 128 * i);
        }
        std::vector<std::string> shown;
        for (const std::string& status : feedback.statuses) {
            if (status.rfind("Запись во Flash ", 0) == 0 && status != "Запись во Flash...") {
                shown.push_back(status);
            }
        }
        ASSERT_EQ(shown.size(), c.progress.size() - 1);
        for (std::size_t i = 0; i + 1 < c.progress.size(); ++i) {
            EXPECT_EQ(shown[i], "Запись во Flash " + std::to_string(c.progress[i]) + " %");
        }
        ASSERT_EQ(feedback.outcomes.size(), 1u);
        EXPECT_EQ(feedback.outcomes[0].result, RunResult::Done);
        EXPECT_EQ(feedback.outcomes[0].blocksConfirmed, c.progress.size() - 1);
    }
}

TEST_F(RunTest, PercentageHasNo32BitOverflow) {
    const std::tuple<std::uint64_t, std::uint32_t, double> cases[] = {
        {128, 1024, 12},          {384, 1024, 38},          {640, 1024, 62},
        {0x80000000ull, 0xFFFFFFFFu, 50}, {0x40000000ull, 0x80000000u, 50},
        {1024, 1000, 102},
    };
    for (const auto& [offset, total, percent] : cases) {
        EXPECT_EQ(ProgrammingRuns::Percentage(offset, total), percent) << offset << "/" << total;
    }
}

TEST_F(RunTest, BlocksAndTheirContents) {
    for (const bool bus : {false, true}) {
        SCOPED_TRACE(bus ? "bus" : "auto");
        struct Case {
            std::size_t fileSize;
            std::uint32_t totalLength;
        };
        // 300 bytes from chip 3; and a file longer than TotalLength, whose
        // last block carries the file's own bytes, not 0xFF.
        for (const Case c : {Case{300, 300}, Case{300, 200}}) {
            test::TempDir dir;
            SharedState state = ReadyState(dir, FileBytes(c.fileSize), c.totalLength, 3, bus);
            FakeSerial serial;
            test::RecordingObserver feedback;
            serial.AddPort(1);
            FakeDevice device(serial, DeviceMode(bus));
            ProgrammingRuns(state, serial, feedback).StartRun("COM1");

            const std::size_t count = (c.totalLength + 127) / 128;
            ASSERT_EQ(device.blocks.size(), count);
            for (std::size_t k = 0; k < count; ++k) {
                EXPECT_EQ(device.blocks[k].first, 0x20000u + 128 * k);
                for (std::size_t i = 0; i < 128; ++i) {
                    const std::size_t at = 128 * k + i;
                    ASSERT_EQ(device.blocks[k].second[i], at < c.fileSize ? FileByte(at) : 0xFF)
                        << "block " << k << " byte " << i;
                }
            }
            EXPECT_EQ(state.CurrentAddress, 0x20000u + 128 * count);
        }
    }
}

TEST_F(RunTest, MandatedPauses) {
    for (const bool bus : {false, true}) {
        SCOPED_TRACE(bus ? "bus" : "auto");
        test::TempDir dir;
        SharedState state = ReadyState(dir, std::vector<std::uint8_t>(384, 1), 384, 1, bus);
        FakeSerial serial;
        test::RecordingObserver feedback;
        serial.AddPort(1);
        FakeDevice device(serial, DeviceMode(bus));
        device.programming = true;
        ProgrammingRuns(state, serial, feedback).StartRun("COM1");

        // Before each block frame: 5 ms, then 5 ms after the acknowledge frame;
        // or 100 ms on the bus.
        const auto& events = serial.Events();
        int blocks = 0;
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (events[i].kind != Event::Write || events[i].bytes.size() < 137) {
                continue;
            }
            ++blocks;
            std::vector<std::uint32_t> pauses;
            FakeSerial::Micros pausedAt = -1;
            for (std::size_t j = i; j-- > 0 && events[j].kind != Event::Write;) {
                if (events[j].kind == Event::Sleep) {
                    pauses.insert(pauses.begin(), events[j].milliseconds);
                    pausedAt = events[j].at;
                }
            }
            if (bus) {
                EXPECT_EQ(pauses, (std::vector<std::uint32_t>{100}));
                EXPECT_GE(events[i].at - pausedAt, 100000);
            } else {
                EXPECT_EQ(pauses, (std::vector<std::uint32_t>{5, 5}));
                EXPECT_GE(events[i].at - pausedAt, 10000);
            }
        }
        EXPECT_EQ(blocks, 3);
    }
}

TEST_F(RunTest, CancelWhileEnteringProgrammingMode) {
    Prepare(false, 256, 256);
    device_->silent = true;
    CancelWhen([this] { return serial_.ReadCount() > 300; });
    Start();
    EXPECT_TRUE(device_->blocks.empty());
    EXPECT_EQ(state_.CurrentAddress, state_.StartAddress);
    EXPECT_EQ(feedback_.statuses.back(), "Открыт порт: \\\\.\\COM1");
    EXPECT_TRUE(feedback_.speedListStates.empty());
    EXPECT_EQ(static_cast<int>(feedback_.outcomes.size()), 1);
    EXPECT_EQ(feedback_.previewReopens, 1);
    EXPECT_FALSE(serial_.IsOpen());
}

TEST_F(RunTest, CancelWhileWaitingForTheSpeedAnswer) {
    Prepare(false, 256, 256);
    state_.RequestedBaud = 62500;
    device_->speedAnswer = [](std::uint16_t) { return std::nullopt; };
    CancelWhen([this] { return !device_->speedRequests.empty(); });
    Start();
    ASSERT_EQ(feedback_.messages.size(), 1u);
    EXPECT_EQ(feedback_.messages[0].text, "Новая скорость обмена не поддерживается устройством.");
    EXPECT_EQ(feedback_.messages[0].caption, "Неподдерживаемая скорость");
    EXPECT_EQ(state_.RequestedBaud, 10417);
    EXPECT_EQ(device_->speedRequests.size(), 1u) << "the fall-back's request gives up at once";
    const Strings& s = feedback_.statuses;
    const auto change = std::find(s.begin(), s.end(), "Изменение скорости обмена...");
    ASSERT_NE(change, s.end());
    ASSERT_NE(change + 1, s.end());
    EXPECT_EQ(*(change + 1), "Запись во Flash...");
    // Then only the clean-up's leaving: one exit frame after the cancel.
    EXPECT_EQ(Strings(change + 2, s.end()), (Strings{"Выход из программирования..."}));
    EXPECT_TRUE(device_->blocks.empty());
    // Reopened at the speed reported last (none: 0, which the settings text
    // builder cannot take), then at 10417.
    EXPECT_EQ(serial_.EventsOf(Event::Open).size(), 3u);
    EXPECT_EQ(SetStateBauds(), (std::vector<std::uint32_t>{10417, 10417}));
    EXPECT_FALSE(serial_.IsOpen());
}

TEST_F(RunTest, SpeedChanges) {
    struct Case {
        const char* name;
        std::int32_t requested;
        std::function<std::optional<std::uint16_t>(std::uint16_t)> answer;
        std::vector<std::uint32_t> bauds;  // line settings applied, in order
        std::size_t messages;
        std::int32_t requestedAfter;
    };
    const Case cases[] = {
        {"accepted", 62500, [](std::uint16_t a) { return a; }, {10417, 62500}, 0, 62500},
        {"500000", 500000, [](std::uint16_t a) { return a; }, {10417, 500000}, 0, 500000},
        {"refused", 62500, [](std::uint16_t) { return 1042; }, {10417, 10420, 10417}, 1, 10417},
        {"start speed: nothing asked", 10417, [](std::uint16_t a) { return a; }, {10417}, 0, 10417},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        SharedState state = ReadyState(dir, std::vector<std::uint8_t>(300, 7), 300, 1, false);
        FakeSerial serial;
        test::RecordingObserver feedback;
        state.RequestedBaud = c.requested;
        serial.AddPort(1);
        FakeDevice device(serial, FakeDevice::Mode::Controller);
        device.speedAnswer = c.answer;
        ProgrammingRuns(state, serial, feedback).StartRun("COM1");
        EXPECT_EQ(SetStateBaudsOf(serial), c.bauds);
        EXPECT_EQ(feedback.messages.size(), c.messages);
        EXPECT_EQ(state.RequestedBaud, c.requestedAfter);
        EXPECT_EQ(device.blocks.size(), 3u);
        const bool changed = c.requested != 10417;
        EXPECT_EQ(std::count(feedback.statuses.begin(), feedback.statuses.end(), "Изменение скорости обмена..."),
                  changed ? 1 : 0);
        EXPECT_EQ(device.speedRequests.size(), c.messages ? 2u : (changed ? 1u : 0u));
    }
}

TEST_F(RunTest, PortMissingAtTheStart) {
    for (const bool bus : {false, true}) {
        SCOPED_TRACE(bus ? "bus" : "auto");
        test::TempDir dir;
        SharedState state = ReadyState(dir, std::vector<std::uint8_t>(300, 7), 300, 1, bus);
        FakeSerial serial;  // no port at all
        test::RecordingObserver feedback;
        int reopensWhenRaised = -1;
        try {
            ProgrammingRuns(state, serial, feedback).StartRun("COM1");
            ADD_FAILURE() << "no error";
        } catch (const GeneralError& error) {
            reopensWhenRaised = feedback.previewReopens;
            EXPECT_EQ(std::string(error.what()), bus ? "Ошибка записи в WriteBlock. Потерян Com порт."
                                                     : "Ошибка чтения Com-порта в ReadProg.");
        }
        EXPECT_EQ(reopensWhenRaised, 1) << "the preview is reopened before the error is shown";
        EXPECT_EQ(static_cast<int>(feedback.outcomes.size()), 1);
        EXPECT_EQ(feedback.statuses.back(), bus ? "Запись во Flash..." : "Открыт порт: \\\\.\\COM1");
        if (bus) {
            EXPECT_EQ(serial.EventsOf(Event::Sleep).size(), 1u);
            EXPECT_EQ(serial.Now(), 100000);
        }
    }
}

TEST_F(RunTest, SoundFileThatDoesNotOpenEndsTheRunWithoutCleanUp) {
    Prepare(true, 300, 300);
    ByteFile holder(state_.SoundFileName, ByteFile::Sharing::Exclusive);  // another program has it
    EXPECT_NE(RunError().find(state_.SoundFileName), std::string::npos);
    EXPECT_TRUE(state_.Busy);
    EXPECT_TRUE(serial_.IsOpen());
    EXPECT_EQ(static_cast<int>(feedback_.outcomes.size()), 0);
    EXPECT_EQ(feedback_.previewReopens, 0);

    state_.SoundFileName = dir_.File("removed.wav");
    EXPECT_NE(RunError().find("removed.wav"), std::string::npos);
    EXPECT_TRUE(device_->blocks.empty());
}

TEST_F(RunTest, ReadErrorMidRunWritesNoUnknownBlock) {
    Prepare(true, 20000, 20000);
    const std::string path = state_.SoundFileName;
    serial_.onWrite = [this, path, inner = serial_.onWrite](const std::vector<std::uint8_t>& frame) {
        inner(frame);
        if (device_->blocks.size() == 1) {
            std::filesystem::resize_file(path, 100);  // cut under the running write
        }
    };
    const std::string error = RunError();
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_LT(device_->blocks.size(), 20000u / 128);
    for (std::size_t k = 0; k < device_->blocks.size(); ++k) {
        for (std::size_t i = 0; i < 128; ++i) {
            ASSERT_EQ(device_->blocks[k].second[i], FileByte(128 * k + i));
        }
    }
    EXPECT_EQ(static_cast<int>(feedback_.outcomes.size()), 1);
    EXPECT_EQ(feedback_.previewReopens, 1);
    EXPECT_FALSE(serial_.IsOpen());
}

TEST_F(RunTest, WrongEchoSendsTheSameBlockAgain) {
    Prepare(false, 384, 384);
    device_->wrongAnswerAtBlock = 2;
    Start();
    EXPECT_EQ(BlockAddresses(), (std::vector<std::uint32_t>{0, 128, 128, 256}));
    EXPECT_EQ(feedback_.progress, (std::vector<int>{0, 33, 67, 0}));
}

TEST_F(RunTest, AddressesStopAtTheTopOfTheAddressSpace) {
    Prepare(true, 64, 0xC0);
    state_.StartAddress = 0xFFFFFF00u;
    state_.CurrentAddress = state_.StartAddress;
    Start();
    EXPECT_EQ(BlockAddresses(), (std::vector<std::uint32_t>{0xFFFFFF00u, 0xFFFFFF80u}));
}

TEST_F(RunTest, NothingToWriteWhenTotalLengthIsZero) {
    Prepare(true, 64, 0);
    Start();
    EXPECT_TRUE(device_->blocks.empty());
    EXPECT_EQ(feedback_.statuses.back(), "Завершено");
}

}  // namespace
}  // namespace gl7
