// Compare with File: the differences between the configuration on screen and a .twb or .json
// file, headless; the main window's File menu opens it on the file chosen and changes nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "WorkbenchTestSupport.h"
#include "config/ConfigStore.h"
#include "config/IOConfigBlock.h"
#include "config/JsonConfig.h"
#include "core/CompareFileDlg.h"
#include "core/ConfigFile.h"
#include "support/Fixtures.h"

static_assert(WindowLogicClass<CCompareFileDlg>);

namespace {

void Configure(CConfigStore& store, const std::string& name, const std::string& description) {
    store.Reset(true);
    store.IOConfig()->name = name;
    store.IOConfig()->description = description;
}

// The file's differences from a screen holding "Press" / "line 3", by the file's contents.
TEST(CompareFile, ListsEachDifferenceWithBothValuesOrWhyNothingWasCompared) {
    CTempDir dir;
    CConfigStore other;
    Configure(other, "Press", "line 4");
    ASSERT_EQ(WriteTwbFile(dir.File("other.twb").string(), other), 0);
    Configure(other, "Press", "line 3");
    ASSERT_EQ(WriteTwbFile(dir.File("same.twb").string(), other), 0);
    Configure(other, "Punch", "line 3");
    const std::string json = talvo::cli::ExportConfig(other).dump(2);
    std::ofstream(dir.File("other.json")) << json;
    std::ofstream(dir.File("empty.twb")).flush();
    std::ofstream(dir.File("short.twb"), std::ios::binary) << std::string("\1\0\0\0", 4) << std::string(400, '\0');
    std::ofstream(dir.File("broken.json")) << "{\"format\": ";
    std::ofstream(dir.File("unknown.json")) << json.substr(0, json.rfind('}')) << ", \"extra\": 1}";

    struct Case {
        const char* file;
        std::string summary;
        std::vector<CCompareRow> rows;
    };
    const Case cases[] = {
        {"other.twb",
         "1 difference between the configuration on screen and the file:",
         {{"io.description", "\"line 3\"", "\"line 4\""}}},
        {"other.json",
         "1 difference between the configuration on screen and the file:",
         {{"io.name", "\"Press\"", "\"Punch\""}}},
        {"same.twb", "The configuration on screen is the same as the file's.", {}},
        {"missing.twb", "Nothing was compared: it cannot be read.", {}},
        {"empty.twb", "Nothing was compared: it is empty.", {}},
        {"short.twb", "Nothing was compared: truncated: 404 of the 16640 bytes of a configuration file.", {}},
        {"unknown.json", "Nothing was compared: extra: unknown field.", {}},
    };
    CConfigStore screen;
    Configure(screen, "Press", "line 3");
    screen.ClearImage(); // as after an edit: the image is not the encoding of the blocks
    std::vector<uint8_t> image(screen.Image(), screen.Image() + CFG_IMAGE_SIZE);
    for (const Case& c : cases) {
        CCompareFileDlg dlg(screen, dir.File(c.file).string());
        EXPECT_EQ(dlg.View().title, "Compare with File");
        EXPECT_EQ(dlg.View().file, dir.File(c.file).string());
        EXPECT_EQ(dlg.View().summary, c.summary) << c.file;
        ASSERT_EQ(dlg.View().rows.size(), c.rows.size()) << c.file;
        for (size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(dlg.View().rows[i].field, c.rows[i].field) << c.file;
            EXPECT_EQ(dlg.View().rows[i].onScreen, c.rows[i].onScreen) << c.file;
            EXPECT_EQ(dlg.View().rows[i].inFile, c.rows[i].inFile) << c.file;
        }
        EXPECT_EQ(std::memcmp(screen.Image(), image.data(), image.size()), 0) << c.file << ": the screen changed";
    }
    CCompareFileDlg broken(screen, dir.File("broken.json").string());
    EXPECT_EQ(broken.View().summary.rfind("Nothing was compared: it is not valid JSON (", 0), 0u)
        << broken.View().summary;
}

using Main = WorkbenchFixture;

// File, Compare with File...: the file chosen is compared with the configuration on screen; the
// status, the configuration and the remembered file name stay as they were.
TEST_F(Main, CompareWithFileListsTheDifferencesAndChangesNothing) {
    CTempDir dir;
    Open(dir.Path().string(), "settings.cfg");
    ASSERT_EQ(View().name, "Pump 1");
    const std::string status = Status();
    CConfigStore file;
    Configure(file, "Pump 2", View().description);
    ASSERT_EQ(WriteTwbFile(dir.File("pump2.twb").string(), file), 0);

    ui.ExpectOpenFile("Compare with File", dir.File("pump2.twb").string())
        .DefaultName("settings.twb")
        .DefaultFolder(dir.Path().string() + "/")
        .Filter(CCompareFileDlg::FILTER)
        .FileMustExist(true);
    ui.ExpectModal<CCompareFileDlg>([](CCompareFileDlg& d) {
        bool named = false;
        for (const CCompareRow& r : d.View().rows)
            named = named || (r.field == "io.name" && r.onScreen == "\"Pump 1\"" && r.inFile == "\"Pump 2\"");
        EXPECT_TRUE(named) << d.View().summary;
        d.OnOK();
    });
    dlg->OnCompareWithFile();
    EXPECT_EQ(View().name, "Pump 1");
    EXPECT_EQ(Status(), status);
    EXPECT_EQ(dlg->FileName(), "settings.cfg");

    // Cancelling the file dialog opens nothing.
    ui.ExpectOpenFile("Compare with File", std::nullopt);
    dlg->OnCompareWithFile();
}

} // namespace
