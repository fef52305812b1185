// Shortcuts of the product created and removed on the all-users desktop and Programs menu,
// read back through the shell link interface by the verifier.
#include <algorithm>
#include <string>
#include <vector>

#include "foundation/paths.h"
#include "setup/common/progressbar.h"
#include "setup/common/setupfiles.h"
#include "setup/common/setupfolders.h"
#include "setup/common/setupsteps.h"
#include "setup/common/shortcut.h"
#include "tests/support/setup/scenario.h"

namespace {

// The tests create and remove shortcuts through the setup helpers and compare the verifier's text
// lines with lines built by Link. SetUp first puts two small files in the product folder as
// targets and hooks Record in as progress observer; TearDown unhooks it. The collected percent
// values are shared by all steps of a test, so they are cleared before each removal that is
// checked.
std::vector<int> progress;
void Record(int percent) { progress.push_back(percent); }

class Shortcuts : public ::testing::Test {
protected:
    void SetUp() override
    {
        progress.clear();
        SetProgressObserver(Record);
        desktop = GetDesktopPathA();
        programs = std::string(GetProgramsFolderPathA()) + "\\Zelk Morvantis for 2-Bays";
        folder = std::string(GetProgramFilesPathA()) + "\\ZelkMorvantis2";
        // Two bytes are enough for a file that is only pointed at. The write also creates the
        // product folder if it is not there yet.
        ASSERT_EQ(WriteBufferToFileA((folder + "\\Morvantis.exe").c_str(), "MZ", 2), 0u);
        ASSERT_EQ(WriteBufferToFileA((folder + "\\Uninstall.exe").c_str(), "MZ", 2), 0u);
    }
    void TearDown() override { SetProgressObserver(nullptr); }
    // The product's shortcuts and its Programs folder, sorted.
    std::vector<std::string> Links()
    {
        // The second filter names the product's own Programs folder, so other folders of the
        // Programs menu do not enter the comparison.
        return scenario::Dump({desktop, GetProgramsFolderPathA()}, {"link ", "folder " + programs});
    }
    std::string Link(const std::string &path, const std::string &target) const
    {
        // The expected link starts in the product folder, passes no arguments and takes the first
        // icon of its target.
        return "link " + path + " path=" + target + " dir=" + folder + " args= icon=" + target + ",0";
    }
    std::string desktop, programs, folder;
};

TEST_F(Shortcuts, CreatedWithoutGrantsAndRemovedWithTheirProgress)
{
    const std::string program = folder + "\\Morvantis.exe", uninstaller = folder + "\\Uninstall.exe";
    {
        // The recorder lives in this inner block, so it covers the creating calls and the resource
        // extraction but not the removal.
        scenario::GrantRecorder grants;
        EXPECT_EQ(CreateDesktopShortcut("Zelk Morvantis for 2-Bays", program.c_str(), 70), 0u);
        EXPECT_EQ(CreateProgramsShortcut("Zelk Morvantis for 2-Bays", "Zelk Morvantis for 2-Bays",
                                         program.c_str(), 75),
                  0u);
        EXPECT_EQ(CreateProgramsShortcut("Zelk Morvantis for 2-Bays", "Uninstall", uninstaller.c_str(), 80),
                  0u);
        EXPECT_EQ(ExtractResourceFile((folder + "\\Extracted.bin").c_str(), 21000, 85), 0u);
        // Nothing of the installation is opened to every local user.
        EXPECT_EQ(grants.paths(), std::vector<std::string>());
    }
    // Each successful call reports just the percent it was given, once and in call order.
    EXPECT_EQ(progress, std::vector<int>({70, 75, 80, 85}));
    std::vector<std::string> expected = {
        "folder " + programs,
        Link(desktop + "\\Zelk Morvantis for 2-Bays.LNK", program),
        Link(programs + "\\Uninstall.LNK", uninstaller),
        Link(programs + "\\Zelk Morvantis for 2-Bays.LNK", program),
    };
    // The expected lines are sorted like the listing, so the comparison does not depend on the
    // order in which the links were made.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Links(), expected);
    // Created again over the old ones.
    EXPECT_EQ(CreateDesktopShortcut("Zelk Morvantis for 2-Bays", program.c_str(), 70), 0u);
    // Windows refuses to delete a read-only file, so the removal below has to clear this attribute
    // first.
    SetFileAttributesA((desktop + "\\Zelk Morvantis for 2-Bays.LNK").c_str(), FILE_ATTRIBUTE_READONLY);

    progress.clear();
    EXPECT_EQ(RemoveShortcuts(90), 0u);
    // The removal reports its start value and five more, 90 to 95. The second run gives 0 to 5
    // with nothing left to delete, so the count does not depend on what exists.
    EXPECT_EQ(progress, std::vector<int>({90, 91, 92, 93, 94, 95}));
    EXPECT_EQ(Links(), std::vector<std::string>());
    // Nothing left to remove.
    progress.clear();
    EXPECT_EQ(RemoveShortcuts(0), 0u);
    EXPECT_EQ(progress, std::vector<int>({0, 1, 2, 3, 4, 5}));
}

TEST_F(Shortcuts, ShortcutThatCannotBeDeletedEndsTheRemoval)
{
    const std::string program = folder + "\\Morvantis.exe";
    ASSERT_EQ(
        CreateProgramsShortcut("Zelk Morvantis for 2-Bays", "Zelk Morvantis for 2-Bays", program.c_str(), 1),
        0u);
    const std::string link = programs + "\\Zelk Morvantis for 2-Bays.LNK";
    // The handle shares reading but not deleting, so deleting the link fails with a sharing
    // violation while it is open.
    HANDLE held =
        CreateFileA(link.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    progress.clear();
    EXPECT_EQ(RemoveShortcuts(10), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // The values stop at 11 instead of running on to 15: the failed delete ends the removal and
    // its error is returned.
    EXPECT_EQ(progress, std::vector<int>({10, 11}));
    CloseHandle(held);
    // With the handle closed the same call succeeds, so a failed removal can simply be repeated.
    EXPECT_EQ(RemoveShortcuts(10), 0u);
}

TEST_F(Shortcuts, TooLongPathIsRefusedNotCut)
{
    const std::string program = folder + "\\Morvantis.exe";
    const std::string longName(240, 'n');
    EXPECT_EQ(CreateShortcut(program.c_str(), longName.c_str(), (folder + "\\links").c_str()),
              static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    // The refusal must also leave no link under a shortened name.
    EXPECT_EQ(scenario::Dump({folder + "\\links"}, {"file ", "link "}), std::vector<std::string>());
}

}  // namespace
