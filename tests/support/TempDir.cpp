#include "tests/support/TempDir.h"

#include <random>
#include <stdexcept>
#include <system_error>

namespace vexmora::test {

// A random name created with create_directory, which fails when the name is taken: the same
// guarantee as mkdtemp, on every system.
TempDir::TempDir() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<int> pick(0, sizeof kLetters - 2);
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "vexmora-test-";
        for (int i = 0; i < 6; ++i)
            name += kLetters[pick(random)];
        std::error_code error;
        if (std::filesystem::create_directory(base / name, error)) {
            path_ = base / name;
            return;
        }
        if (error)
            break;
    }
    throw std::runtime_error("no temporary folder could be made");
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace vexmora::test
