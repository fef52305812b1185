// The programs' pictures: every id the windows use is present with the size they are
// laid out for (main program from its resources, setup programs from their files).
#include <gtest/gtest.h>
#include <windows.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "foundation/ui/customcontrols.h"

namespace {

// One expected picture. The kind goes to LoadResourceImage along with the id.
struct Picture {
    int id;
    ImageKind kind;
    int width, height;
};

// Other code relies on these sizes: 21300 fills the 115 x 14 logo area of the title bar, and the
// icon label tests count on 21422 being 36 wide.
TEST(Pictures, MainProgramResourcesHaveTheirSizes)
{
    const Picture pictures[] = {
        {21201, kImageBitmap, 16, 16}, {21202, kImageBitmap, 16, 16}, {21203, kImageBitmap, 16, 16},
        {21204, kImageBitmap, 16, 16}, {21205, kImageBitmap, 16, 16}, {21206, kImageBitmap, 16, 16},
        {21210, kImageBitmap, 32, 32}, {21211, kImageBitmap, 32, 32}, {21212, kImageBitmap, 32, 32},
        {21213, kImageBitmap, 32, 32}, {21300, kImagePng, 115, 14},   {21401, kImagePng, 42, 42},
        {21402, kImagePng, 169, 40},   {21470, kImagePng, 130, 24},   {21410, kImagePng, 43, 23},
        {21411, kImagePng, 43, 23},    {21412, kImagePng, 43, 23},    {21413, kImagePng, 43, 23},
        {21414, kImagePng, 22, 22},    {21416, kImagePng, 37, 32},    {21422, kImagePng, 36, 36},
        {21423, kImagePng, 36, 36},    {21403, kImagePng, 12, 12},    {21404, kImagePng, 12, 12},
    };
    for (const Picture &p : pictures) {
        TImage image(nullptr);
        ASSERT_TRUE(LoadResourceImage(&image, p.id, p.kind)) << p.id;
        EXPECT_EQ(image.Picture().Bitmap().Width(), p.width) << p.id;
        EXPECT_EQ(image.Picture().Bitmap().Height(), p.height) << p.id;
    }
    // These are the eight wait frames that SetWaitFrame chooses from, 21430 to 21437. Equal widths
    // keep the image from changing its width between frames.
    for (int id = 21430; id < 21438; ++id) {
        TImage image(nullptr);
        ASSERT_TRUE(LoadResourceImage(&image, id, kImagePng)) << id;
        EXPECT_EQ(image.Picture().Bitmap().Width(), 31) << id;
    }
}

// Reads the setup pictures from the source folder named by the environment and skips the test
// where that folder is not given.
TEST(Pictures, SetupProgramFilesHaveTheirSizes)
{
    char root[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("MORVANTIS_SOURCE_DIR", root, MAX_PATH);
    // The call returns 0 when the variable is not set, and the needed size when the buffer is too
    // small. In neither case does root hold a usable path.
    if (n == 0 || n >= MAX_PATH)
        GTEST_SKIP() << "source folder unknown";
    struct File {
        const char *name;
        int width, height;
    } files[] = {{"21300.png", 115, 14},
                 {"21304.png", 42, 42},
                 {"21470.png", 130, 24},
                 {"install_21303.png", 205, 64},
                 {"uninstall_21303.png", 203, 62}};
    for (const File &f : files) {
        // Binary mode matters: a PNG signature contains CR LF and Ctrl-Z, which text mode on
        // Windows would alter or take as the end of the file.
        std::ifstream in(std::string(root) + "/resources/setup/images/" + f.name, std::ios::binary);
        ASSERT_TRUE(in) << f.name;
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        TBitmap bitmap;
        ASSERT_TRUE(bitmap.LoadFromPng(data.data(), data.size())) << f.name;
        EXPECT_EQ(bitmap.Width(), f.width) << f.name;
        EXPECT_EQ(bitmap.Height(), f.height) << f.name;
    }
}

}  // namespace
