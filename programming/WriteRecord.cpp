/*
 * Turns a finished write into text: a sentence for the operator (OutcomeText) and a tab-separated
 * line for the history log (HistoryLine), which AppendHistoryLine adds to the log file. Both share
 * ResultText, which words the outcome by its result, and the mode, chip and speed texts built by
 * the helpers here.
 */
#include "programming/WriteRecord.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "core/Errors.h"
#include "core/ProgressEstimate.h"
#include "core/RussianPlural.h"
#include "core/Utf8Path.h"

namespace gl7 {
namespace {

std::string ModeText(const WriteRecord& r) {
    if (!r.busMode) {
        return "ЛБ-5";
    }
    char address[8];
    // The bus address is upper-case hex without zero padding, so 0xE9 gives "RS-485 E9h" and 0x05
    // gives "RS-485 5h".
    std::snprintf(address, sizeof address, "%X", static_cast<unsigned>(r.busAddress));
    return std::string("RS-485 ") + address + "h";
}

std::string ChipText(const WriteRecord& r) {
    return "микросхема " + std::to_string(r.chip);
}

std::string SpeedText(const WriteRecord& r) {
    return std::to_string(r.outcome.baud) + " бод";
}

std::string Replaced(std::string text, const std::string& what, const std::string& with) {
    // The search goes on after the inserted text, so a replacement is never searched again;
    // "a\r\nb" becomes "a b".
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
    return text;
}

// The run's error on one line: the report's CR LF becomes a blank.
std::string ErrorOnOneLine(const WriteRecord& r) {
    // CR LF is replaced first so that it yields one blank, not two; a lone LF left after it
    // becomes a blank too.
    return Replaced(Replaced(r.outcome.error, "\r\n", " "), "\n", " ");
}

// The first letter in capitals; the result texts begin with a small Cyrillic
// or Latin letter.
std::string Capitalized(std::string text) {
    // In UTF-8, а..п are D0 B0..BF and А..П are D0 90..9F, so only the second byte drops by 0x20.
    if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xD0 &&
        static_cast<unsigned char>(text[1]) >= 0xB0 &&
        static_cast<unsigned char>(text[1]) <= 0xBF) {
        text[1] = static_cast<char>(static_cast<unsigned char>(text[1]) - 0x20);  // а..п
    } else if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xD1 &&
               static_cast<unsigned char>(text[1]) >= 0x80 &&
               static_cast<unsigned char>(text[1]) <= 0x8F) {
        // р..я are D1 80..8F while Р..Я are D0 A0..AF, so both bytes change.
        text[0] = static_cast<char>(0xD0);  // р..я
        text[1] = static_cast<char>(static_cast<unsigned char>(text[1]) + 0x20);
    } else if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') {
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    }
    return text;
}

std::string FileNameOf(const std::string& path) {
#ifdef _WIN32
    // On Windows a backslash separates folders as well as a slash.
    const std::size_t slash = path.find_last_of("/\\");
#else
    const std::size_t slash = path.find_last_of('/');
#endif
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Duration(const WriteRecord& r) {
    return DurationText(static_cast<double>(r.elapsedMs) / 1000.0);
}

// ", повторов: 12" when blocks were sent again; the count follows the colon
// as it stands.
std::string ResendsText(const RunOutcome& o) {
    return o.resends > 0 ? ", повторов: " + std::to_string(o.resends) : std::string();
}

std::string OneLine(std::string field) {
    std::replace(field.begin(), field.end(), '\t', ' ');
    std::replace(field.begin(), field.end(), '\r', ' ');
    std::replace(field.begin(), field.end(), '\n', ' ');
    return field;
}

}  // namespace

std::string HistoryTimeText(std::chrono::system_clock::time_point moment) {
    const std::time_t time = std::chrono::system_clock::to_time_t(moment);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &time);
#else
    localtime_r(&time, &local);
#endif
    char text[32];
    // The formatted time takes 19 characters, well within the buffer.
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// A count is told with its noun in the form the number asks for; "из N"
// stands without one, so no other case is needed.
std::string ResultText(const WriteRecord& r) {
    const RunOutcome& o = r.outcome;
    // Confirmed blocks times 128 can pass the file's length in the last block; three blocks of a
    // 300-byte file give 384, shown as 300.
    const std::uint64_t bytesWritten =
        std::min<std::uint64_t>(std::uint64_t{o.blocksConfirmed} * 128, r.totalLength);
    switch (o.result) {
        case RunResult::Done:
            return "записано: " + CountText(r.totalLength, kBytes) + ", " +
                   CountText(o.blocksConfirmed, kBlocks) + " за " + Duration(r) + ResendsText(o);
        case RunResult::Cancelled: {
            std::string text = o.blocksConfirmed == 0
                                   ? std::string("отменено до первого блока")
                                   : "отменено на блоке " + std::to_string(o.blocksConfirmed + 1) +
                                         " из " + std::to_string(o.blocksInFile) +
                                         ", записано: " + CountText(bytesWritten, kBytes) +
                                         ResendsText(o);
            switch (o.controllerExit) {
                case ControllerExit::NotApplicable:
                    break;
                case ControllerExit::Left:
                    text += "; устройство вышло из режима программирования";
                    break;
                case ControllerExit::NeverEntered:
                    text += "; устройство не входило в режим программирования";
                    break;
                case ControllerExit::NotConfirmed:
                    text += "; выход из режима программирования не подтвержден";
                    break;
            }
            return text;
        }
        case RunResult::CutShort:
            return "обрезано у конца Flash, записано: " + CountText(bytesWritten, kBytes) + ", " +
                   CountText(o.blocksConfirmed, kBlocks) + " из " + std::to_string(o.blocksInFile) +
                   " за " + Duration(r) + ResendsText(o) + "; остальное не поместилось";
        case RunResult::Error:
            // Only the block count is given here, since the error may have come before or after
            // any byte reached the flash.
            return "ошибка «" + ErrorOnOneLine(r) +
                   "», записано: " + CountText(o.blocksConfirmed, kBlocks) + " из " +
                   std::to_string(o.blocksInFile) + ResendsText(o);
    }
    // Reached only for a result outside the four cases; the text is then empty.
    return {};
}

std::string OutcomeText(const WriteRecord& r) {
    // The result opens the sentence, so its first letter is put in capitals; only the file's name,
    // not its folder, is shown.
    return Capitalized(ResultText(r)) + ". Файл «" + FileNameOf(r.file) + "», " + r.port + ", " +
           ModeText(r) + ", " + ChipText(r) + ", " + SpeedText(r) + ".";
}

std::string HistoryLine(const WriteRecord& r) {
    const std::vector<std::string> fields = {r.started,   r.file,       r.port,       ModeText(r),
                                             ChipText(r), SpeedText(r), ResultText(r)};
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Every field is made one line first, so a tab, CR or LF inside a field cannot split the
        // record or shift its columns.
        line += (i == 0 ? "" : "\t") + OneLine(fields[i]);
    }
    return line;
}

std::string DefaultHistoryLogPath() {
#ifdef _WIN32
    const char* base = std::getenv("LOCALAPPDATA");
    std::string folder = base != nullptr ? base : "";
#else
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // XDG_DATA_HOME is used only when set and non-empty; otherwise the folder is HOME followed by
    // "/.local/share".
    std::string folder = dataHome != nullptr && *dataHome != '\0'
                             ? std::string(dataHome)
                             : std::string(home != nullptr ? home : "") + "/.local/share";
#endif
    return folder + "/gl7writer/history.log";
}

void AppendHistoryLine(const std::string& path, const std::string& line) {
    const std::filesystem::path file = PathFromUtf8(path);
    std::error_code ignored;
    // A folder that cannot be made is not reported here; the open that follows then fails and
    // reports it.
    std::filesystem::create_directories(file.parent_path(), ignored);
    // Text mode: a line break is CR LF on Windows, as the windows write it.
    std::ofstream out(file, std::ios::app);
    // The message takes errno as it stands when the open or write fails, read through the generic
    // category.
    const auto fail = [&path](const char* what) {
        throw GeneralError(std::string(what) + " \"" + path +
                           "\": " + std::generic_category().message(errno));
    };
    if (!out) {
        fail("Не удалось открыть журнал записей");
    }
    out << line << '\n';
    // Flushing before the check makes a failed write show now, as an error, rather than being lost
    // when the stream closes.
    out.flush();
    if (!out) {
        fail("Не удалось дописать журнал записей");
    }
}

}  // namespace gl7
