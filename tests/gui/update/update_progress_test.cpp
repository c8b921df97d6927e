// How the update window reads the staging's texts into its bar and percentage label.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/update/update_progress.h"

namespace tarvelo::gui {
namespace {

using enum BarMode;

// One row of the table. Only the view after the last text is compared, so a row with several texts
// shows what survives from the earlier ones.
struct Case {
    const char* name;
    std::vector<std::string> texts;  // read in order from the starting view
    UpdateProgressView expected;
};

// Also the expected result of rows whose text must be ignored: those views have to come back
// unchanged.
const UpdateProgressView START{};

TEST(UpdateProgressTest, ReadsEachShapeAsTheWindowShowsIt) {
    // Extraction percentages drop the fraction: 3 of 120 is 2.5 and reads "2%", 5 of 7 reads
    // "71%". A zero total reads "0%" with no division by it, and a negative percentage is kept as
    // it is. An amount in MB changes the mode and the label but leaves the bar's value, so 45
    // stays after "45%" and then "2.5 MB". A second extraction text moves the value but keeps the
    // first maximum, here 120.
    const std::vector<Case> cases = {
        {"start", {"Descargando actualización... 0%"}, {download, 0, 100, "0%"}},
        {"percent", {"Descargando actualización... 45%"}, {download, 45, 100, "45%"}},
        {"amount", {"Descargando actualización... 12.3 MB"}, {indeterminate, 0, 100, "12.3 MB"}},
        {"message alone",
         {"Descargando actualización... 45%", "Descargando actualización..."},
         {download, 45, 100, "45%"}},
        {"extract", {"Instalando actualización... (3/120 archivos)"}, {extract, 3, 120, "2%"}},
        {"extract end",
         {"Instalando actualización... (3/120 archivos)",
          "Instalando actualización... (120/120 archivos)"},
         {extract, 120, 120, "100%"}},
        {"decimal percent", {"Descargando actualización... 45.5%"}, START},
        {"signed percent", {"Descargando actualización... -5%"}, {download, -5, 100, "-5%"}},
        {"percent without digits", {"Descargando actualización... %"}, START},
        {"count not a number", {"Instalando actualización... (x/120 archivos)"}, START},
        {"extract without parenthesis", {"Instalando actualización... 3/120 archivos"}, START},
        {"three parts", {"Instalando actualización... (1/2/3 archivos)"}, START},
        {"zero total", {"Instalando actualización... (0/0 archivos)"}, {extract, 0, 0, "0%"}},
        {"percent and MB",
         {"Descargando actualización... 12.3 MB 45%"},
         {download, 45, 100, "45%"}},
        {"MB then percent",
         {"Descargando actualización... 1.0 MB", "Descargando actualización... 45%"},
         {download, 45, 100, "45%"}},
        {"MB, percent, MB",
         {"Descargando actualización... 1.0 MB", "Descargando actualización... 45%",
          "Descargando actualización... 2.5 MB"},
         {indeterminate, 45, 100, "2.5 MB"}},
        {"maximum set on entering the extraction only",
         {"Instalando actualización... (1/120 archivos)",
          "Instalando actualización... (5/7 archivos)"},
         {extract, 5, 120, "71%"}},
        {"unrelated text", {"Preparando..."}, START},
    };
    for (const Case& c : cases) {
        // Names the row in a failure, as all rows share the same four checks below.
        SCOPED_TRACE(c.name);
        UpdateProgressView view = START;
        for (const std::string& text : c.texts) {
            // Each text is read against the view the previous one left. That is how a message
            // without a number keeps the 45% before it.
            view = read_update_progress(text, view);
        }
        EXPECT_EQ(view.mode, c.expected.mode);
        EXPECT_EQ(view.value, c.expected.value);
        EXPECT_EQ(view.maximum, c.expected.maximum);
        EXPECT_EQ(view.percent_text, c.expected.percent_text);
    }
}

}  // namespace
}  // namespace tarvelo::gui
