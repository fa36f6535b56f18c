#include "platform/qt/QtInstanceMarker.h"

#include <QDateTime>
#include <QLocalSocket>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/qt/QtTestSupport.h"
#include "tests/support/BackgroundProcess.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

namespace vexmora {
namespace {

using platform::MakeInstanceMarker;

// Markers in a session of their own: a fresh XDG_RUNTIME_DIR for each test.
class QtInstanceMarkerTest : public testing::Test {
protected:
    static void SetUpTestSuite() { test::EnsureQtApplication(); }

    void SetUp() override { environment.Set("XDG_RUNTIME_DIR", runtime.path().string()); }

    // Another copy of the program: `instance_probe` in this session.
    std::unique_ptr<test::BackgroundProcess> StartProbe(int holdMs, qint64 startAtMs = 0) {
        std::vector<std::string> arguments{VEXMORA_INSTANCE_PROBE, "Vexmora",
                                           std::to_string(holdMs)};
        if (startAtMs > 0) {
            arguments.push_back(std::to_string(startAtMs));
        }
        return test::BackgroundProcess::Start(arguments,
                                              {{"XDG_RUNTIME_DIR", runtime.path().string()}}, true);
    }

    static std::string FirstLine(test::BackgroundProcess& probe) {
        std::string line;
        return probe.ReadLine(line, 10000) ? line : "(nothing)";
    }

    test::TempDir runtime;
    test::ScopedEnvironment environment;
    int raised = 0;
};

TEST_F(QtInstanceMarkerTest, SecondCopyIsRefusedAndItsRequestsReachTheFirst) {
    auto first = MakeInstanceMarker("Vexmora");
    ASSERT_TRUE(first->Claim([this] { ++raised; }));
    auto second = MakeInstanceMarker("Vexmora");
    EXPECT_FALSE(second->Claim([] {}));

    second->RequestRaise();
    ASSERT_TRUE(test::WaitUntil([&] { return raised == 1; }));
    second->RequestRaise();
    EXPECT_TRUE(test::WaitUntil([&] { return raised == 2; }));

    // Another name is another program.
    EXPECT_TRUE(MakeInstanceMarker("Other")->Claim([] {}));
}

TEST_F(QtInstanceMarkerTest, MarkerIsFreeAgainOnceItsHolderIsGone) {
    MakeInstanceMarker("Vexmora")->Claim([] { FAIL() << "a gone holder was raised"; });

    auto next = MakeInstanceMarker("Vexmora");
    ASSERT_TRUE(next->Claim([this] { ++raised; }));
    EXPECT_FALSE(MakeInstanceMarker("Vexmora")->Claim([] {}));
    MakeInstanceMarker("Vexmora")->RequestRaise();
    EXPECT_TRUE(test::WaitUntil([&] { return raised == 1; }));
}

TEST_F(QtInstanceMarkerTest, RaiseWithNobodyListeningReturns) {
    MakeInstanceMarker("Vexmora")->RequestRaise();
}

// Clients that send something else, too much, or nothing at all raise nothing and hold up
// neither the user-interface thread nor the next request.
TEST_F(QtInstanceMarkerTest, OnlyTheRequestLineRaises) {
    auto holder = MakeInstanceMarker("Vexmora");
    ASSERT_TRUE(holder->Claim([this] { ++raised; }));
    const QString socketPath = QString::fromStdString(runtime.path() / "Vexmora.socket");

    QLocalSocket silent;
    silent.connectToServer(socketPath);
    ASSERT_TRUE(silent.waitForConnected(1000));
    std::vector<std::unique_ptr<QLocalSocket>> others;
    for (const QByteArray& sent :
         {QByteArray("hello\n"), QByteArray("raise now\n"), QByteArray(200, 'x')}) {
        others.push_back(std::make_unique<QLocalSocket>());
        others.back()->connectToServer(socketPath);
        ASSERT_TRUE(others.back()->waitForConnected(1000));
        others.back()->write(sent);
        others.back()->flush();
    }
    // The holder hangs up on each of them once it has seen enough.
    ASSERT_TRUE(test::WaitUntil([&] {
        for (const auto& other : others) {
            if (other->state() != QLocalSocket::UnconnectedState) {
                return false;
            }
        }
        return true;
    }));
    EXPECT_EQ(raised, 0);

    MakeInstanceMarker("Vexmora")->RequestRaise();
    EXPECT_TRUE(test::WaitUntil([&] { return raised == 1; }));
    EXPECT_EQ(silent.state(), QLocalSocket::ConnectedState);
}

TEST_F(QtInstanceMarkerTest, LockOfAKilledCopyDoesNotBlock) {
    auto probe = StartProbe(60000);
    ASSERT_TRUE(probe);
    ASSERT_EQ(FirstLine(*probe), "claimed");
    probe->Stop(); // killed: it leaves its lock file and socket behind
    ASSERT_TRUE(std::filesystem::exists(runtime.path() / "Vexmora.lock"));

    auto next = MakeInstanceMarker("Vexmora");
    ASSERT_TRUE(next->Claim([this] { ++raised; }));
    MakeInstanceMarker("Vexmora")->RequestRaise();
    EXPECT_TRUE(test::WaitUntil([&] { return raised == 1; }));
}

TEST_F(QtInstanceMarkerTest, CopyInAnotherProcessIsRefusedAndRaisesThisOne) {
    auto holder = MakeInstanceMarker("Vexmora");
    ASSERT_TRUE(holder->Claim([this] { ++raised; }));

    auto probe = StartProbe(0);
    ASSERT_TRUE(probe);
    EXPECT_EQ(FirstLine(*probe), "refused");
    EXPECT_TRUE(test::WaitUntil([&] { return raised == 1; }));
}

// Copies started at the same instant: the test and the claim are one step, so exactly one of
// them runs. Each round's holder is killed, so every later round also races over a stale lock.
TEST_F(QtInstanceMarkerTest, ExactlyOneOfCopiesStartedTogetherClaims) {
    constexpr int kRounds = 10;
    constexpr int kCopies = 4;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const qint64 startAt = QDateTime::currentMSecsSinceEpoch() + 300;
        std::vector<std::unique_ptr<test::BackgroundProcess>> probes;
        for (int i = 0; i < kCopies; ++i) {
            probes.push_back(StartProbe(60000, startAt));
            ASSERT_TRUE(probes.back());
        }
        int claimed = 0;
        for (auto& probe : probes) {
            const std::string line = FirstLine(*probe);
            ASSERT_TRUE(line == "claimed" || line == "refused") << line;
            claimed += line == "claimed";
        }
        EXPECT_EQ(claimed, 1);
    }
}

// Without XDG_RUNTIME_DIR the marker lives in a folder only this user can enter.
TEST_F(QtInstanceMarkerTest, WithoutARuntimeFolderUsesAPrivateFolderUnderTemp) {
    test::TempDir temp;
    environment.Unset("XDG_RUNTIME_DIR");
    environment.Set("TMPDIR", temp.path().string());
    const auto folder = temp.path() / ("vexmora-" + std::to_string(::getuid()));

    auto first = MakeInstanceMarker("Vexmora");
    ASSERT_TRUE(first->Claim([this] { ++raised; }));
    struct stat info {};
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(std::filesystem::exists(folder / "Vexmora.lock"));

    auto second = MakeInstanceMarker("Vexmora");
    EXPECT_FALSE(second->Claim([] {}));
    second->RequestRaise();
    EXPECT_TRUE(test::WaitUntil([&] { return raised == 1; }));
}

} // namespace
} // namespace vexmora
