/*
 * Runs the gl7tool binary's check command as a separate process on WAV files written to a
 * temporary directory, and compares its exit code, standard output and JSON lines with what the
 * checker decides. Each outcome has its own exit code: 0 for an accepted file, 1 for a refusal, 2
 * when the file cannot be opened and 64 for bad usage. Each test gets a fresh TempDir from the
 * fixture, and files are written there under the names the output is expected to show.
 */
#include <gtest/gtest.h>

#include "tests/support/JsonLines.h"
#include "tests/support/RunProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

namespace gl7 {
namespace {

using test::ProcessResult;
using test::RunGl7tool;
using test::RunProcess;
using test::WavBuilder;

class Gl7toolCheckTest : public ::testing::Test {
  protected:
    test::TempDir dir_;
};

TEST_F(Gl7toolCheckTest, AcceptedFileAsTextAndJson) {
    WavBuilder b;
    b.samples = 1000;
    // The name holds Cyrillic letters and a space, so the path must pass through as UTF-8 and come
    // back unchanged as the last component.
    const std::string path = dir_.Write("Сообщение 1.wav", b.Build());

    const ProcessResult text = RunGl7tool({"check", path});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    // 1000 samples after the 44-byte header give 1044 bytes. ChipCount(1044) is 0 whole chips plus
    // 1 for a rest of 1044, which is at least 7. total_length 1044 is the RIFF size plus 8.
    EXPECT_EQ(text.out,
              "name: Сообщение 1.wav\nsize: 1044 байт\nchips: 1 микросх.\ntotal_length: 1044\n");

    const ProcessResult json = RunGl7tool({"check", "--json", path});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(test::JsonLines(json.out), (std::vector<nlohmann::json>{{{"accepted", true},
                                                                       {"path", path},
                                                                       {"name", "Сообщение 1.wav"},
                                                                       {"size_text", "1044 байт"},
                                                                       {"chips_text", "1 микросх."},
                                                                       {"total_length", 1044}}}))
        << json.out;
}

TEST_F(Gl7toolCheckTest, RefusedFileAsTextAndJson) {
    WavBuilder b;
    // 44100 Hz passes the RIFF, format tag and channel tests and is the first field to fail, so
    // the refusal is ErrorSamples.
    b.sampleRate = 44100;
    const std::string path = dir_.Write("fast.wav", b.Build());

    const ProcessResult text = RunGl7tool({"check", path});
    EXPECT_EQ(text.exitCode, 1);
    // The text form prints the caption and then the refusal text with each CR LF as a single line
    // break; the JSON form below keeps the CR LF.
    EXPECT_EQ(text.out,
              "Ошибка открытия файла\n"
              "К сожалению, Вы выбрали неподдерживаемую скорость воспроизведения.\n"
              "Допускается использовать 11,025 кГц или 22,050 кГц.\n");

    // Here --json follows the path, so the option is taken in either position.
    const ProcessResult json = RunGl7tool({"check", path, "--json"});
    EXPECT_EQ(json.exitCode, 1);
    EXPECT_EQ(test::JsonLines(json.out),
              (std::vector<nlohmann::json>{
                  {{"accepted", false},
                   {"refusal", "ErrorSamples"},
                   {"caption", "Ошибка открытия файла"},
                   {"text",
                    "К сожалению, Вы выбрали неподдерживаемую скорость воспроизведения.\r\n"
                    "Допускается использовать 11,025 кГц или 22,050 кГц."}}}))
        << json.out;
}

// A pipe reports size 0 and gives its bytes once: it is read whole and
// checked as the file it carries, never taken as "0 байт".
TEST_F(Gl7toolCheckTest, PipedFileIsCheckedWhole) {
    WavBuilder b;
    b.samples = 1000;
    const std::string path = dir_.Write("m.wav", b.Build());
    // Each script gets GL7TOOL_PATH as $0 and the file's path as $1. The first feeds the bytes
    // through a pipe on standard input; the second uses bash's process substitution.
    const std::pair<const char*, std::string> cases[] = {
        {"/bin/sh", R"(cat "$1" | "$0" check --json /dev/stdin)"},
        {"bash", R"("$0" check --json <(cat "$1"))"},
    };
    for (const auto& [shell, script] : cases) {
        SCOPED_TRACE(script);
        const ProcessResult run = RunProcess({shell, "-c", script, GL7TOOL_PATH, path});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const auto lines = test::JsonLines(run.out);
        ASSERT_EQ(lines.size(), 1u) << run.out;
        // The size text comes from the bytes read whole, 1044, not from the 0 a pipe reports.
        EXPECT_EQ(lines[0]["size_text"], "1044 байт");
        EXPECT_EQ(lines[0]["total_length"], 1044);
    }
    // A pipe that carries no sound file is refused as a short file is.
    const ProcessResult empty =
        RunProcess({"/bin/sh", "-c", R"(printf RIFF | "$0" check /dev/stdin)", GL7TOOL_PATH});
    // The four bytes "RIFF" leave the size field with no byte to read, so the header reader
    // refuses with ErrorFileOpen.
    EXPECT_EQ(empty.exitCode, 1) << empty.out << empty.err;
    // rfind at position 0 checks that the output starts with the caption line followed by the
    // ErrorFileOpen text.
    EXPECT_EQ(empty.out.rfind("Ошибка открытия файла\nОшибка выбора файла", 0), 0u) << empty.out;
}

TEST_F(Gl7toolCheckTest, AccessFailureAndBadUsage) {
    const ProcessResult missing = RunGl7tool({"check", dir_.File("нет.wav")});
    // A missing file is an access failure, not a refusal: exit 2, the file's name in the error on
    // standard error, and nothing on standard output.
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("нет.wav"), std::string::npos) << missing.err;
    EXPECT_EQ(missing.out, "");

    const ProcessResult missingJson = RunGl7tool({"check", "--json", dir_.File("x.wav")});
    EXPECT_EQ(missingJson.exitCode, 2);
    const auto missingLines = test::JsonLines(missingJson.out);
    ASSERT_EQ(missingLines.size(), 1u) << missingJson.out;
    EXPECT_NE(missingLines[0].value("error", "").find("x.wav"), std::string::npos)
        << missingJson.out;

    // No arguments, two paths, an unknown option, an unknown command and an empty command line
    // must each print the usage text and exit with 64.
    const std::vector<std::vector<std::string>> usages = {
        {"check"}, {"check", "a.wav", "b.wav"}, {"check", "--bogus", "a.wav"}, {"frobnicate"}, {}};
    for (const auto& args : usages) {
        const ProcessResult usage = RunGl7tool(args);
        EXPECT_EQ(usage.exitCode, 64);
        EXPECT_NE(usage.err.find("Usage:"), std::string::npos) << usage.err;
    }
}

TEST_F(Gl7toolCheckTest, FileNamedLikeAnOptionAfterDoubleDash) {
    const std::string path = dir_.Write("-odd.wav", WavBuilder{}.Build());
    const auto cwd = std::filesystem::current_path();
    // The working directory moves to the temp dir so the bare name resolves. It is put back right
    // after the run, so later tests start from the old directory.
    std::filesystem::current_path(dir_.Path());
    // After "--" the name that starts with a dash is taken as a path, not as an option.
    const ProcessResult result = RunGl7tool({"check", "--", "-odd.wav"});
    std::filesystem::current_path(cwd);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("name: -odd.wav"), std::string::npos);
}

// Files from real tools: sox writes the plain canonical header; libsndfile
// puts a LIST chunk before the data when the file carries a title.
TEST_F(Gl7toolCheckTest, FilesMadeByRealTools) {
    // A missing tool fails the test rather than skipping it.
    ASSERT_TRUE(test::OnPath("sox")) << "sox is installed by scripts/install-deps.sh";
    ASSERT_TRUE(test::OnPath("sndfile-convert") && test::OnPath("sndfile-metadata-set"))
        << "sndfile-programs is installed by scripts/install-deps.sh";

    struct SoxCase {
        const char* name;
        std::vector<std::string> format;
        int exitCode;
        const char* refusal;
    };
    // 16-bit mono has a BlockAlign of 2. That field is checked before BitsPerSample, so the
    // refusal is ErrorChannels rather than ErrorBits. The 8000 Hz file fails at the rate.
    const SoxCase cases[] = {
        {"u8-11025.wav", {"-r", "11025", "-b", "8", "-e", "unsigned-integer"}, 0, nullptr},
        {"u8-22050.wav", {"-r", "22050", "-b", "8", "-e", "unsigned-integer"}, 0, nullptr},
        {"s16-11025.wav", {"-r", "11025", "-b", "16", "-e", "signed-integer"}, 1, "ErrorChannels"},
        {"u8-8000.wav", {"-r", "8000", "-b", "8", "-e", "unsigned-integer"}, 1, "ErrorSamples"},
    };
    for (const SoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> sox = {"sox", "-n", "-c", "1"};
        sox.insert(sox.end(), c.format.begin(), c.format.end());
        const std::string path = dir_.File(c.name);
        sox.push_back(path);
        // With -n and synth, sox writes half a second of a 440 Hz sine in the format given above.
        sox.insert(sox.end(), {"synth", "0.5", "sine", "440"});
        ASSERT_EQ(RunProcess(sox).exitCode, 0);
        const ProcessResult result = RunGl7tool({"check", "--json", path});
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        if (c.refusal) {
            const auto lines = test::JsonLines(result.out);
            ASSERT_EQ(lines.size(), 1u) << result.out;
            EXPECT_EQ(lines[0].value("refusal", ""), c.refusal) << result.out;
        }
    }

    const std::string titled = dir_.File("titled.wav");
    const std::string withList = dir_.File("with-list.wav");
    // The title written by sndfile-metadata-set makes the converted file carry a LIST chunk before
    // the data.
    ASSERT_EQ(RunProcess({"sndfile-metadata-set", "--str-title", "Речь", dir_.File("u8-11025.wav"),
                          titled})
                  .exitCode,
              0);
    ASSERT_EQ(RunProcess({"sndfile-convert", "-pcmu8", titled, withList}).exitCode, 0);
    const ProcessResult listed = RunGl7tool({"check", "--json", withList});
    // After the fmt chunk the checker takes only a chunk starting with 'd' or 'f', so the LIST
    // chunk's 'L' refuses the file with ErrorFileOpen.
    EXPECT_EQ(listed.exitCode, 1);
    const auto listedLines = test::JsonLines(listed.out);
    // The expected text is taken from the output's own first line, so the match pins the refusal
    // and caption but not the wording.
    EXPECT_TRUE(test::HasLine(listedLines, {{"accepted", false},
                                            {"refusal", "ErrorFileOpen"},
                                            {"caption", "Ошибка открытия файла"},
                                            {"text", listedLines.at(0).value("text", "")}}))
        << listed.out;
}

}  // namespace
}  // namespace gl7
