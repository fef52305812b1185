// The demo of scripts/run.sh on a headless machine, also run as a test: copies of the demo
// dock's images (FAT32 source with files, empty NTFS target; sim/demo/), the demo dock with
// file views and a slowed dock, the plan of Documents, Music and numbers.txt by drag and drop,
// the copy to the result page and the saved report. The screenshots of the pages go to
// <build>/screenshots/demo-*.png and the report to <build>/screenshots/demo-report.txt.
#include <fstream>
#include <sstream>

#include "tests/acceptance/copyscene.h"

namespace {

class Demo : public acceptance::CopyScene {
protected:
    // The demo description with the scene's images and views, the file views on, the dock
    // slowed so that the progress page can be watched.
    std::string DemoDock()
    {
        std::ifstream in(
            simscene::WinPath(std::string(getenv("MORVANTIS_SOURCE_DIR")) + "/sim/demo/demo_dock.ini"));
        std::ostringstream out;
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("image=", 0) == 0)
                line = "image=" + unix + "/" + line.substr(6) + "\nfile_view=1";
            else if (line == "strict=1")
                line += "\nview_root=" + unix + "/views\ncopy_delay_ms=" + delay;
            out << line << "\n";
        }
        const std::string ini = unix + "/dock.ini";
        std::ofstream(simscene::WinPath(ini)) << out.str();
        return ini;
    }
    std::string delay = "1500";
};

TEST_F(Demo, CopyOnTheDemoDock)
{
    if (GetFileAttributesA("Z:\\usr\\bin\\ntfs-3g") == INVALID_FILE_ATTRIBUTES ||
        GetFileAttributesA("Z:\\usr\\sbin\\losetup") == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "needs ntfs-3g and losetup";
    const std::string images = std::string(getenv("MORVANTIS_BINARY_DIR")) + "/simdemo";
    std::string out =
        Unix("cp --sparse=always '" + images + "/bay1.img' '" + images + "/bay2.img' '" + unix + "'/");
    ASSERT_NE(out.find("rc=0"), std::string::npos) << out;
    char sourceDir[1024] = {};
    GetEnvironmentVariableA("MORVANTIS_SOURCE_DIR", sourceDir, sizeof sourceDir);
    tool = "bash '" + std::string(sourceDir) + "/tests/acceptance/diskimage.sh'";
    source = {"fat32", 96, 512};
    target = {"ntfs", 128, 512};
    treeFolder = "Documents";
    listItems = {"Music", "numbers.txt"};
    targetKept = {};
    plannedFiles = 5;
    sourceMd5 = Md5(1);

    ASSERT_NO_FATAL_FAILURE(StartOnDock(DemoDock()));
    if (IsSkipped())
        return;
    ASSERT_NO_FATAL_FAILURE(PlanByDragAndDrop());
    ASSERT_NO_FATAL_FAILURE(Screenshot("demo-selector"));
    ASSERT_NO_FATAL_FAILURE(ClickStart());
    ASSERT_NO_FATAL_FAILURE(WatchProgress("demo-progress"));
    ASSERT_NO_FATAL_FAILURE(WaitCompleted("demo-result"));
    const std::string report = std::string(getenv("MORVANTIS_BINARY_DIR")) + "/screenshots/demo-report.txt";
    ASSERT_NO_FATAL_FAILURE(SaveReport(simscene::WinPath(report)));
    ASSERT_NO_FATAL_FAILURE(CloseToSelector());
    ASSERT_NO_FATAL_FAILURE(Quit());
    JudgeImages();
}

}  // namespace
