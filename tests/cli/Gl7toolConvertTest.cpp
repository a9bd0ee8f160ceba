// gl7tool convert, say and write --convert: what they print, their exit
// codes, and that a refused or failed conversion leaves no file behind.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "tests/convert/ConvertTestSupport.h"
#include "tests/support/EnvVar.h"
#include "tests/support/JsonLines.h"
#include "tests/support/Process.h"
#include "tests/support/RunProcess.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

namespace gl7 {
namespace {

// Whether process `pid` has a handler of its own for `signal` (its SigCgt
// mask in /proc).
bool CatchesSignal(pid_t pid, int signal) {
    // The status file is read line by line; if it cannot be opened (for example, the process has
    // already exited), no line matches and the function returns false.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // rfind with position 0 only matches "SigCgt:" at the very start of the line.
        if (line.rfind("SigCgt:", 0) == 0) {
            // substr(7) skips the seven characters of "SigCgt:". std::stoull skips the whitespace
            // before the hex digits and parses them in base 16.
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            // Signal n is bit n-1 of the mask. For SIGINT (2), a mask of 0x2 gives (0x2 >> 1) & 1
            // = 1, so the result is true.
            return ((mask >> (signal - 1)) & 1) != 0;
        }
    }
    // A status file without a SigCgt line also counts as no handler.
    return false;
}

using test::ProcessResult;
using test::RunGl7tool;

class Gl7toolConvertTest : public ::testing::Test {
  protected:
    // Lists the file names in the temporary folder, including the fixtures made there, sorted so
    // that two listings compare equal regardless of directory order.
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_.Path())) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // dir_ must stay declared before make_, because members are built in declaration order and
    // make_ takes dir_.Path() as it is constructed.
    test::TempDir dir_;
    test::FixtureMaker make_{dir_.Path().string()};
};

TEST_F(Gl7toolConvertTest, ConvertPrintsWhatItDidAndChecksItsOutput) {
    // The speech fixture is re-encoded as a stereo 44100 Hz MP3, so the conversion has both
    // channels and the rate to change.
    const std::string mp3 = make_.Ffmpeg(make_.Speech(), {"-ac", "2", "-ar", "44100"}, "memo.mp3");
    const std::string out = dir_.File("memo.wav");

    // Limiting to chip 4 forces the lower 11025 Hz rate, since at 22050 Hz the message would not
    // fit there.
    const ProcessResult text = RunGl7tool({"convert", "--chip", "4", mp3, out});
    ASSERT_EQ(text.exitCode, 0) << text.out << text.err;
    EXPECT_NE(text.out.find("input: mp3, mp3, 44100 Hz, 2 channels\n"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("rate: 11025 Hz (chosen to fit)\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("note: Частота 11025 Гц: при 22050 Гц сообщение не помещается с "
                            "микросхемы 4.\n"),
              std::string::npos)
        << text.out;
    // The size of the file actually written is what both the "bytes:" line and the check line must
    // quote.
    const auto size = std::filesystem::file_size(out);
    EXPECT_NE(text.out.find("bytes: " + std::to_string(size) + "\n"), std::string::npos)
        << text.out;
    EXPECT_NE(
        text.out.find("check: accepted: memo.wav, " + std::to_string(size) + " байт, 1 микросх.\n"),
        std::string::npos)
        << text.out;

    // This second run writes over the same OUT without --chip. Here the report must show 22050 Hz
    // spread over 2 chips.
    const ProcessResult json = RunGl7tool({"convert", "--json", mp3, out});
    ASSERT_EQ(json.exitCode, 0) << json.out << json.err;
    const auto lines = test::JsonLines(json.out);
    // The first JSON line is the conversion report; the second is the check of the written file.
    ASSERT_EQ(lines.size(), 2u) << json.out;
    const nlohmann::json& report = lines[0];
    EXPECT_EQ(report["converted"], true);
    EXPECT_EQ(report["input"]["codec"], "mp3");
    EXPECT_EQ(report["input"]["channels"], 2);
    EXPECT_EQ(report["rate"], 22050);
    EXPECT_EQ(report["rate_chosen"], true);
    EXPECT_EQ(report["bytes"], std::filesystem::file_size(out));
    EXPECT_EQ(report["chips"], 2);
    // The recording must come out shorter after conversion than before it.
    EXPECT_GT(report["seconds_before"].get<double>(), report["seconds_after"].get<double>());
    EXPECT_TRUE(report["damage"].is_null());
    EXPECT_EQ(lines[1]["accepted"], true);
    EXPECT_EQ(lines[1]["total_length"], std::filesystem::file_size(out));
}

TEST_F(Gl7toolConvertTest, ExitCodesAndNothingLeftBehind) {
    const std::string speech = make_.Speech();
    // -D turns off dithering, so one second of null input stays exact digital zeros.
    const std::string silence = make_.Sox({"-D", "-n", "-r", "44100", "-c", "2", "-b", "16"},
                                          "silence.wav", {"trim", "0", "1"});
    // A zero-length file with an .mp3 name covers input that cannot be read as sound at all.
    const std::string empty = dir_.Write("empty.mp3", {});
    // Three seconds of pink noise at low volume contain sound but no speech.
    const std::string hiss = make_.Sox({"-n", "-r", "48000", "-c", "2", "-b", "16"}, "hiss.wav",
                                       {"synth", "3", "pinknoise", "vol", "0.3"});
    struct Case {
        const char* name;
        std::vector<std::string> args;  // OUT is added unless `out` is given
        int exitCode;
        const char* says;  // in standard error
        // Empty means a fresh out.wav in the folder is appended. "-" means no OUT is appended at
        // all. Anything else is used as OUT as it stands.
        std::string out = "";
    };
    // The table expects exit 2 when input or output cannot be read or written, 1 when the
    // conversion refuses the sound, and 64 for bad or missing arguments.
    const Case cases[] = {
        {"unreadable input", {"convert", empty}, 2, "не читается как запись звука"},
        {"digital silence", {"convert", silence}, 1, "цифровая тишина"},
        // The converter's refusal, and this command's own way out.
        {"no speech",
         {"convert", hiss},
         1,
         "gl7tool: В записи не найдено речи: в ней только ровный шум или тон. Чтобы записать её "
         "как есть, используйте --keep-silence.\n"},
        {"too long for chip 4 at 22050",
         {"convert", "--chip", "4", "--rate", "22050", speech},
         1,
         "с микросхемы 4 помещается не более 2,97 с. Попробуйте --rate 11025, --chip 3 или "
         "--trim-end."},
        {"unwritable OUT",
         {"convert", speech},
         2,
         "Не удалось записать файл",
         dir_.File("missing/out.wav")},
        {"a rate the device does not play", {"convert", "--rate", "44100", speech}, 64, "--rate"},
        {"chip 5", {"convert", "--chip", "5", speech}, 64, "--chip"},
        {"no OUT", {"convert", speech}, 64, "OUT", "-"},
        {"say nothing", {"say", ""}, 64, "Нет текста"},
        {"a voice espeak-ng lacks", {"say", "--voice", "xx-none", "Проверка"}, 64, "нет голоса"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The listing is taken before each run, so a file or folder created by that case alone
        // would make the comparison fail.
        const std::vector<std::string> before = Listing();
        std::vector<std::string> args = c.args;
        if (c.out != "-") {
            args.push_back(c.out.empty() ? dir_.File("out.wav") : c.out);
        }
        const ProcessResult run = RunGl7tool(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // This also shows that the missing/ folder was not created for the unwritable OUT.
        EXPECT_EQ(Listing(), before);
    }

    // The refusal in JSON carries its numbers; --trim-end then fits exactly.
    const ProcessResult refused = RunGl7tool(
        {"convert", "--json", "--chip", "4", "--rate", "22050", speech, dir_.File("out.wav")});
    EXPECT_EQ(refused.exitCode, 1);
    const auto lines = test::JsonLines(refused.out);
    // Only one line is expected: a refusal writes nothing, so no check line follows.
    ASSERT_EQ(lines.size(), 1u) << refused.out;
    EXPECT_EQ(lines[0]["failure"], "too_long");
    EXPECT_EQ(lines[0]["chip"], 4);
    EXPECT_EQ(lines[0]["rate"], 22050);
    // 65492 / 22050 is about 2.9702 s, which is the "2,97 с" quoted in the text refusal above.
    EXPECT_NEAR(lines[0]["max_seconds"].get<double>(), 65492.0 / 22050, 1e-9);
    // The speech fixture runs past 3 s, so it is longer than that limit.
    EXPECT_GT(lines[0]["seconds"].get<double>(), 3.0);
    // The hint is the way out: the noise is kept whole, and in JSON the
    // error says the same.
    const ProcessResult noSpeech = RunGl7tool({"convert", "--json", hiss, dir_.File("out.wav")});
    EXPECT_EQ(noSpeech.exitCode, 1);
    const auto noSpeechLines = test::JsonLines(noSpeech.out);
    ASSERT_EQ(noSpeechLines.size(), 1u) << noSpeech.out;
    EXPECT_EQ(noSpeechLines[0]["failure"], "silent");
    EXPECT_NE(noSpeechLines[0]["error"].get<std::string>().find("используйте --keep-silence."),
              std::string::npos)
        << noSpeech.out;
    // With --keep-silence the noise is accepted and written whole.
    const ProcessResult kept =
        RunGl7tool({"convert", "--json", "--keep-silence", hiss, dir_.File("out.wav")});
    ASSERT_EQ(kept.exitCode, 0) << kept.out << kept.err;
    const auto keptLines = test::JsonLines(kept.out);
    ASSERT_EQ(keptLines.size(), 2u) << kept.out;
    // The written length should match the 3 s of noise that was synthesised.
    EXPECT_NEAR(keptLines[0]["seconds_written"].get<double>(), 3.0, 0.01);
    EXPECT_EQ(keptLines[1]["accepted"], true);
    // Removing the file ensures the size checked below can only come from the --trim-end run.
    std::filesystem::remove(dir_.File("out.wav"));

    const ProcessResult cut = RunGl7tool(
        {"convert", "--chip", "4", "--rate", "22050", "--trim-end", speech, dir_.File("out.wav")});
    EXPECT_EQ(cut.exitCode, 0) << cut.err;
    // Trimming fills chip 4 exactly: 65536 bytes, which is 44 more than the 65492 that max_seconds
    // was derived from.
    EXPECT_EQ(std::filesystem::file_size(dir_.File("out.wav")), 65536u);
}

// OUT that is the recording itself, by any name, would replace it with the
// 8-bit message (and lose it if the write then failed): refused as bad usage
// before anything is read, and the recording stays as it was.
TEST_F(Gl7toolConvertTest, OutThatIsTheRecordingItselfIsRefused) {
    // The recording is copied so that the test can compare its bytes afterwards.
    const std::string rec = dir_.File("rec.wav");
    std::filesystem::copy_file(make_.Speech(), rec);
    std::filesystem::create_symlink(rec, dir_.File("link.wav"));
    std::filesystem::create_hard_link(rec, dir_.File("hard.wav"));
    // The sub folder lets "sub/../rec.wav" reach the recording by a path spelled differently.
    std::filesystem::create_directory(dir_.File("sub"));
    const auto bytesOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>((std::istreambuf_iterator<char>(in)), {});
    };
    // Bytes are compared, not sizes, so any rewrite of the recording is caught.
    const std::vector<char> original = bytesOf(rec);
    const std::vector<std::string> outs = {rec, dir_.File("link.wav"), dir_.File("hard.wav"),
                                           dir_.File("sub/../rec.wav")};
    for (const std::string& out : outs) {
        // Both convert and write --convert --keep-converted must refuse every one of the four
        // names.
        for (const bool write : {false, true}) {
            SCOPED_TRACE(out + (write ? " (write --convert)" : " (convert)"));
            const ProcessResult run = write ? RunGl7tool({"write", "--port", "COM9", "--convert",
                                                          "--keep-converted", out, rec})
                                            : RunGl7tool({"convert", rec, out});
            // 64 is the usage-error code. Because the refusal comes before anything is read, the
            // port named in the write case is never reached.
            EXPECT_EQ(run.exitCode, 64) << run.out << run.err;
            EXPECT_NE(run.err.find("она была бы заменена"), std::string::npos) << run.err;
            // Nothing at all may reach standard output.
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(bytesOf(rec), original);
            // A replaced link would come back as a regular file, so the link must still be a
            // symlink.
            EXPECT_TRUE(std::filesystem::is_symlink(dir_.File("link.wav")));
        }
    }
    // Another file beside it is fine.
    const ProcessResult other = RunGl7tool({"convert", rec, dir_.File("other.wav")});
    EXPECT_EQ(other.exitCode, 0) << other.err;
}

TEST_F(Gl7toolConvertTest, SaySpeaksIntoAMessage) {
    const ProcessResult run =
        RunGl7tool({"say", "--json", "Проверка связи.", dir_.File("say.wav")});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const auto lines = test::JsonLines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    // The report names espeak-ng as the input's container.
    EXPECT_EQ(lines[0]["input"]["container"], "espeak-ng");
    EXPECT_EQ(lines[1]["accepted"], true);
}

TEST_F(Gl7toolConvertTest, WriteConvertsFirst) {
    // A stereo MP3 written to chip 2 of the simulated device.
    test::ScopedEnv portDir("GL7_PORT_DIR", dir_.Path().string());
    // TMPDIR points at a folder of the test's own, so any temporary conversion left behind shows
    // as a non-empty folder.
    const std::string temp = (dir_.Path() / "tmp").string();
    std::filesystem::create_directory(temp);
    test::ScopedEnv tmpdir("TMPDIR", temp);
    // The sentence's first second and a half; the blocks go at 500000 baud.
    const std::string mp3 =
        make_.Ffmpeg(make_.Speech(), {"-t", "1.5", "-ac", "2", "-ar", "48000"}, "memo.mp3");
    // These options make the simulator start in programming mode.
    const std::vector<std::string> fast = {"--start", "programming"};

    // Without --convert the MP3 is refused as today.
    {
        test::SimProcess sim(dir_.Path().string(), "COM1", {});
        // This run gives no --convert, and the MP3 is refused with exit 1.
        const ProcessResult refused = RunGl7tool({"write", "--port", "COM1", "--chip", "2", mp3});
        EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
    }
    // With it, the converted file goes into the flash byte for byte, and is
    // kept where asked.
    {
        test::SimProcess sim(dir_.Path().string(), "COM1", fast);
        const std::string kept = dir_.File("kept.wav");
        const ProcessResult run =
            RunGl7tool({"write", "--port", "COM1", "--chip", "2", "--speed", "500000", "--convert",
                        "--keep-converted", kept, mp3});
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("input: mp3, mp3, 48000 Hz, 2 channels\n"), std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("Запись Flash завершена\n"), std::string::npos) << run.out;
        // The simulator is stopped before its flash image is read.
        sim.Stop();
        std::ifstream in(kept, std::ios::binary);
        const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), {});
        ASSERT_GT(file.size(), 44u);
        const auto image = sim.Image();
        // The whole simulated flash is 262144 bytes. Chip 2's data is expected to begin at offset
        // 0x10000 (65536).
        ASSERT_EQ(image.size(), 262144u);
        EXPECT_TRUE(std::equal(file.begin(), file.end(), image.begin() + 0x10000));
        // A byte 200 past the end of the file must still read 0xFF.
        EXPECT_EQ(image[0x10000 + file.size() + 200], 0xFF);
    }
    // Without --keep-converted nothing stays in the temporary folder.
    {
        test::SimProcess sim(dir_.Path().string(), "COM1", fast);
        const ProcessResult run = RunGl7tool(
            {"write", "--json", "--port", "COM1", "--speed", "500000", "--convert", mp3});
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        const auto lines = test::JsonLines(run.out);
        ASSERT_FALSE(lines.empty());
        // The first JSON line is the conversion report, and the last is the write result.
        EXPECT_EQ(lines.front()["converted"], true);
        EXPECT_EQ(lines.back(), (nlohmann::json{{"result", "done"}, {"device_left", true}}));
        // Without --keep-converted, the temporary converted file must be gone once the write ends.
        EXPECT_TRUE(std::filesystem::is_empty(temp));
    }
    // A conversion that is refused stops before the port is opened.
    const std::string silence = make_.Sox({"-D", "-n", "-r", "44100", "-c", "1", "-b", "16"},
                                          "silence.wav", {"trim", "0", "1"});
    // No simulator runs here, so exit 1 with the silence message shows the port was never opened.
    const ProcessResult silent = RunGl7tool({"write", "--port", "COM1", "--convert", silence});
    EXPECT_EQ(silent.exitCode, 1);
    EXPECT_NE(silent.err.find("цифровая тишина"), std::string::npos) << silent.err;
    // The convert command's hint must not appear, because write has no such option.
    EXPECT_EQ(silent.err.find("--keep-silence"), std::string::npos) << silent.err;
    EXPECT_TRUE(std::filesystem::is_empty(temp));
    // write has no --keep-silence: the way out goes through convert.
    const std::string hiss = make_.Sox({"-n", "-r", "44100", "-c", "1", "-b", "16"}, "hiss.wav",
                                       {"synth", "2", "pinknoise", "vol", "0.3"});
    const ProcessResult noise = RunGl7tool({"write", "--port", "COM1", "--convert", hiss});
    EXPECT_EQ(noise.exitCode, 1);
    EXPECT_NE(noise.err.find("В записи не найдено речи: в ней только ровный шум или тон. Чтобы "
                             "записать её как есть, подготовьте файл командой gl7tool convert "
                             "--keep-silence и запишите его.\n"),
              std::string::npos)
        << noise.err;
    EXPECT_TRUE(std::filesystem::is_empty(temp));
    // --keep-converted means nothing without --convert.
    EXPECT_EQ(RunGl7tool({"write", "--port", "COM1", "--keep-converted", dir_.File("x.wav"), mp3})
                  .exitCode,
              64);
}

// Ctrl-C, SIGTERM or SIGHUP while converting: exit 3 as soon as the converter sees
// it, and neither OUT nor a temporary file or folder is left behind.
TEST_F(Gl7toolConvertTest, CancelledBySignalLeavesNothingBehind) {
    const std::string temp = (dir_.Path() / "tmp").string();
    std::filesystem::create_directory(temp);
    test::ScopedEnv tmpdir("TMPDIR", temp);
    // Ten minutes of sound: far longer to convert than the signal takes.
    const std::string flac = make_.FfmpegGenerated(
        {"-f", "lavfi", "-i", "sine=f=300:r=48000:d=600", "-ac", "2", "-c:a", "flac"}, "long.flac");
    // Sixty copies of the sentence give say enough text to still be busy when the signal arrives.
    std::string text;
    for (int i = 0; i < 60; ++i) {
        text += std::string(test::kSentence) + " ";
    }
    const std::string out = dir_.File("out.wav");
    // The listing is taken once, since every case must leave the folder exactly as it started.
    const std::vector<std::string> before = Listing();

    const struct {
        int signal;
        std::vector<std::string> args;
    } cases[] = {
        {SIGINT, {"convert", flac, out}},
        {SIGTERM, {"convert", "--json", "--trim-end", flac, out}},
        {SIGINT, {"say", "--trim-end", text, out}},
        {SIGTERM, {"write", "--port", "COM9", "--convert", flac}},
        {SIGINT, {"write", "--port", "COM9", "--convert", "--keep-converted", out, flac}},
        // The terminal closed: the same clean-up.
        {SIGHUP, {"write", "--port", "COM9", "--convert", flac}},
    };
    // This fails the test instead of letting it hang forever.
    test::FailTestOnHang();
    for (const auto& c : cases) {
        std::vector<std::string> argv = c.args;
        // Process takes a full argv, so the tool's path goes first.
        argv.insert(argv.begin(), GL7TOOL_PATH);
        // The label is the subcommand, its first argument and the signal number, so a failure says
        // which case it was.
        const std::string command =
            argv[1] + " " + argv[2] + " ... (signal " + std::to_string(c.signal) + ")";
        test::Process tool(argv, std::chrono::seconds(60));
        // The signal goes once the tool handles it, as it does from its start.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!CatchesSignal(tool.Pid(), c.signal) && tool.Running() &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The signal is sent even if the deadline passed, so a tool that never installed its
        // handler fails on the exit code.
        tool.Signal(c.signal);
        // An empty result means the tool was still running after 60 s.
        const std::optional<int> code = tool.WaitFor(std::chrono::seconds(60));
        ASSERT_TRUE(code.has_value()) << command;
        EXPECT_EQ(*code, 3) << command << "\n" << tool.Out() << tool.Err();
        EXPECT_EQ(Listing(), before) << command;
        EXPECT_TRUE(std::filesystem::is_empty(temp)) << command;
    }
}

}  // namespace
}  // namespace gl7
