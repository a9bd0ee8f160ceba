// The simulated device answers as the frame tables say, so that a wrong host
// cannot pass against a wrong simulator.
#include "sim/SimDevice.h"
#include "sim/SimOptions.h"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/RunProcess.h"
#include "tests/support/TempDir.h"

namespace gl7::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes WithSum(Bytes frame) {
    std::uint8_t sum = 0;
    for (auto b : frame) {
        sum = static_cast<std::uint8_t>(sum + b);
    }
    frame.push_back(sum);
    return frame;
}

class SimDeviceTest : public ::testing::Test {
  protected:
    // Pacing is always turned off, whatever the case asks for, so frames come only as Next moves
    // now_.
    void Make(SimOptions options) {
        options_ = options;
        options_.pace = false;
        device_ = std::make_unique<SimDevice>(options_, image_, log_);
    }
    // The speed passed is always 10417, whatever device_->Baud() is at that moment.
    void Send(const Bytes& frame) { device_->Receive(frame.data(), frame.size(), now_, 10417); }
    // The next frame the device sends, letting time pass until one is due.
    Outgoing Next() {
        // Up to 1000 steps of 0.001. FrameSent is reported for the frame at the same now_, before
        // it is returned.
        for (int i = 0; i < 1000; ++i) {
            if (auto frame = device_->NextFrame(now_)) {
                device_->FrameSent(*frame, now_);
                return *frame;
            }
            now_ += 0.001;
        }
        ADD_FAILURE() << "the device sent nothing";
        return {};
    }
    // Skips frames flagged as stream, up to 20, and returns the first frame that is not.
    Outgoing NextAnswer() {
        for (int i = 0; i < 20; ++i) {
            Outgoing frame = Next();
            if (!frame.stream) {
                return frame;
            }
        }
        ADD_FAILURE() << "no answer";
        return {};
    }

    SimOptions options_;
    FlashImage image_{""};
    SimLog log_{""};
    std::unique_ptr<SimDevice> device_;
    // The clock that Send, Next and Tick pass to the device; only Next and the tick loop advance
    // it.
    double now_ = 0;
};

TEST_F(SimDeviceTest, ControllerStreamsAndSwitchesModes) {
    Make({});
    // With no input yet, the device sends on its own. Its last byte 0xD5 is the sum 0xD3 + 0x02.
    EXPECT_EQ(Next().bytes, (Bytes{0xD3, 0x02, 0x00, 0x00, 0xD5}));
    Send({0xD3, 0x02, 0x80, 0x00, 0x55});
    // The mode frame comes back unchanged. Its checksum 0x55 is the one worked at WithSum.
    EXPECT_EQ(Next().bytes, (Bytes{0xD3, 0x02, 0x80, 0x00, 0x55}));
    Send({0xD3, 0x02, 0x8F, 0x00, 0x64});
    // 0xD3 + 0x02 + 0x8F = 0x164, so 0x64 is a valid sum, and the device returns to the first
    // frame it sent.
    EXPECT_EQ(Next().bytes, (Bytes{0xD3, 0x02, 0x00, 0x00, 0xD5}));
    // A frame with a wrong checksum changes nothing.
    Send({0xD3, 0x02, 0x80, 0x00, 0x56});
    EXPECT_EQ(Next().bytes, (Bytes{0xD3, 0x02, 0x00, 0x00, 0xD5}));
}

TEST_F(SimDeviceTest, SpeedAnswers) {
    const std::pair<SimOptions, Bytes> cases[] = {
        {SimOptions{}, {0xD3, 0x03, 0x9C, 0xA0, 0x05, 0x17}},
        {[] {
             SimOptions o;
             o.speedAnswer = SpeedAnswer::Refuse;
             return o;
         }(),
         WithSum({0xD3, 0x03, 0x9C, 0x12, 0x04})},
        {[] {
             SimOptions o;
             o.speedAnswer = SpeedAnswer::Value;
             o.speedValue = 1824;
             return o;
         }(),
         WithSum({0xD3, 0x03, 0x9C, 0x20, 0x07})},
    };
    for (const auto& [options, answer] : cases) {
        SimOptions o = options;
        // Every case starts in programming mode, so the speed request is answered at once.
        o.start = StartState::Programming;
        Make(o);
        Send({0xD3, 0x03, 0x9C, 0xA0, 0x05, 0x17});  // 14400
        const Outgoing sent = NextAnswer();
        EXPECT_EQ(sent.bytes, answer);
        // The speed is bytes 3 and 4, low byte first, times 10. For example, 0xA0 | 0x05 << 8 =
        // 1440 gives 14400; refused gives 0x0412 = 1042, so 10420; the set value gives 0x0720 =
        // 1824, so 18240. The device's speed must match its answer in each case.
        EXPECT_EQ(device_->Baud(), (answer[3] | (answer[4] << 8)) * 10u);
    }
}

TEST_F(SimDeviceTest, StartSpeedIsWhereTheControllerStartsAndReturns) {
    SimOptions o;
    o.start = StartState::Programming;
    o.startBaud = 38400;
    o.speedAnswer = SpeedAnswer::Refuse;
    Make(o);
    EXPECT_EQ(device_->Baud(), 38400u);
    Send({0xD3, 0x03, 0x9C, 0xA0, 0x05, 0x17});  // 14400, refused: the answer is the start speed
    // 0x00 | 0x0F << 8 = 3840, times 10 gives 38400, the start speed.
    EXPECT_EQ(NextAnswer().bytes, WithSum({0xD3, 0x03, 0x9C, 0x00, 0x0F}));

    o.speedAnswer = SpeedAnswer::Accept;
    Make(o);
    Send({0xD3, 0x03, 0x9C, 0xA0, 0x05, 0x17});
    NextAnswer();
    EXPECT_EQ(device_->Baud(), 14400u);
    Send({0xD3, 0x02, 0x8F, 0x00, 0x64});  // out of programming mode
    // Ticks up to 500 steps of 0.001, leaving the switch back a delay rather than requiring it at
    // once.
    for (int i = 0; i < 500 && device_->Baud() != 38400u; ++i) {
        now_ += 0.001;
        device_->Tick(now_);
    }
    EXPECT_EQ(device_->Baud(), 38400u);
}

TEST_F(SimDeviceTest, BlockWritesAndEchoes) {
    SimOptions o;
    o.start = StartState::Programming;
    Make(o);
    Bytes frame = {0xD3, 0x86, 0x92, 0x80, 0xFF, 0x03, 0x00, 0x80};
    frame.insert(frame.end(), 128, 0xFF);
    frame.push_back(0x6D);  // the worked frame's checksum
    Send(frame);
    const Outgoing echo = NextAnswer();
    // 8 header bytes, 128 data bytes and a sum make 137.
    ASSERT_EQ(echo.bytes.size(), 137u);
    // The echo repeats the header, except byte 2, which goes from 0x92 to 0x93.
    EXPECT_EQ(Bytes(echo.bytes.begin(), echo.bytes.begin() + 8),
              (Bytes{0xD3, 0x86, 0x93, 0x80, 0xFF, 0x03, 0x00, 0x80}));
    // Bytes 3 to 5 are the address, low byte first: 0x80, 0xFF, 0x03 give 0x3FF80.
    EXPECT_EQ(image_.Bytes()[0x3FF80], 0xFF);

    // A block reaching past the flash is not wrapped.
    Bytes beyond = {0xD3, 0x86, 0x92, 0xC0, 0xFF, 0x03, 0x00, 0x80};
    for (int i = 0; i < 128; ++i) {
        beyond.push_back(static_cast<std::uint8_t>(i));
    }
    // This data runs 0 to 127, unlike the first block's all 0xFF, so each landing place is
    // visible.
    beyond = WithSum(beyond);
    Send(beyond);
    NextAnswer();
    EXPECT_EQ(image_.Bytes()[0x3FFC0], 0);
    EXPECT_EQ(image_.Bytes()[0x3FFFF], 63);
    // Data byte i goes to 0x3FFC0 + i, so byte 63 lands at 0x3FFFF. Wrapping would have put byte
    // 64, value 64, at 0. Index 0 still holds 0xFF instead.
    EXPECT_EQ(image_.Bytes()[0], 0xFF);
}

TEST_F(SimDeviceTest, BusFramesForItsAddressOnly) {
    SimOptions o;
    o.mode = SimMode::Rs485;
    o.busAddress = 0xE8;
    Make(o);
    Bytes frame = {0xE8, 0x87, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00, 0x01};
    frame.insert(frame.end(), 128, 0x00);
    frame.push_back(0x6F);  // the worked frame's checksum
    Bytes other = frame;
    // The address goes up by one and so does the sum, from 0x6F to 0x70, so only the address is
    // wrong.
    other[0] = 0xE9;
    other.back() = 0x70;
    Send(other);
    // Asks one time unit ahead, so a reply that was merely due later would still show up.
    EXPECT_FALSE(device_->NextFrame(now_ + 1).has_value())
        << "another device's frame is not answered";
    Send(frame);
    const Outgoing answer = NextAnswer();
    ASSERT_EQ(answer.bytes.size(), 10u);
    EXPECT_EQ(answer.bytes[0], 0xE8);
    EXPECT_EQ(image_.Bytes()[0x10000], 0x00);
    EXPECT_EQ(image_.Bytes()[0x0FFFF], 0xFF);
}

// The answers a late host would have purged: the device acts as if it had
// sent them (it switches speed, it wrote the block), but they never reach
// the line.
TEST_F(SimDeviceTest, LostAnswersTakeEffectButNeverArrive) {
    SimOptions o;
    o.start = StartState::Programming;
    o.loseSpeedAnswer = true;
    // With loseBlockAnswer at 1, the first block's answer is the one marked lost.
    o.loseBlockAnswer = 1;
    Make(o);
    Send({0xD3, 0x03, 0x9C, 0xA0, 0x05, 0x17});  // 14400
    const Outgoing speed = NextAnswer();
    // Lost is only a flag on the frame: the speed switch takes effect all the same.
    EXPECT_TRUE(speed.lost);
    EXPECT_EQ(device_->Baud(), 14400u);

    Bytes block = {0xD3, 0x86, 0x92, 0x00, 0x01, 0x00, 0x00, 0x80};
    block.insert(block.end(), 128, 0x42);
    Send(WithSum(block));
    const Outgoing echo = NextAnswer();
    EXPECT_TRUE(echo.lost);
    // The block's address bytes 0x00, 0x01, 0x00 give 0x100, where its data was written.
    EXPECT_EQ(image_.Bytes()[0x100], 0x42);
}

TEST_F(SimDeviceTest, EchoWithOtherDataWhenTheFlashGotOtherData) {
    SimOptions o;
    o.start = StartState::Programming;
    o.echoDiffersBlock = 1;
    Make(o);
    Bytes block = {0xD3, 0x86, 0x92, 0x00, 0x01, 0x00, 0x00, 0x80};
    block.insert(block.end(), 128, 0x42);
    Send(WithSum(block));
    const Outgoing echo = NextAnswer();
    ASSERT_EQ(echo.bytes.size(), 137u);
    // The echo keeps the request's address and length; only the data may differ.
    EXPECT_EQ(Bytes(echo.bytes.begin() + 3, echo.bytes.begin() + 8),
              (Bytes{0x00, 0x01, 0x00, 0x00, 0x80}));
    // Byte 8 is the first data byte. The echo reports what the flash got, and at 0x101 the block's
    // 0x42 came through.
    EXPECT_EQ(echo.bytes[8], image_.Bytes()[0x100]);
    EXPECT_NE(image_.Bytes()[0x100], 0x42);
    EXPECT_EQ(image_.Bytes()[0x101], 0x42);
}

// While the two ends' speeds differ, the log gathers the garbage into one
// entry with its counts and time span instead of a line per frame.
TEST(SimLogTest, GarbledFramesAreOneEntry) {
    test::TempDir dir;
    const std::string path = dir.File("log.jsonl");
    {
        SimLog log(path);
        for (int i = 0; i < 1000; ++i) {
            // 1000 transmit frames of 5 bytes, 0.0001 apart, from time 1.0.
            log.Garbled(1.0 + i * 0.0001, "tx", 5);
        }
        log.Garbled(1.2, "rx", 6);
        // Closes the gathered entry at 1.3. Its to_ms of 1200 below is the last garbled frame, not
        // this call.
        log.EndGarbled(1.3);
        log.EndGarbled(1.4);  // nothing gathered since: no entry
    }
    std::ifstream in(path);
    std::vector<nlohmann::json> entries;
    for (std::string line; std::getline(in, line);) {
        entries.push_back(nlohmann::json::parse(line));
    }
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["event"], "garbled");
    EXPECT_EQ(entries[0]["details"]["tx_frames"], 1000);
    EXPECT_EQ(entries[0]["details"]["rx_bytes"], 6);
    // Times are written in milliseconds: 1.0 gives 1000.0.
    EXPECT_EQ(entries[0]["details"]["from_ms"], 1000.0);
    EXPECT_EQ(entries[0]["details"]["to_ms"], 1200.0);
}

TEST(SimOptionsTest, WordsBecomeTheModelsSettings) {
    // The speed and lose-answer options take either a number or a word; this call gives numbers
    // and the defaults call gives words.
    const auto line = ParseSimOptions(
        {"--link",  "d/COM3",         "--mode",  "rs485",  "--bus",     "e9",
         "--start", "silent",         "--speed", "3840",   "--no-pace", "--frame-gap",
         "2.5",     "--lose-answer",  "7",       "--seed", "9",         "--start-speed",
         "38400",   "--silent-after", "0"});
    ASSERT_EQ(line.outcome, SimCommandLine::Run) << line.text;
    const SimOptions& o = line.options;
    EXPECT_EQ(o.link, "d/COM3");
    EXPECT_EQ(o.mode, SimMode::Rs485);
    EXPECT_EQ(o.busAddress, 0xE9);
    EXPECT_EQ(o.start, StartState::Silent);
    // A number after --speed means the device answers with that value.
    EXPECT_EQ(o.speedAnswer, SpeedAnswer::Value);
    EXPECT_EQ(o.speedValue, 3840);
    EXPECT_FALSE(o.pace);
    EXPECT_DOUBLE_EQ(o.frameGapMs, 2.5);
    EXPECT_FALSE(o.loseSpeedAnswer);
    // A number after --lose-answer sets the block to lose and leaves the speed answer kept.
    EXPECT_EQ(o.loseBlockAnswer, 7);
    EXPECT_EQ(o.seed, 9u);
    EXPECT_EQ(o.startBaud, 38400u);
    EXPECT_EQ(o.silentAfterBlocks, 0);

    const auto defaults =
        ParseSimOptions({"--link", "x", "--speed", "refuse", "--lose-answer", "speed"});
    ASSERT_EQ(defaults.outcome, SimCommandLine::Run) << defaults.text;
    EXPECT_EQ(defaults.options.mode, SimMode::Auto);
    EXPECT_EQ(defaults.options.busAddress, 0xE8);
    EXPECT_EQ(defaults.options.start, StartState::Idle);
    EXPECT_EQ(defaults.options.speedAnswer, SpeedAnswer::Refuse);
    // The word "speed" after --lose-answer loses the speed answer instead.
    EXPECT_TRUE(defaults.options.loseSpeedAnswer);
    EXPECT_EQ(defaults.options.startBaud, 10417u);
    EXPECT_EQ(defaults.options.silentAfterBlocks, -1);
}

TEST(SimOptionsTest, HelpAndBadUsage) {
    // Runs the built simulator; its help must name each of these options.
    const auto help = test::RunProcess({GL7SIM_PATH, "--help"});
    EXPECT_EQ(help.exitCode, 0) << help.err;
    for (const char* option : {"--link", "--lose-answer", "--answer-at-once", "--start-speed"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{},
                                               {"--link"},
                                               {"--link", "x", "--mode", "usb"},
                                               {"--link", "x", "--speed", "0"},
                                               {"--link", "x", "--speed", "65536"},
                                               {"--link", "x", "--bogus"},
                                               {"--link", "x", "--noise", "-1"},
                                               {"--link", "x", "--frame-gap", "soon"},
                                               {"--link", "x", "--start-speed", "10417"},
                                               {"--link", "x", "--lose-answer", "0"},
                                               {"--link", "x", "--lose-answer", "exit"}}) {
        std::vector<std::string> argv = {GL7SIM_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto run = test::RunProcess(argv);
        // Each bad usage exits with 64 and prints "Usage:" on stderr, and the parser alone returns
        // BadUsage for the same words.
        EXPECT_EQ(run.exitCode, 64) << run.err;
        EXPECT_NE(run.err.find("Usage:"), std::string::npos) << run.err;
        EXPECT_EQ(ParseSimOptions(args).outcome, SimCommandLine::BadUsage);
    }
}

}  // namespace
}  // namespace gl7::sim
