// The demo dock description over the images that make_demo_images.sh made with the real
// formatters (the ctest fixture sim_demo_images writes them to <build>/simdemo).
#include "sim/tests/simfixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// A null pointer must not reach the std::string constructor. An unset variable becomes the empty
// string, on which the test skips itself.
std::string EnvPath(const char *name)
{
    const char *v = getenv(name);
    return v ? v : "";
}

TEST(Demo, TheDemoDockHasAFatSourceAndAnNtfsTarget)
{
    std::string source = EnvPath("MORVANTIS_SOURCE_DIR"), binary = EnvPath("MORVANTIS_BINARY_DIR");
    if (source.empty() || binary.empty())
        GTEST_SKIP() << "run through ctest";
    std::string ini = "Z:" + source + "/sim/demo/demo_dock.ini";
    std::ifstream in(ini, std::ios::binary);
    ASSERT_TRUE(in) << ini;
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    ASSERT_TRUE(SimLoadDescription(text.str().c_str(), (binary + "/simdemo").c_str(), &error)) << error;
    SimInstall();
    // The eight characters that tell the file systems apart sit at different places in the boot
    // sector: at byte 82 for FAT32 and at byte 3 for NTFS. They are padded with blanks.
    struct Case {
        const char *volume;
        size_t at;
        const char *signature;
    } cases[] = {{"\\\\.\\E:", 82, "FAT32   "}, {"\\\\.\\F:", 3, "NTFS    "}};
    for (const Case &c : cases) {
        HANDLE h = DeviceBinding.CreateFileA(c.volume, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                             nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << c.volume;
        std::vector<char> boot(512);
        DWORD n = 0;
        ASSERT_TRUE(DeviceBinding.ReadFile(h, boot.data(), 512, &n, nullptr));
        EXPECT_EQ(std::string(boot.data() + c.at, 8), c.signature) << c.volume;
        uint8_t ex[144];
        DWORD got = 0;
        ASSERT_TRUE(DeviceBinding.DeviceIoControl(h, 0x70048, nullptr, 0, ex, 144, &got, nullptr));
        uint64_t start;
        // The partition's start is the 64-bit field at byte 8 of the record; memcpy reads it
        // without asking for alignment of the byte array.
        memcpy(&start, ex + 8, 8);
        // Both partitions start at 1 MiB, which is sector 2048 at 512 bytes a sector.
        EXPECT_EQ(start, 1u << 20);
        DeviceBinding.CloseHandle(h);
    }
    SimUninstall();
    SimClear();
}

}  // namespace
