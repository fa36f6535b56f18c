// Start with Windows through the Run keys: the quoted command, the per-user key when the
// machine-wide one is closed to the user, and switching off in both.
#include "platform/win32/RunKey.h"
#include "platform/Autostart.h"

#include <gtest/gtest.h>

#include "tests/platform/win32/RegistryFakes.h"

namespace vexmora::platform::win32 {
namespace {

using test::FakeRegistry;

struct QuotingCase {
    const char* executable; // GBK
    const wchar_t* command;
};

TEST(RunKey, CommandIsQuotedOnlyWhenItHoldsABlank) {
    const QuotingCase cases[] = {
        {"C:/Tools/Vexmora.exe", L"C:\\Tools\\Vexmora.exe"},
        {"C:/Program Files/Vexmora/Vexmora.exe", L"\"C:\\Program Files\\Vexmora\\Vexmora.exe\""},
        {"C:/a\tb/Vexmora.exe", L"\"C:\\a\tb\\Vexmora.exe\""},
        // "D:\桌面 工具\v.exe": GBK in, UTF-16 out, whatever the system's code page.
        {"D:\\\xD7\xC0\xC3\xE6 \xB9\xA4\xBE\xDF\\v.exe",
         L"\"D:\\\u684C\u9762 \u5DE5\u5177\\v.exe\""},
        // A character whose second byte is a backslash (GBK 81 5C) stays one character.
        {"C:/\x81\x5C/v.exe", L"C:\\\u4E57\\v.exe"},
    };
    for (const QuotingCase& c : cases) {
        EXPECT_EQ(RunCommand(c.executable), c.command) << c.executable;
    }
}

const std::wstring kProgram = L"\"C:\\Program Files\\Vexmora\\Vexmora.exe\"";
const Text kProgramPath = "C:/Program Files/Vexmora/Vexmora.exe";

std::optional<std::wstring> RunValue(FakeRegistry& registry, HKEY root) {
    return registry.ReadString(root, kRunKeyPath, kRunValueName);
}

TEST(RunKey, AdministratorWritesTheMachineWideValueAndClearsTheUsersOwn) {
    FakeRegistry registry;
    registry.values[{HKEY_CURRENT_USER, kRunKeyPath, kRunValueName}] = L"C:\\old\\Vexmora.exe";
    EXPECT_TRUE(SetAutostart(true, kProgramPath, registry));
    EXPECT_EQ(RunValue(registry, HKEY_LOCAL_MACHINE), kProgram);
    // Both keys would start the program twice, the second copy refused with a message box.
    EXPECT_EQ(RunValue(registry, HKEY_CURRENT_USER), std::nullopt);
}

TEST(RunKey, WithoutAdministratorRightsTheUsersKeyIsUsed) {
    FakeRegistry registry;
    registry.denied = [](HKEY root) { return root == HKEY_LOCAL_MACHINE; };
    EXPECT_TRUE(SetAutostart(true, kProgramPath, registry));
    EXPECT_EQ(RunValue(registry, HKEY_LOCAL_MACHINE), std::nullopt);
    EXPECT_EQ(RunValue(registry, HKEY_CURRENT_USER), kProgram);

    EXPECT_TRUE(SetAutostart(false, kProgramPath, registry));
    EXPECT_EQ(RunValue(registry, HKEY_CURRENT_USER), std::nullopt);
}

TEST(RunKey, AMachineWideValueAlreadyInPlaceIsNotRepeatedForTheUser) {
    FakeRegistry registry;
    registry.values[{HKEY_LOCAL_MACHINE, kRunKeyPath, kRunValueName}] = kProgram;
    registry.denied = [](HKEY root) { return root == HKEY_LOCAL_MACHINE; };
    EXPECT_TRUE(SetAutostart(true, kProgramPath, registry));
    EXPECT_EQ(RunValue(registry, HKEY_CURRENT_USER), std::nullopt);
}

TEST(RunKey, SwitchingOffReportsAValueItCannotRemove) {
    FakeRegistry registry;
    registry.values[{HKEY_LOCAL_MACHINE, kRunKeyPath, kRunValueName}] = kProgram;
    registry.values[{HKEY_CURRENT_USER, kRunKeyPath, kRunValueName}] = kProgram;
    registry.denied = [](HKEY root) { return root == HKEY_LOCAL_MACHINE; };
    EXPECT_FALSE(SetAutostart(false, kProgramPath, registry));
    // The user's own value goes all the same.
    EXPECT_EQ(RunValue(registry, HKEY_CURRENT_USER), std::nullopt);

    registry.denied = [](HKEY) { return false; };
    EXPECT_TRUE(SetAutostart(false, kProgramPath, registry));
    EXPECT_EQ(RunValue(registry, HKEY_LOCAL_MACHINE), std::nullopt);
    // Nothing left to remove is not a failure.
    EXPECT_TRUE(SetAutostart(false, kProgramPath, registry));
}

TEST(RunKey, NoKeyWritableMeansNotRegistered) {
    FakeRegistry registry;
    registry.denied = [](HKEY) { return true; };
    EXPECT_FALSE(SetAutostart(true, kProgramPath, registry));
}

// Passes the user's key to the real registry and refuses the machine-wide one.
class NoAdministratorRights : public Registry {
public:
    std::unique_ptr<RegistryKey> OpenForWriting(HKEY root, const std::wstring& path,
                                                bool create) override {
        if (root == HKEY_LOCAL_MACHINE) {
            return nullptr;
        }
        return SystemRegistry().OpenForWriting(root, path, create);
    }
    std::optional<std::wstring> ReadString(HKEY root, const std::wstring& path,
                                           const std::wstring& name) override {
        return SystemRegistry().ReadString(root, path, name);
    }
};

// The one test that touches the real Run keys (tests may run side by side).
TEST(RunKey, RealRegistryRoundTrip) {
    Registry& system = SystemRegistry();
    const Text executable = OwnExecutablePath();
    ASSERT_FALSE(executable.empty());
    ASSERT_EQ(executable.find('\\'), Text::npos);
    const std::wstring command = RunCommand(executable);

    // Wine has no UAC: the machine-wide key is writable here.
    ASSERT_TRUE(platform::SetAutostart(true, executable));
    EXPECT_EQ(system.ReadString(HKEY_LOCAL_MACHINE, kRunKeyPath, kRunValueName), command);
    EXPECT_TRUE(platform::SetAutostart(false, executable));
    EXPECT_EQ(system.ReadString(HKEY_LOCAL_MACHINE, kRunKeyPath, kRunValueName), std::nullopt);

    NoAdministratorRights user;
    ASSERT_TRUE(SetAutostart(true, kProgramPath, user));
    EXPECT_EQ(system.ReadString(HKEY_CURRENT_USER, kRunKeyPath, kRunValueName), kProgram);
    EXPECT_EQ(system.ReadString(HKEY_LOCAL_MACHINE, kRunKeyPath, kRunValueName), std::nullopt);
    EXPECT_TRUE(platform::SetAutostart(false, kProgramPath));
    EXPECT_EQ(system.ReadString(HKEY_CURRENT_USER, kRunKeyPath, kRunValueName), std::nullopt);
}

} // namespace
} // namespace vexmora::platform::win32
