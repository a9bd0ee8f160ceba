#include "device/DeviceLink.h"

#include "core/Errors.h"
#include "device/Frames.h"

namespace gl7 {
namespace {

constexpr const char* kReadProgError = "Ошибка чтения Com-порта в ReadProg.";
constexpr const char* kReadNulNulError =
    "Ошибка чтения в ReadNulNul. Не указан Com порт. Указан неисправный Com порт.";
constexpr const char* kSendStartProgError = "Ошибка записи в SendStartProg. Потерян Com порт.";
constexpr const char* kSendExitProgError = "Ошибка записи в SendExitProg. Потерян Com порт.";
constexpr const char* kChangeSpeedError = kSendStartProgError;
constexpr const char* kWriteBlockError = "Ошибка записи в WriteBlock. Потерян Com порт.";

constexpr std::uint32_t kFramePauseMs = 5;

}  // namespace

void DeviceLink::RequirePort(const char* message) const {
    if (state_.PortHandle == kNoPort) {
        throw GeneralError(message);
    }
}

std::size_t DeviceLink::Read(std::uint8_t* buffer, std::size_t count, const char* message) {
    const IoResult result = serial_.Read(state_.PortHandle, buffer, count);
    if (result.failed) {
        throw GeneralError(message);
    }
    return result.count;
}

std::optional<std::uint8_t> DeviceLink::ReadByte(const char* message) {
    std::uint8_t byte = 0;
    if (Read(&byte, 1, message) == 0) {
        return std::nullopt;
    }
    return byte;
}

bool DeviceLink::ReadExpected(std::initializer_list<std::uint8_t> expected, const char* message) {
    for (std::uint8_t value : expected) {
        const auto byte = ReadByte(message);
        if (!byte || *byte != value) {
            return false;
        }
    }
    return true;
}

void DeviceLink::Write(const std::uint8_t* data, std::size_t count, const char* message) {
    // A short count (a time-out) is not looked at; a failed port is.
    if (serial_.Write(state_.PortHandle, data, count).failed) {
        throw GeneralError(message);
    }
}

bool DeviceLink::WaitForAcknowledge() {
    for (;;) {
        if (!state_.Busy) {
            return false;
        }
        observer_.DispatchEvents();
        if (ReadProg()) {
            return true;
        }
    }
}

bool DeviceLink::WaitForByte(std::uint8_t value, const char* message) {
    // No pass count: on a silent line only "Выйти" ends this wait.
    for (;;) {
        if (!state_.Busy) {
            return false;
        }
        observer_.DispatchEvents();
        if (ReadByte(message) == value) {
            return true;
        }
    }
}

void DeviceLink::Show(const std::string& status) {
    observer_.StatusChanged(status);
    observer_.DispatchEvents();
}

bool DeviceLink::ReadProg() {
    RequirePort(kReadProgError);
    for (int pass = 1;; ++pass) {
        const auto byte = ReadByte(kReadProgError);
        if (!byte) {
            return false;
        }
        if (!state_.Busy && pass > state_.RetryLimit) {
            return false;
        }
        observer_.DispatchEvents();
        if (*byte == kSyncByte) {
            break;
        }
    }
    return ReadExpected({0x02, 0x80, 0x00, 0x55}, kReadProgError);
}

bool DeviceLink::ReadNulNul() {
    RequirePort(kReadNulNulError);
    for (int pass = 1;; ++pass) {
        const auto byte = ReadByte(kReadNulNulError);  // silence does not end this wait
        if (!state_.Busy && pass > state_.RetryLimit) {
            return false;
        }
        observer_.DispatchEvents();
        if (byte == kSyncByte) {
            break;
        }
    }
    if (!ReadExpected({0x02, 0x00, 0x00, 0xD5}, kReadNulNulError)) {
        return false;
    }
    Show("Обнаружен контроллер");
    return true;
}

bool DeviceLink::SendStartProg() {
    RequirePort(kSendStartProgError);
    Write(kStartFrame.data(), kStartFrame.size(), kSendStartProgError);
    Show("Включите ЖМ");
    return true;
}

bool DeviceLink::SendExitProg() {
    RequirePort(kSendExitProgError);
    Write(kExitFrame.data(), kExitFrame.size(), kSendExitProgError);
    Show("Выход из программирования...");
    return true;
}

bool DeviceLink::EnterProg() {
    bool controllerIdle = false;
    while (state_.Busy && !controllerIdle) {
        if (ReadProg()) {
            return true;  // already in programming mode
        }
        controllerIdle = ReadNulNul();
    }
    while (state_.Busy) {
        serial_.Sleep(kFramePauseMs);
        SendStartProg();
        if (ReadProg()) {
            return true;
        }
    }
    return false;
}

bool DeviceLink::ExitProg() {
    if (state_.PortHandle == kNoPort) {
        return false;
    }
    Show("Завершено");
    return true;
}

bool DeviceLink::ExitProgLb5() {
    if (state_.PortHandle == kNoPort) {
        return false;
    }
    for (int pass = 1;; ++pass) {
        if (ReadNulNul()) {
            return true;  // out of programming mode already
        }
        if (!state_.Busy && pass > state_.RetryLimit) {
            return false;
        }
        observer_.DispatchEvents();
        if (ReadProg()) {
            break;
        }
    }
    for (;;) {
        serial_.Sleep(kFramePauseMs);
        SendExitProg();
        if (!state_.Busy) {
            return false;
        }
        observer_.DispatchEvents();
        if (ReadNulNul()) {
            break;
        }
    }
    Show("Завершено");
    return true;
}

bool DeviceLink::ChangeSpeed() {
    RequirePort(kChangeSpeedError);
    if (!WaitForAcknowledge()) {
        return false;
    }
    serial_.Sleep(kFramePauseMs);

    const SpeedRequestFrame request = BuildSpeedRequest(state_.RequestedBaud);
    state_.Checksum = request.back();
    Write(request.data(), request.size(), kChangeSpeedError);
    serial_.Purge(state_.PortHandle);

    if (!WaitForByte(kSyncByte, kChangeSpeedError)) {
        return false;
    }
    if (!ReadExpected({0x03, kSpeedCommand}, kChangeSpeedError)) {
        return false;
    }
    // The speed comes in one read of two bytes; the answer's checksum stays
    // in the input. A cut answer is a wrong answer.
    std::uint8_t speed[2] = {0, 0};
    if (Read(speed, 2, kChangeSpeedError) < 2) {
        return false;
    }
    state_.DeviceBaud = (speed[0] + 256 * speed[1]) * 10;
    const std::int64_t requested = state_.RequestedBaud;
    const std::int64_t reported = state_.DeviceBaud;
    return 19 * requested <= 20 * reported && 20 * reported <= 21 * requested;
}

bool DeviceLink::WriteBlock() {
    RequirePort(kWriteBlockError);
    serial_.Purge(state_.PortHandle);
    const BusBlockFrame frame =
        BuildBusBlockFrame(state_.BusAddress, state_.CurrentAddress, state_.BlockData);
    state_.Checksum = frame.back();
    Write(frame.data(), frame.size(), kWriteBlockError);
    serial_.Purge(state_.PortHandle);

    if (!WaitForByte(state_.BusAddress, kWriteBlockError)) {
        return false;
    }
    std::uint8_t rest[9];
    Read(rest, sizeof rest, kWriteBlockError);  // the answer's body is not examined
    return true;
}

bool DeviceLink::WriteBlockLb5() {
    RequirePort(kWriteBlockError);
    serial_.Purge(state_.PortHandle);
    if (!WaitForAcknowledge()) {
        return false;
    }
    serial_.Sleep(kFramePauseMs);

    const LinkBlockFrame frame = BuildLinkBlockFrame(state_.CurrentAddress, state_.BlockData);
    state_.Checksum = frame.back();
    Write(frame.data(), frame.size(), kWriteBlockError);
    serial_.Purge(state_.PortHandle);

    if (!WaitForByte(kSyncByte, kWriteBlockError)) {
        return false;
    }
    std::uint8_t answer[136];
    const std::size_t got = Read(answer, sizeof answer, kWriteBlockError);
    const std::uint8_t expected[7] = {kBlockLength,
                                      kBlockAnswerCommand,
                                      frame[3],
                                      frame[4],
                                      frame[5],
                                      frame[6],
                                      0x80};
    for (std::size_t i = 0; i < sizeof expected; ++i) {
        if (i >= got || answer[i] != expected[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace gl7
