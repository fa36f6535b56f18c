// The named event that marks a running copy, between real processes (InstanceProbe.exe, built
// beside this program), and the search for the running copy's window.
#include "platform/win32/EventInstanceMarker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/WideText.h"
#include "tests/support/TempDir.h"

namespace vexmora::platform::win32 {
namespace {

// Owns one Win32 handle and closes it on Reset or destruction. It cannot be copied, so each handle
// is closed once; null means no handle is held.
class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE handle = nullptr) : handle_(handle) {}
    ~OwnedHandle() { Reset(); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    HANDLE Get() const { return handle_; }
    void Reset() {
        if (handle_) {
            CloseHandle(handle_);
        }
        handle_ = nullptr;
    }

private:
    HANDLE handle_;
};

// Returns the folder of the running test executable, where InstanceProbe.exe is expected to sit.
std::filesystem::path OwnFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(path).parent_path();
}

// One InstanceProbe.exe: claims the marker, says how it went, holds the marker until Release.
class Probe {
public:
    Probe(const std::filesystem::path& program, const std::wstring& marker,
          const std::wstring& startEvent = {}) {
        // Two inheritable pipes are made, one for the child's input and one for its output and
        // errors. The child's ends are closed when the constructor returns; the parent's ends are
        // kept in the members. If either pipe fails, the probe has no handles and Id stays 0.
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE inputRead = nullptr;
        HANDLE inputWrite = nullptr;
        HANDLE outputRead = nullptr;
        HANDLE outputWrite = nullptr;
        if (!CreatePipe(&inputRead, &inputWrite, &inheritable, 0) ||
            !CreatePipe(&outputRead, &outputWrite, &inheritable, 0)) {
            return;
        }
        OwnedHandle childInput(inputRead);
        OwnedHandle childOutput(outputWrite);
        input_ = std::make_unique<OwnedHandle>(inputWrite);
        output_ = std::make_unique<OwnedHandle>(outputRead);
        // The parent's ends are made non-inheritable so that the child does not hold its own
        // input's write end. If it did, closing that end in Release would not end the child's
        // input.
        SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(outputRead, HANDLE_FLAG_INHERIT, 0);

        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = inputRead;
        startup.hStdOutput = outputWrite;
        startup.hStdError = outputWrite;
        // The command line is the quoted program path, then the marker name, then the start event
        // name when one is given.
        std::wstring commandLine = L"\"" + program.wstring() + L"\" " + marker;
        if (!startEvent.empty()) {
            commandLine += L" " + startEvent;
        }
        PROCESS_INFORMATION process{};
        if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                           nullptr, &startup, &process)) {
            // Only the process handle is kept, for waiting in Release; the thread handle is closed
            // at once.
            CloseHandle(process.hThread);
            process_ = std::make_unique<OwnedHandle>(process.hProcess);
            id_ = process.dwProcessId;
        }
    }

    ~Probe() { Release(); }

    DWORD Id() const { return id_; }

    // The first line the probe wrote: "claimed" or "refused"; empty when it wrote none.
    std::string Answer() {
        std::string line;
        char c = 0;
        DWORD read = 0;
        // Reads one byte at a time, so nothing beyond the first line is taken from the pipe. The
        // loop stops at a newline, at the end of the pipe or on a failed read, and '\r' is dropped
        // so Windows line ends compare equal. It blocks until the probe writes or closes its
        // output.
        while (output_ && ReadFile(output_->Get(), &c, 1, &read, nullptr) && read == 1 &&
               c != '\n') {
            if (c != '\r') {
                line.push_back(c);
            }
        }
        return line;
    }

    // Ends the probe: its input closes, it lets the marker go and exits.
    void Release() {
        // Closing the probe's input tells it to let the marker go. The wait of up to 20000 ms lets
        // it exit, so the marker is free before the test goes on.
        if (input_) {
            input_->Reset();
        }
        if (process_) {
            WaitForSingleObject(process_->Get(), 20000);
            process_.reset();
        }
    }

private:
    std::unique_ptr<OwnedHandle> input_;
    std::unique_ptr<OwnedHandle> output_;
    std::unique_ptr<OwnedHandle> process_;
    DWORD id_ = 0;
};

// A marker name of this test alone: tests may run side by side.
std::wstring UniqueName(const wchar_t* what) {
    // The process id makes the name differ between test processes running at the same time.
    return std::wstring(L"VexmoraTest-") + what + L"-" + std::to_wstring(GetCurrentProcessId());
}

class EventInstanceMarkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        probe = OwnFolder() / L"InstanceProbe.exe";
        // The test fails at once if the probe program was not built beside the test executable.
        ASSERT_TRUE(std::filesystem::exists(probe)) << probe;
    }
    std::filesystem::path probe;
};

TEST_F(EventInstanceMarkerTest, ASecondCopyIsRefusedWhileTheFirstRuns) {
    const std::wstring name = UniqueName(L"second");
    Probe first(probe, name);
    ASSERT_EQ(first.Answer(), "claimed");
    // While the probe holds the marker, a claim from this process fails.
    EXPECT_FALSE(MakeInstanceMarker(WideToGbk(name))->Claim([] {}));
    first.Release();
    // The mark dies with the process that held it.
    auto marker = MakeInstanceMarker(WideToGbk(name));
    // Once the probe has exited, this process can claim the name, and a new probe is refused while
    // it holds it. Resetting the marker frees the name again for the last probe.
    ASSERT_TRUE(marker->Claim([] {}));
    Probe later(probe, name);
    EXPECT_EQ(later.Answer(), "refused");
    later.Release();
    marker.reset();
    Probe afterwards(probe, name);
    EXPECT_EQ(afterwards.Answer(), "claimed");
}

TEST_F(EventInstanceMarkerTest, CopiesStartedAtOnceLetExactlyOneRun) {
    const std::wstring name = UniqueName(L"together");
    const std::wstring start = UniqueName(L"start");
    // The event is manual-reset and starts unsignalled. It stays signalled once set, so every
    // probe waiting on it is released by the one SetEvent and their claims race.
    OwnedHandle startEvent(CreateEventW(nullptr, TRUE, FALSE, start.c_str()));
    ASSERT_TRUE(startEvent.Get());
    std::vector<std::unique_ptr<Probe>> probes;
    for (int i = 0; i < 6; ++i) {
        probes.push_back(std::make_unique<Probe>(probe, name, start));
        ASSERT_NE(probes.back()->Id(), 0u);
    }
    SetEvent(startEvent.Get());
    int claimed = 0;
    for (auto& p : probes) {
        const std::string answer = p->Answer();
        EXPECT_TRUE(answer == "claimed" || answer == "refused") << answer;
        // The bool adds 1 for each probe that claimed the marker.
        claimed += answer == "claimed";
    }
    EXPECT_EQ(claimed, 1);
}

TEST_F(EventInstanceMarkerTest, TheRunningCopyIsFoundByItsFileNameInAnyCase) {
    // A copy under a name of this test alone: no other test's probe can be taken for it.
    test::TempDir folder;
    // The process id in the copy's file name keeps probes from other test processes from matching.
    const std::wstring fileName = L"Probe-" + std::to_wstring(GetCurrentProcessId()) + L".exe";
    std::filesystem::copy_file(probe, folder.path() / fileName);
    Probe running(folder.path() / fileName, UniqueName(L"search"));
    ASSERT_EQ(running.Answer(), "claimed");

    std::wstring upper = fileName;
    for (wchar_t& c : upper) {
        c = static_cast<wchar_t>(towupper(c));
    }
    EXPECT_EQ(FindProcessByName(upper), running.Id());
    // Passing the running probe's id as the one to skip leaves nothing to find, so the result is
    // 0.
    EXPECT_EQ(FindProcessByName(fileName, running.Id()), 0u); // skipped: nothing else
    EXPECT_EQ(FindProcessByName(L"InstanceProbe.exe.missing"), 0u);
    // The probe has no window: nothing is found, and the search ends.
    EXPECT_EQ(FindProcessWindow(running.Id(), 100), nullptr);
    running.Release();
}

TEST(FindProcessWindow, FindsAVisibleWindowAndRaisesItFromTheTaskbar) {
    HWND window = CreateWindowExW(0, L"STATIC", L"Vexmora test", WS_OVERLAPPEDWINDOW, 0, 0, 200,
                                  100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!window) {
        GTEST_SKIP() << "no display: windows cannot be made here";
    }
    // A window that has not been shown yet is not found.
    EXPECT_EQ(FindProcessWindow(GetCurrentProcessId(), 100), nullptr); // not visible yet
    // The window is shown minimized, so it can be found, and RaiseWindow must then restore it.
    ShowWindow(window, SW_SHOWMINIMIZED);
    EXPECT_EQ(FindProcessWindow(GetCurrentProcessId(), 100), window);
    RaiseWindow(window);
    EXPECT_FALSE(IsIconic(window));
    DestroyWindow(window);
}

} // namespace
} // namespace vexmora::platform::win32
