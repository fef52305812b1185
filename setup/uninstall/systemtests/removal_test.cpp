// The removal sequence in this process on a seeded installation: its progress values, what it
// removes and keeps, a second run, a cancel while the main program is being closed, and a data
// folder that cannot be resolved.
#include <string>
#include <vector>

#include "foundation/language.h"
#include "foundation/settings.h"
#include "setup/common/progressbar.h"
#include "setup/common/setupcancel.h"
#include "setup/uninstall/systemtests/seed.h"
#include "setup/uninstall/uninstallprocess.h"

namespace {

std::vector<int> progress;
int cancelAt = -1;  // the progress value at which Cancel is requested; -1 never

void Record(int percent)
{
    progress.push_back(percent);
    if (percent == cancelAt)
        RequestUninstallCancel();
}

const std::vector<int> kFullRun = {5,  30, 40, 41, 42, 43, 44, 45, 50, 60, 61, 62,
                                   63, 63, 63, 63, 70, 80, 85, 90, 91, 92, 95};

class Removal : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadLanguages());
        ASSERT_EQ(LanguageList->Count(), 5);
        // A cancel of the test before does not reach the seeding.
        SetupCancelFlag = false;
        places = seed::Seed("C:\\Program Files\\ZelkMorvantis2");
        progress.clear();
        cancelAt = -1;
        SetProgressObserver(Record);
    }
    void TearDown() override
    {
        SetProgressObserver(nullptr);
        UseSystemDataRoot();
        FreeLanguages();
    }
    seed::Places places;
};

TEST_F(Removal, EverythingButTheUninstallerGoes)
{
    EXPECT_EQ(RemoveInstallation(), 0u);
    EXPECT_EQ(progress, kFullRun);
    // The read-only settings file went too; the uninstaller and its folder wait for the batch.
    EXPECT_EQ(seed::DumpWithoutUninstaller(places), seed::LeftAfterRemoval(places));
    EXPECT_TRUE(seed::Exists(places.uninstaller));
    EXPECT_FALSE(seed::Exists(places.mainProgram));
    EXPECT_FALSE(seed::Exists(places.programsFolder));
    EXPECT_FALSE(seed::Exists(places.productFolder));
    EXPECT_TRUE(seed::Exists(places.dataFolder));

    // Again on the clean system: nothing left to remove is no error. Without the foreign file
    // the company's data folder goes as well.
    ASSERT_TRUE(DeleteFileA(places.foreignFile.c_str()));
    progress.clear();
    EXPECT_EQ(RemoveInstallation(), 0u);
    EXPECT_EQ(progress, kFullRun);
    EXPECT_FALSE(seed::Exists(places.dataFolder));
    const std::vector<std::string> left = {"key default HKLM\\Software\\ZELK",
                                           "key default HKLM\\Software\\ZELK\\Sibling",
                                           "reg default HKLM\\Software\\ZELK\\Sibling [Kept] REG_SZ yes"};
    EXPECT_EQ(seed::DumpWithoutUninstaller(places), left);
}

TEST_F(Removal, CancelWhileTheMainProgramCloses)
{
    scenario::StubMain stub(seed::StubLog(), "refuse:1000");
    ASSERT_NE(stub.WaitForWindow(), nullptr);
    const std::vector<std::string> before = scenario::Dump(seed::DumpFolders(places));
    cancelAt = 2;
    EXPECT_EQ(RemoveInstallation(), static_cast<DWORD>(ERROR_CANCELLED));
    EXPECT_EQ(progress, std::vector<int>({0, 1, 2}));
    EXPECT_EQ(scenario::Dump(seed::DumpFolders(places)), before);
    EXPECT_FALSE(stub.Ended(0));
}

TEST_F(Removal, UnresolvedDataFolderDeletesNothingThere)
{
    // Folders of the data folder's names under the current folder, as a path built from an
    // empty data folder would reach them.
    char current[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, current);
    const std::string relative = std::string(current) + "\\ZELK\\ZelkMorvantis2";
    ASSERT_EQ(CreateDirectoryTreeA(relative.c_str()), 0u);
    SetDataRootForTests(nullptr);
    EXPECT_EQ(RemoveInstallation(), 0u);
    EXPECT_EQ(progress, kFullRun);
    EXPECT_TRUE(seed::Exists(relative));
    UseSystemDataRoot();
    EXPECT_TRUE(seed::Exists(places.settings));
    EXPECT_TRUE(seed::Exists(places.productFolder));
    EXPECT_FALSE(seed::Exists(places.mainProgram));
    RemoveDirectoryA(relative.c_str());
    RemoveDirectoryA((std::string(current) + "\\ZELK").c_str());
}

}  // namespace
