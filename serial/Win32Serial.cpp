#include "serial/Win32Serial.h"

// windows.h first: the headers after it build on its definitions.
#include <windows.h>

#include <timeapi.h>

#include <algorithm>

#include "core/WideText.h"
#include "serial/PortNames.h"

namespace gl7 {
namespace {

HANDLE Handle(PortHandleType port) {
    return reinterpret_cast<HANDLE>(port);
}

IoResult Failed(DWORD error, std::size_t count = 0) {
    IoResult result;
    result.count = count;
    result.failed = true;
    result.errorNumber = static_cast<int>(error);
    return result;
}

COMMTIMEOUTS Win32Timeouts(const CommTimeouts& timeouts) {
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = timeouts.ReadIntervalTimeout;
    t.ReadTotalTimeoutMultiplier = timeouts.ReadTotalTimeoutMultiplier;
    t.ReadTotalTimeoutConstant = timeouts.ReadTotalTimeoutConstant;
    t.WriteTotalTimeoutMultiplier = timeouts.WriteTotalTimeoutMultiplier;
    t.WriteTotalTimeoutConstant = timeouts.WriteTotalTimeoutConstant;
    return t;
}

// What a failed CreateFile on a port means to the operator.
PortOpenFailure CauseOfOpenError(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_UNIT:
        case ERROR_DEV_NOT_EXIST:
            return PortOpenFailure::NoSuchPort;
        // A port is denied to everyone but the program that has it open:
        // for a port, "access denied" means "busy".
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
            return PortOpenFailure::HeldByAnother;
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_FUNCTION:
            return PortOpenFailure::NotASerialPort;
        default:
            return PortOpenFailure::Other;
    }
}

BYTE ParityCode(Parity parity) {
    switch (parity) {
        case Parity::Odd:
            return ODDPARITY;
        case Parity::Even:
            return EVENPARITY;
        case Parity::Mark:
            return MARKPARITY;
        case Parity::Space:
            return SPACEPARITY;
        case Parity::None:
            break;
    }
    return NOPARITY;
}

Parity ParityOf(BYTE code) {
    switch (code) {
        case ODDPARITY:
            return Parity::Odd;
        case EVENPARITY:
            return Parity::Even;
        case MARKPARITY:
            return Parity::Mark;
        case SPACEPARITY:
            return Parity::Space;
        default:
            return Parity::None;
    }
}

BYTE StopBitsCode(StopBits stop) {
    switch (stop) {
        case StopBits::OnePointFive:
            return ONE5STOPBITS;
        case StopBits::Two:
            return TWOSTOPBITS;
        case StopBits::One:
            break;
    }
    return ONESTOPBIT;
}

StopBits StopBitsOf(BYTE code) {
    switch (code) {
        case ONE5STOPBITS:
            return StopBits::OnePointFive;
        case TWOSTOPBITS:
            return StopBits::Two;
        default:
            return StopBits::One;
    }
}

}  // namespace

Win32Serial::Win32Serial() {
    ::timeBeginPeriod(1);
}

Win32Serial::~Win32Serial() {
    // Ports still open when the service goes away are released.
    while (!open_.empty()) {
        Close(*open_.begin());
    }
    ::timeEndPeriod(1);
}

PortHandleType Win32Serial::Open(const std::string& path) {
    const auto device = DeviceFileForPortName(path);
    if (!device) {
        SetOpenError({PortOpenFailure::NoSuchPort, 0, ""});
        return kNoPort;
    }
    const HANDLE handle = ::CreateFileW(WideFromUtf8(*device).c_str(), GENERIC_READ | GENERIC_WRITE,
                                        0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        SetOpenError({CauseOfOpenError(error), static_cast<int>(error), *device});
        return kNoPort;
    }
    // Only communication devices take time-outs: a file, a pipe or the
    // console named as a device path is no serial port. The link's own
    // time-outs are in force from here on: a port fresh from CreateFile may
    // have none, and a read would then wait forever.
    COMMTIMEOUTS timeouts = Win32Timeouts(kLinkTimeouts);
    if (::GetFileType(handle) != FILE_TYPE_CHAR || !::SetCommTimeouts(handle, &timeouts)) {
        ::CloseHandle(handle);
        SetOpenError({PortOpenFailure::NotASerialPort, ERROR_NOT_SUPPORTED, *device});
        return kNoPort;
    }
    SetOpenError({});
    const auto port = reinterpret_cast<PortHandleType>(handle);
    open_.insert(port);
    return port;
}

bool Win32Serial::GetState(PortHandleType port, SerialControlBlock& settings) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!IsOpen(port) || !::GetCommState(Handle(port), &dcb)) {
        return false;
    }
    settings.BaudRate = dcb.BaudRate;
    settings.ByteSize = dcb.ByteSize;
    settings.ParityMode = ParityOf(dcb.Parity);
    settings.StopBitsMode = StopBitsOf(dcb.StopBits);
    settings.OutxCtsFlow = dcb.fOutxCtsFlow != 0;
    return true;
}

bool Win32Serial::SetState(PortHandleType port, const SerialControlBlock& settings) {
    if (!IsOpen(port) || settings.BaudRate == 0) {
        return false;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(Handle(port), &dcb)) {
        // Some drivers cannot describe a line left at an odd speed (Wine
        // cannot); every field that matters is set below anyway.
        dcb = DCB{};
        dcb.DCBlength = sizeof dcb;
        dcb.XonChar = 0x11;
        dcb.XoffChar = 0x13;
    }
    dcb.BaudRate = settings.BaudRate;
    dcb.ByteSize = settings.ByteSize;
    dcb.Parity = ParityCode(settings.ParityMode);
    dcb.StopBits = StopBitsCode(settings.StopBitsMode);
    dcb.fParity = settings.ParityMode != Parity::None;
    dcb.fOutxCtsFlow = settings.OutxCtsFlow;
    // Raw: every byte value passes, nothing is replaced or swallowed, and a
    // line error does not stop the port until someone clears it.
    dcb.fBinary = TRUE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    if (!::SetCommState(Handle(port), &dcb)) {
        return false;
    }
    // A driver may take a speed it cannot make and run at another one (Wine
    // leaves the line at 38400 for 10417): that is a refusal too.
    DCB check{};
    check.DCBlength = sizeof check;
    return ::GetCommState(Handle(port), &check) && check.BaudRate == settings.BaudRate &&
           check.ByteSize == settings.ByteSize;
}

bool Win32Serial::SetupQueues(PortHandleType port, std::uint32_t inputBytes,
                              std::uint32_t outputBytes) {
    return IsOpen(port) && ::SetupComm(Handle(port), inputBytes, outputBytes);
}

bool Win32Serial::SetTimeouts(PortHandleType port, const CommTimeouts& timeouts) {
    if (!IsOpen(port)) {
        return false;
    }
    COMMTIMEOUTS t = Win32Timeouts(timeouts);
    return ::SetCommTimeouts(Handle(port), &t);
}

bool Win32Serial::Purge(PortHandleType port) {
    if (!IsOpen(port)) {
        return false;
    }
    // Input only, and no wait for the output: the link purges before it sends
    // a frame, never after, and a stuck adapter cannot hold a purge.
    return ::PurgeComm(Handle(port), PURGE_RXCLEAR);
}

IoResult Win32Serial::Read(PortHandleType port, std::uint8_t* buffer, std::size_t count) {
    if (!IsOpen(port)) {
        return Failed(ERROR_INVALID_HANDLE);
    }
    const auto asked = static_cast<DWORD>(std::min<std::size_t>(count, MAXDWORD));
    DWORD got = 0;
    if (!::ReadFile(Handle(port), buffer, asked, &got, nullptr)) {
        return Failed(::GetLastError(), got);
    }
    IoResult result;
    result.count = got;
    if (got < asked) {
        // A port that went away still ends its reads by time-out, with no
        // bytes and no error; only asking for its status tells it from a
        // silent line.
        DWORD errors = 0;
        COMSTAT status{};
        if (!::ClearCommError(Handle(port), &errors, &status)) {
            return Failed(::GetLastError(), got);
        }
    }
    return result;
}

IoResult Win32Serial::Write(PortHandleType port, const std::uint8_t* data, std::size_t count) {
    if (!IsOpen(port)) {
        return Failed(ERROR_INVALID_HANDLE);
    }
    const auto asked = static_cast<DWORD>(std::min<std::size_t>(count, MAXDWORD));
    DWORD put = 0;
    if (!::WriteFile(Handle(port), data, asked, &put, nullptr)) {
        return Failed(::GetLastError(), put);
    }
    IoResult result;
    result.count = put;
    return result;
}

void Win32Serial::Close(PortHandleType port) {
    if (open_.erase(port) == 0) {
        return;
    }
    // The last frame should reach the device, but a stuck adapter never sends
    // it: wait a bounded time for the output queue, then drop what is left.
    const ULONGLONG until = ::GetTickCount64() + 1000;
    for (;;) {
        DWORD errors = 0;
        COMSTAT status{};
        if (!::ClearCommError(Handle(port), &errors, &status) || status.cbOutQue == 0 ||
            ::GetTickCount64() >= until) {
            break;
        }
        ::Sleep(1);
    }
    ::PurgeComm(Handle(port), PURGE_TXABORT | PURGE_TXCLEAR);
    ::CloseHandle(Handle(port));
}

void Win32Serial::Sleep(std::uint32_t milliseconds) {
    ::Sleep(milliseconds);
}

}  // namespace gl7
