#include "programming/ProgrammingRuns.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/Errors.h"
#include "core/StartupChoices.h"
#include "core/WriteChecks.h"
#include "tests/support/FakeSerial.h"
#include "tests/support/FlashDifference.h"
#include "tests/support/RecordingObserver.h"
#include "tests/support/SimulatedDevice.h"
#include "tests/support/TempDir.h"
#include "tests/support/WriterHoldsFile.h"

namespace gl7 {
namespace {

using test::FakeSerial;
using test::SimulatedDevice;
using Event = FakeSerial::Event;
using Strings = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

std::uint8_t FileByte(std::size_t i) {
    return static_cast<std::uint8_t>(i * 13 + 5);
}

Bytes FileBytes(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = FileByte(i);
    }
    return bytes;
}

// SharedState as the main window (chip, accepted file) and the dialog's
// opening leave it for a run.
SharedState ReadyState(const test::TempDir& dir, const Bytes& file, std::uint32_t totalLength,
                       int chip, bool busMode) {
    SharedState state;
    ApplyStartDefaults(state);
    ChooseChip(state, chip);
    state.SoundFileName = dir.Write("sound.wav", file);
    state.TotalLength = totalLength;
    state.BusMode = busMode;
    state.WriteMode = true;
    PrepareProgrammerRun(state);
    return state;
}

// gl7sim's device for the run's mode; its answers take 2 ms (no line time),
// which keeps the virtual time of long runs short.
sim::SimOptions Device(bool busMode) {
    sim::SimOptions options;
    options.mode = busMode ? sim::SimMode::Rs485 : sim::SimMode::Auto;
    options.pace = false;
    return options;
}

// A run of its own for one case of a table: its folder and file, the state
// ready for the run, and gl7sim's device at the far end of port COM1.
struct FreshRun {
    FreshRun(const Bytes& file, std::uint32_t totalLength, int chip, bool busMode)
        : FreshRun(file, totalLength, chip, busMode, Device(busMode)) {}
    FreshRun(const Bytes& file, std::uint32_t totalLength, int chip, bool busMode,
             sim::SimOptions options)
        : state(ReadyState(dir, file, totalLength, chip, busMode)), device(serial, options) {
        serial.AddPort(1);
    }
    void Start() { ProgrammingRuns(state, serial, feedback).StartRun("COM1"); }

    test::TempDir dir;
    SharedState state;
    FakeSerial serial;
    test::RecordingObserver feedback;
    SimulatedDevice device;
};

std::vector<std::uint32_t> AddressesOf(const SimulatedDevice& device) {
    std::vector<std::uint32_t> out;
    for (const auto& block : device.Blocks()) {
        out.push_back(block.address);
    }
    return out;
}

const Bytes kExitFrame = {0xD3, 0x02, 0x8F, 0x00, 0x64};

// A speed request frame for `baud`, as a device would receive it.
Bytes SpeedRequest(std::int32_t baud) {
    const auto v = static_cast<std::uint16_t>(baud / 10);
    Bytes f = {0xD3, 0x03, 0x9C, static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    std::uint8_t sum = 0;
    for (auto b : f) {
        sum = static_cast<std::uint8_t>(sum + b);
    }
    f.push_back(sum);
    return f;
}

// The status texts as the operator sees them change: a text repeated by the
// next frame of the same kind shows once. Only the texts written for each
// start or exit frame repeat; how often depends on when the controller's
// frames arrive.
Strings AsSeen(const Strings& statuses) {
    Strings seen;
    for (const std::string& s : statuses) {
        if (!seen.empty() && seen.back() == s) {
            EXPECT_TRUE(s == "Включите ЖМ" || s == "Выход из программирования...") << s;
            continue;
        }
        seen.push_back(s);
    }
    return seen;
}

class RunTest : public ::testing::Test {
  protected:
    // A sound file of `size` bytes; the run is told to write `totalLength` of them.
    void Prepare(bool busMode, std::size_t size, std::uint32_t totalLength, int chip = 1) {
        PrepareWith(Device(busMode), busMode, size, totalLength, chip);
    }
    void PrepareWith(sim::SimOptions device, bool busMode, std::size_t size,
                     std::uint32_t totalLength, int chip = 1) {
        state_ = ReadyState(dir_, FileBytes(size), totalLength, chip, busMode);
        serial_.AddPort(1);
        device_ = std::make_unique<SimulatedDevice>(serial_, device);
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
    std::vector<std::uint32_t> BlockAddresses() const { return AddressesOf(*device_); }
    // "Выйти" pressed when `when` first holds, at a dispatch.
    void CancelWhen(std::function<bool()> when) {
        feedback_.onDispatch = [this, when](int) {
            if (state_.Busy && when()) {
                state_.Busy = false;
            }
        };
    }
    // The device's flash holds the file from `start` on, 0xFF elsewhere.
    void ExpectFlashHoldsTheFile(std::size_t size, std::uint32_t start) {
        const auto difference =
            test::FirstFlashDifference(device_->Flash(), FileBytes(size), start);
        ASSERT_FALSE(difference) << difference->Describe();
    }
    const RunOutcome& Outcome() const { return feedback_.outcomes.at(0); }

    test::TempDir dir_;
    SharedState state_;
    FakeSerial serial_;
    test::RecordingObserver feedback_;
    std::unique_ptr<SimulatedDevice> device_;
    ProgrammingRuns runs_{state_, serial_, feedback_};
};

TEST_F(RunTest, AutonomousStatusSequence) {
    Prepare(false, 256, 256);
    Start();
    EXPECT_EQ(AsSeen(feedback_.statuses),
              (Strings{"Открыт порт: \\\\.\\COM1", "Обнаружен контроллер", "Включите ЖМ",
                       "Режим программирования включен", "Запись во Flash...",
                       "Запись во Flash 0 %", "Запись во Flash 50 %", "Запись Flash завершена",
                       "Выход из программирования...", "Обнаружен контроллер", "Завершено"}));
    EXPECT_EQ(feedback_.speedListStates, (std::vector<bool>{false, true}));
    EXPECT_EQ(static_cast<int>(feedback_.outcomes.size()), 1);
    EXPECT_EQ(Outcome().result, RunResult::Done);
    EXPECT_TRUE(Outcome().leftProgrammingMode);
    EXPECT_EQ(feedback_.previewReopens, 1);
    EXPECT_EQ(feedback_.journal.back(), "preview");
    EXPECT_EQ(*(feedback_.journal.end() - 2), "finished");
    EXPECT_EQ(state_.PortHandle, kNoPort);
    EXPECT_FALSE(serial_.IsOpen());
    EXPECT_TRUE(state_.Busy) << "the dialog's close handler clears it, not the run";
    EXPECT_EQ(state_.CurrentAddress, 256u);
    EXPECT_EQ(device_->ExitFrames(),
              std::count(feedback_.statuses.begin(), feedback_.statuses.end(),
                         "Выход из программирования..."));
    ExpectFlashHoldsTheFile(256, 0);
}

TEST_F(RunTest, AutonomousWithControllerAlreadyProgrammingAndIdleAtTheEnd) {
    sim::SimOptions device = Device(false);
    device.start = sim::StartState::Programming;
    PrepareWith(device, false, 128, 128);
    // The controller drops out of programming mode by itself after the block.
    serial_.onWrite = [this](const Bytes& frame) {
        if (frame.size() == 137) {
            device_->Inject(kExitFrame);
        }
    };
    Start();
    EXPECT_EQ(
        feedback_.statuses,
        (Strings{"Открыт порт: \\\\.\\COM1", "Режим программирования включен", "Запись во Flash...",
                 "Запись во Flash 0 %", "Запись Flash завершена", "Обнаружен контроллер"}));
    EXPECT_EQ(device_->StartFrames(), 0);
    EXPECT_EQ(device_->ExitFrames(), 1) << "only the one the test handed it";
}

TEST_F(RunTest, BusStatusSequence) {
    Prepare(true, 256, 256);
    Start();
    EXPECT_EQ(feedback_.statuses,
              (Strings{"Открыт порт: \\\\.\\COM1", "Запись во Flash...", "Запись во Flash 50 %",
                       "Запись во Flash 100 %", "Запись Flash завершена", "Завершено"}));
    EXPECT_TRUE(feedback_.speedListStates.empty());
    EXPECT_EQ(static_cast<int>(feedback_.outcomes.size()), 1);
    EXPECT_EQ(Outcome().result, RunResult::Done);
    EXPECT_EQ(feedback_.previewReopens, 1);
    EXPECT_FALSE(serial_.IsOpen());
    ExpectFlashHoldsTheFile(256, 0);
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
        FreshRun run(Bytes(1024, 0x80), c.totalLength, 2, c.bus);
        run.Start();
        EXPECT_EQ(run.feedback.progress, c.progress);
        ASSERT_EQ(run.feedback.blockAddresses.size(), c.progress.size() - 1);
        for (std::size_t i = 0; i + 1 < c.progress.size(); ++i) {
            EXPECT_EQ(run.feedback.blockAddresses[i], run.state.StartAddress + 128 * i);
        }
        std::vector<std::string> shown;
        for (const std::string& status : run.feedback.statuses) {
            if (status.rfind("Запись во Flash ", 0) == 0 && status != "Запись во Flash...") {
                shown.push_back(status);
            }
        }
        ASSERT_EQ(shown.size(), c.progress.size() - 1);
        for (std::size_t i = 0; i + 1 < c.progress.size(); ++i) {
            EXPECT_EQ(shown[i], "Запись во Flash " + std::to_string(c.progress[i]) + " %");
        }
        ASSERT_EQ(run.feedback.outcomes.size(), 1u);
        EXPECT_EQ(run.feedback.outcomes[0].result, RunResult::Done);
        EXPECT_EQ(run.feedback.outcomes[0].blocksConfirmed, c.progress.size() - 1);
    }
}

TEST_F(RunTest, PercentageHasNo32BitOverflow) {
    const std::tuple<std::uint64_t, std::uint32_t, double> cases[] = {
        {128, 1024, 12},
        {384, 1024, 38},
        {640, 1024, 62},
        {0x80000000ull, 0xFFFFFFFFu, 50},
        {0x40000000ull, 0x80000000u, 50},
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
            FreshRun run(FileBytes(c.fileSize), c.totalLength, 3, bus);
            run.Start();

            const std::size_t count = (c.totalLength + 127) / 128;
            ASSERT_EQ(run.device.Blocks().size(), count);
            for (std::size_t k = 0; k < count; ++k) {
                EXPECT_EQ(run.device.Blocks()[k].address, 0x20000u + 128 * k);
                for (std::size_t i = 0; i < 128; ++i) {
                    const std::size_t at = 128 * k + i;
                    ASSERT_EQ(run.device.Blocks()[k].data[i], at < c.fileSize ? FileByte(at) : 0xFF)
                        << "block " << k << " byte " << i;
                }
            }
            EXPECT_EQ(run.state.CurrentAddress, 0x20000u + 128 * count);
        }
    }
}

TEST_F(RunTest, MandatedPauses) {
    for (const bool bus : {false, true}) {
        SCOPED_TRACE(bus ? "bus" : "auto");
        sim::SimOptions options = Device(bus);
        options.start = sim::StartState::Programming;
        FreshRun run(Bytes(384, 1), 384, 1, bus, options);
        run.Start();

        // Before each block frame: 5 ms, then 5 ms after the acknowledge frame;
        // or 100 ms on the bus.
        const auto& events = run.serial.Events();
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
    sim::SimOptions device = Device(false);
    device.start = sim::StartState::Silent;
    PrepareWith(device, false, 256, 256);
    CancelWhen([this] { return serial_.ReadCount() > 300; });
    Start();
    EXPECT_TRUE(device_->Blocks().empty());
    EXPECT_EQ(state_.CurrentAddress, state_.StartAddress);
    EXPECT_EQ(feedback_.statuses.back(), "Открыт порт: \\\\.\\COM1");
    EXPECT_TRUE(feedback_.speedListStates.empty());
    EXPECT_EQ(static_cast<int>(feedback_.outcomes.size()), 1);
    EXPECT_EQ(Outcome().result, RunResult::Cancelled);
    EXPECT_EQ(Outcome().controllerExit, ControllerExit::NeverEntered);
    EXPECT_EQ(feedback_.previewReopens, 1);
    EXPECT_FALSE(serial_.IsOpen());
}

TEST_F(RunTest, CancelWhileWaitingForTheSpeedAnswer) {
    // The controller keeps its speed, and its answer never comes.
    sim::SimOptions device = Device(false);
    device.speedAnswer = sim::SpeedAnswer::Refuse;
    device.loseSpeedAnswer = true;
    PrepareWith(device, false, 256, 256);
    state_.RequestedBaud = 62500;
    CancelWhen([this] { return !device_->SpeedRequests().empty(); });
    Start();
    ASSERT_EQ(feedback_.messages.size(), 1u);
    EXPECT_EQ(feedback_.messages[0].text, "Новая скорость обмена не поддерживается устройством.");
    EXPECT_EQ(feedback_.messages[0].caption, "Неподдерживаемая скорость");
    EXPECT_EQ(state_.RequestedBaud, 10417);
    EXPECT_EQ(device_->SpeedRequests().size(), 1u) << "the fall-back's request gives up at once";
    const Strings& s = feedback_.statuses;
    const auto change = std::find(s.begin(), s.end(), "Изменение скорости обмена...");
    ASSERT_NE(change, s.end());
    ASSERT_NE(change + 1, s.end());
    EXPECT_EQ(*(change + 1), "Запись во Flash...");
    // Then only the clean-up's leaving: exit frames until the controller is
    // heard idle.
    EXPECT_EQ(AsSeen(Strings(change + 2, s.end())),
              (Strings{"Выход из программирования...", "Завершено"}));
    EXPECT_GE(device_->ExitFrames(), 1);
    EXPECT_EQ(Outcome().controllerExit, ControllerExit::Left);
    EXPECT_TRUE(device_->Blocks().empty());
    // Moved to the speed reported last (none: 0, which the settings text
    // builder cannot take), then to 10417, on the port opened once: it is
    // never let go during the run, so no other program can take it.
    EXPECT_EQ(serial_.EventsOf(Event::Open).size(), 1u);
    EXPECT_EQ(serial_.EventsOf(Event::Close).size(), 1u);
    EXPECT_EQ(serial_.SetStateBauds(), (std::vector<std::uint32_t>{10417, 10417}));
    EXPECT_FALSE(serial_.IsOpen());
}

TEST_F(RunTest, SpeedChanges) {
    struct Case {
        const char* name;
        std::int32_t requested;
        sim::SpeedAnswer answer;
        bool answerLost;
        std::size_t messages;
        std::int32_t requestedAfter;
        std::uint32_t blocksAt;  // the speed of both ends while the blocks went
    };
    const Case cases[] = {
        {"accepted", 62500, sim::SpeedAnswer::Accept, false, 0, 62500, 62500},
        {"500000", 500000, sim::SpeedAnswer::Accept, false, 0, 500000, 500000},
        {"refused", 62500, sim::SpeedAnswer::Refuse, false, 1, 10417, 10417},
        {"start speed: nothing asked", 10417, sim::SpeedAnswer::Accept, false, 0, 10417, 10417},
        // The answer lost on the line (purged by a host that was late): the
        // link finds out where the controller is instead of guessing.
        {"answer lost, switched", 62500, sim::SpeedAnswer::Accept, true, 0, 62500, 62500},
        {"answer lost, refused", 62500, sim::SpeedAnswer::Refuse, true, 1, 10417, 10417},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimOptions options = Device(false);
        options.speedAnswer = c.answer;
        options.loseSpeedAnswer = c.answerLost;
        FreshRun run(FileBytes(300), 300, 1, false, options);
        run.state.RequestedBaud = c.requested;
        std::vector<std::uint32_t> blockBauds;  // the host's speed for each block frame
        bool devicesHeard = true;               // and the device at a speed that reads it
        run.serial.onWrite = [&](const Bytes& frame) {
            if (frame.size() == 137) {
                blockBauds.push_back(run.serial.HostBaud());
                devicesHeard =
                    devicesHeard && sim::SpeedsMatch(run.serial.HostBaud(), run.device.Baud());
            }
        };
        run.Start();
        EXPECT_EQ(run.feedback.messages.size(), c.messages);
        EXPECT_EQ(run.state.RequestedBaud, c.requestedAfter);
        EXPECT_EQ(run.device.Blocks().size(), 3u);
        EXPECT_EQ(blockBauds, std::vector<std::uint32_t>(3, c.blocksAt));
        EXPECT_TRUE(devicesHeard);
        ASSERT_EQ(run.feedback.outcomes.size(), 1u);
        EXPECT_EQ(run.feedback.outcomes[0].result, RunResult::Done);
        EXPECT_EQ(run.feedback.outcomes[0].baud, static_cast<std::int32_t>(c.blocksAt));
        const bool changed = c.requested != 10417;
        EXPECT_EQ(std::count(run.feedback.statuses.begin(), run.feedback.statuses.end(),
                             "Изменение скорости обмена..."),
                  changed ? 1 : 0);
        EXPECT_EQ(run.device.SpeedRequests().size(), c.messages ? 2u : (changed ? 1u : 0u));
        EXPECT_EQ(run.feedback.statuses.back(), "Завершено");
    }
    // Without a loss, the line settings go exactly as the speed change asks.
    for (const auto& [answer, bauds] :
         {std::pair{sim::SpeedAnswer::Accept, std::vector<std::uint32_t>{10417, 62500}},
          std::pair{sim::SpeedAnswer::Refuse, std::vector<std::uint32_t>{10417, 10420, 10417}}}) {
        sim::SimOptions options = Device(false);
        options.speedAnswer = answer;
        FreshRun run(FileBytes(300), 300, 1, false, options);
        run.state.RequestedBaud = 62500;
        run.Start();
        EXPECT_EQ(run.serial.SetStateBauds(), bauds);
    }
}

TEST_F(RunTest, PortMissingAtTheStart) {
    for (const bool bus : {false, true}) {
        SCOPED_TRACE(bus ? "bus" : "auto");
        test::TempDir dir;
        SharedState state = ReadyState(dir, Bytes(300, 7), 300, 1, bus);
        FakeSerial serial;  // no port at all
        test::RecordingObserver feedback;
        int reopensWhenRaised = -1;
        try {
            ProgrammingRuns(state, serial, feedback).StartRun("COM1");
            ADD_FAILURE() << "no error";
        } catch (const GeneralError& error) {
            reopensWhenRaised = feedback.previewReopens;
            EXPECT_EQ(std::string(error.what()),
                      bus ? "Ошибка записи в WriteBlock. Потерян Com порт."
                          : "Ошибка чтения Com-порта в ReadProg.");
        }
        EXPECT_EQ(reopensWhenRaised, 1) << "the preview is reopened before the error is shown";
        ASSERT_EQ(static_cast<int>(feedback.outcomes.size()), 1);
        EXPECT_EQ(feedback.outcomes[0].result, RunResult::Error);
        // A port that did not open is never said to be open.
        EXPECT_EQ(feedback.statuses, bus ? Strings{"Запись во Flash..."} : Strings{});
        if (bus) {
            EXPECT_EQ(serial.EventsOf(Event::Sleep).size(), 1u);
            EXPECT_EQ(serial.Now(), 100000);
        }
    }
}

TEST_F(RunTest, SoundFileThatDoesNotOpenEndsTheRunWithoutCleanUp) {
    Prepare(true, 300, 300);
    test::WriterHoldsFile writer(state_.SoundFileName);  // a recorder still writing it
    ASSERT_TRUE(writer.Holds());
    EXPECT_NE(RunError().find(state_.SoundFileName), std::string::npos);
    EXPECT_TRUE(state_.Busy);
    EXPECT_TRUE(serial_.IsOpen());
    EXPECT_EQ(static_cast<int>(feedback_.outcomes.size()), 0);
    EXPECT_EQ(feedback_.previewReopens, 0);

    state_.SoundFileName = dir_.File("removed.wav");
    EXPECT_NE(RunError().find("removed.wav"), std::string::npos);
    EXPECT_TRUE(device_->Blocks().empty());
}

// The file is read when the run starts: rewriting or cutting it meanwhile (on
// Linux the lock is only advisory) cannot put a mix of old and new content in
// the flash. On Windows the run's open, which denies writers, refuses the
// change itself.
TEST_F(RunTest, FileChangedDuringTheRunIsWrittenAsItWasAtTheStart) {
    for (const bool cut : {true, false}) {
        SCOPED_TRACE(cut ? "cut" : "rewritten");
        FreshRun run(FileBytes(2000), 2000, 2, true);
        const std::string path = run.state.SoundFileName;
        std::error_code changeRefused;
        run.serial.onWrite = [&](const Bytes&) {
            if (run.device.Blocks().size() == 1) {
                if (cut) {
                    std::filesystem::resize_file(path, 100, changeRefused);
                } else if (!(std::ofstream(path, std::ios::binary | std::ios::in)
                             << std::string(2000, 'x'))) {
                    changeRefused = std::make_error_code(std::errc::permission_denied);
                }
            }
        };
        run.Start();
#ifdef _WIN32
        EXPECT_TRUE(changeRefused) << "the run keeps writers out";
#else
        EXPECT_FALSE(changeRefused) << changeRefused.message();
#endif
        ASSERT_EQ(run.feedback.outcomes.size(), 1u);
        EXPECT_EQ(run.feedback.outcomes[0].result, RunResult::Done);
        const auto difference = test::FirstFlashDifference(run.device.Flash(), FileBytes(2000),
                                                           0x10000, 0x10000, 0x10000 + 2048);
        ASSERT_FALSE(difference) << difference->Describe();
    }
}

TEST_F(RunTest, WrongEchoSendsTheSameBlockAgain) {
    sim::SimOptions device = Device(false);
    device.wrongAnswerBlock = 2;
    PrepareWith(device, false, 384, 384);
    Start();
    EXPECT_EQ(BlockAddresses(), (std::vector<std::uint32_t>{0, 128, 128, 256}));
    EXPECT_EQ(feedback_.progress, (std::vector<int>{0, 33, 67, 0}));
    EXPECT_EQ(Outcome().resends, 1u);
    EXPECT_EQ(Outcome().echoMismatches, 0u);
}

// A controller that echoes the header with other data wrote something else:
// the block goes again, and the outcome counts it.
TEST_F(RunTest, EchoWithOtherDataSendsTheSameBlockAgain) {
    sim::SimOptions device = Device(false);
    device.echoDiffersBlock = 2;
    PrepareWith(device, false, 384, 384);
    Start();
    EXPECT_EQ(BlockAddresses(), (std::vector<std::uint32_t>{0, 128, 128, 256}));
    EXPECT_EQ(Outcome().result, RunResult::Done);
    EXPECT_EQ(Outcome().resends, 1u);
    EXPECT_EQ(Outcome().echoMismatches, 1u);
    ExpectFlashHoldsTheFile(384, 0);
}

// An answer lost on the line (purged by a host that was late, or a wrong
// address answering on the bus) ends the attempt after a quiet time; the
// block goes again and the flash is exact.
TEST_F(RunTest, LostAnswersAreSentAgain) {
    struct Case {
        const char* name;
        bool bus;
        int loseAnswer;
        int wrongAnswer;
    };
    const Case cases[] = {
        {"bus answer lost", true, 2, 0},
        {"bus: another address answers", true, 0, 2},
        {"block echo lost", false, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimOptions options = Device(c.bus);
        options.loseBlockAnswer = c.loseAnswer;
        options.wrongAnswerBlock = c.wrongAnswer;
        FreshRun run(FileBytes(384), 384, 1, c.bus, options);
        run.Start();
        ASSERT_EQ(run.feedback.outcomes.size(), 1u);
        EXPECT_EQ(run.feedback.outcomes[0].result, RunResult::Done);
        EXPECT_EQ(run.feedback.outcomes[0].resends, 1u);
        EXPECT_EQ(AddressesOf(run.device), (std::vector<std::uint32_t>{0, 128, 128, 256}));
        for (std::size_t i = 0; i < 384; ++i) {
            ASSERT_EQ(run.device.Flash()[i], FileByte(i)) << i;
        }
    }
}

// Devices slower than the host's first guess, and a controller that pauses
// long between its frames, are written exactly, only more slowly: the wait for
// an answer grows for a device that answers late, an RS-485 answer to an
// earlier sending of a block is never taken for the next block, and the
// controller is not looked for at other speeds for pausing as it always does.
// The flash must hold the whole file the moment the run says it is done.
TEST_F(RunTest, SlowDevicesAreWrittenExactly) {
    struct Case {
        const char* name;
        bool bus;
        std::int32_t baud;
        double writeTimeMs;
        double frameGapMs;
        std::uint32_t mostResends;
    };
    const Case cases[] = {
        {"bus, 2.8 s a block at 10417", true, 10417, 2800, 0, 2},
        {"bus, 0.5 s a block at 10417", true, 10417, 500, 0, 0},
        {"auto, 250 ms a block at 500000", false, 500000, 250, 0, 2},
        {"auto, 900 ms a block at 125000", false, 125000, 900, 0, 3},
        {"auto, frames 300 ms apart at 500000", false, 500000, 0, 300, 0},
        {"auto, frames 300 ms apart at 10417", false, 10417, 0, 300, 0},
    };
    constexpr std::size_t kSize = 1500;  // 12 blocks
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimOptions options = Device(c.bus);
        options.writeTimeMs = c.writeTimeMs;
        options.frameGapMs = c.frameGapMs;
        FreshRun run(FileBytes(kSize), kSize, 1, c.bus, options);
        run.state.RequestedBaud = c.baud;
        run.Start();
        ASSERT_EQ(run.feedback.outcomes.size(), 1u);
        const RunOutcome& outcome = run.feedback.outcomes[0];
        EXPECT_EQ(outcome.result, RunResult::Done);
        const auto difference = test::FirstFlashDifference(run.device.Flash(), FileBytes(kSize), 0);
        ASSERT_FALSE(difference) << difference->Describe();
        EXPECT_LE(outcome.resends, c.mostResends);
        EXPECT_LE(run.device.Blocks().size(), 12u + c.mostResends);
        for (const std::string& status : run.feedback.statuses) {
            EXPECT_EQ(status.rfind("Устройство найдено", 0), std::string::npos) << status;
        }
    }
}

// Nothing is sent at or past the end of the flash: the run stops there, says
// the message was cut, and ends cut short.
TEST_F(RunTest, TheFlashEndCutsTheMessage) {
    struct Case {
        bool bus;
        std::uint32_t start;
        std::uint32_t totalLength;
        std::size_t blocks;
    };
    const Case cases[] = {
        {false, 0x3FF00, 1000, 2},
        {true, 0x3FF00, 1000, 2},
        {true, 0x30000, 65544, 512},         // a file from chip 4 that is 8 bytes too long
        {false, 0x30000, 0xFFFFFF00u, 512},  // a sum past 2^32 is past the flash all the same
        {true, 0x40000, 128, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.totalLength) +
                     (c.bus ? " bus" : " auto"));
        FreshRun run(FileBytes(66000), c.totalLength, 1, c.bus);
        run.state.StartAddress = c.start;
        run.state.CurrentAddress = c.start;
        run.Start();

        const auto addresses = AddressesOf(run.device);
        ASSERT_EQ(addresses.size(), c.blocks);
        EXPECT_TRUE(std::all_of(addresses.begin(), addresses.end(),
                                [](std::uint32_t a) { return a < kFlashSize; }));
        ASSERT_EQ(run.feedback.outcomes.size(), 1u);
        EXPECT_EQ(run.feedback.outcomes[0].result, RunResult::CutShort);
        EXPECT_EQ(run.feedback.outcomes[0].blocksConfirmed, c.blocks);
        EXPECT_EQ(run.feedback.outcomes[0].blocksToSend, c.blocks);
        const Strings& s = run.feedback.statuses;
        const auto cutAt = std::find(s.begin(), s.end(), kCutShortText);
        ASSERT_NE(cutAt, s.end());
        EXPECT_EQ(std::count(s.begin(), s.end(), "Запись Flash завершена"), 0);
        // The device is left as after a normal end.
        EXPECT_EQ(s.back(), "Завершено");
        if (!c.bus) {
            EXPECT_EQ(*(cutAt + 1), "Выход из программирования...");
            EXPECT_EQ(run.feedback.speedListStates, (std::vector<bool>{false, true}));
        }
        EXPECT_FALSE(run.serial.IsOpen());
    }
}

TEST_F(RunTest, NothingToWriteWhenTotalLengthIsZero) {
    Prepare(true, 64, 0);
    Start();
    EXPECT_TRUE(device_->Blocks().empty());
    EXPECT_EQ(feedback_.statuses.back(), "Завершено");
    EXPECT_EQ(Outcome().result, RunResult::Done);
}

// A controller left at 62500 by an earlier run (its speed answer lost, or
// the run cancelled) is found there and written without a power cycle.
TEST_F(RunTest, ControllerLeftAtAHigherSpeedIsFoundAndWritten) {
    for (const std::int32_t requested : {10417, 500000}) {
        SCOPED_TRACE(requested);
        sim::SimOptions options = Device(false);
        options.start = sim::StartState::Programming;
        FreshRun run(FileBytes(300), 300, 2, false, options);
        run.state.RequestedBaud = requested;
        run.device.Inject(SpeedRequest(62500));  // the earlier run's request
        run.Start();

        ASSERT_EQ(run.feedback.outcomes.size(), 1u);
        EXPECT_EQ(run.feedback.outcomes[0].result, RunResult::Done);
        const Strings& s = run.feedback.statuses;
        EXPECT_NE(std::find(s.begin(), s.end(), "Устройство найдено на скорости 62500"), s.end());
        EXPECT_EQ(run.feedback.outcomes[0].baud, requested == 10417 ? 62500 : 500000);
        EXPECT_TRUE(run.feedback.messages.empty());
        EXPECT_EQ(run.device.Blocks().size(), 3u);
        for (std::size_t i = 0; i < 300; ++i) {
            ASSERT_EQ(run.device.Flash()[0x10000 + i], FileByte(i)) << i;
        }
        EXPECT_EQ(s.back(), "Завершено");
    }
}

// Frames left in the port by a cancelled run are not taken for the device's
// answers: the port's input is emptied when it opens.
TEST_F(RunTest, StaleFramesOfAnEarlierRunAreNotTakenForAnswers) {
    Prepare(false, 256, 256);
    Bytes stale;
    for (int i = 0; i < 300; ++i) {
        stale.insert(stale.end(), {0xD3, 0x02, 0x80, 0x00, 0x55});
    }
    serial_.ArriveNow(stale);
    Start();
    EXPECT_GE(device_->StartFrames(), 1) << "the idle controller was switched on";
    EXPECT_EQ(Outcome().result, RunResult::Done);
    ExpectFlashHoldsTheFile(256, 0);
}

// Controllers that leave 10 ms to 300 ms between their frames: entering and
// leaving programming mode find them all the same, and after a cancel exit
// frames are sent until the controller is heard idle, so it is left out of
// programming mode and the outcome says so.
TEST_F(RunTest, ControllerFramesWithGaps) {
    for (const double gap : {10.0, 20.0, 300.0}) {
        for (const bool cancel : {false, true}) {
            SCOPED_TRACE(std::to_string(gap) + (cancel ? " ms, cancelled" : " ms"));
            sim::SimOptions options = Device(false);
            options.frameGapMs = gap;
            FreshRun run(FileBytes(256), 256, 1, false, options);
            if (cancel) {
                run.feedback.onDispatch = [&](int) {
                    if (!run.device.Blocks().empty()) {
                        run.state.Busy = false;
                    }
                };
            }
            const FakeSerial::Micros start = run.serial.Now();
            run.Start();
            ASSERT_EQ(run.feedback.outcomes.size(), 1u);
            EXPECT_EQ(run.feedback.outcomes[0].result,
                      cancel ? RunResult::Cancelled : RunResult::Done);
            EXPECT_GE(run.device.ExitFrames(), 1);
            EXPECT_EQ(run.feedback.outcomes[0].controllerExit, ControllerExit::Left);
            EXPECT_TRUE(run.feedback.outcomes[0].leftProgrammingMode);
            EXPECT_EQ(run.feedback.statuses.back(), "Завершено");
            EXPECT_LT(run.serial.Now() - start, 5'000'000) << "no wait drags on";
        }
    }
}

// While the run waits for a device that sends nothing at all, each new whole
// second of silence is reported once, across attempts and waits.
TEST_F(RunTest, SilenceIsReportedEverySecond) {
    for (const bool bus : {false, true}) {
        SCOPED_TRACE(bus ? "bus" : "auto");
        sim::SimOptions options = Device(bus);
        options.silentAfterBlocks = 2;  // answers two blocks, then nothing
        FreshRun run(FileBytes(1024), 1024, 1, bus, options);
        FakeSerial::Micros silentFrom = -1;
        run.feedback.onDispatch = [&](int) {
            if (run.feedback.blockAddresses.size() == 2 && silentFrom < 0) {
                silentFrom = run.serial.Now();
            }
            if (silentFrom >= 0 && run.serial.Now() - silentFrom > 7'200'000) {
                run.state.Busy = false;
            }
        };
        run.Start();
        // Seconds 1 to 7 before the cancel; in autonomous mode the bounded
        // attempt to leave may count one or two more.
        const auto& silences = run.feedback.silences;
        ASSERT_GE(silences.size(), 7u);
        EXPECT_LE(silences.size(), bus ? 7u : 9u);
        for (std::size_t i = 0; i < silences.size(); ++i) {
            EXPECT_EQ(silences[i], i + 1);
        }
        EXPECT_EQ(run.feedback.outcomes.at(0).result, RunResult::Cancelled);
        EXPECT_EQ(run.feedback.outcomes.at(0).blocksConfirmed, 2u);
        // A controller that no longer answers cannot be told to leave: the
        // outcome says so, and the cancel is not held up for it.
        EXPECT_EQ(run.feedback.outcomes.at(0).controllerExit,
                  bus ? ControllerExit::NotApplicable : ControllerExit::NotConfirmed);
        EXPECT_LE(run.serial.Now() - silentFrom, 7'200'000 + 2'100'000);
    }
}

}  // namespace
}  // namespace gl7
