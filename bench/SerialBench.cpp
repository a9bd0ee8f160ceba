// Times of the serial layer that the operator feels: the port scan the dialog
// runs each time it opens, and the silent read every wait of the link polls with.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "core/StartupChoices.h"
#include "serial/PortAccess.h"
#include "serial/PosixSerial.h"

namespace {

// An empty port folder: every one of the 255 numbers fails to open.
void BM_ScanOf255MissingPorts(benchmark::State& state) {
    char folder[] = "/tmp/gl7bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    ::setenv("GL7_PORT_DIR", folder, 1);
    gl7::SharedState shared;
    gl7::ApplyStartDefaults(shared);
    gl7::PosixSerial serial;
    gl7::PortAccess access(shared, serial);
    for (auto _ : state) {
        benchmark::DoNotOptimize(access.ScanPorts());
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ScanOf255MissingPorts)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

// One read of one byte on a pty nobody writes to: the 3 ms time-out.
void BM_SilentOneByteRead(benchmark::State& state) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        state.SkipWithError("no pty");
        return;
    }
    gl7::PosixSerial serial;
    const gl7::PortHandleType port = serial.Open(::ptsname(master));
    gl7::SerialControlBlock dcb{10417, 8, gl7::Parity::None, gl7::StopBits::One, false};
    serial.SetState(port, dcb);
    serial.SetTimeouts(port, gl7::kLinkTimeouts);
    std::uint8_t byte = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(serial.Read(port, &byte, 1));
    }
    serial.Close(port);
    ::close(master);
}
BENCHMARK(BM_SilentOneByteRead)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
