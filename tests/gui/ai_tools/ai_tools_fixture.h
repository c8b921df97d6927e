/*
 * Gives the AI tools tests a section whose sub-tools are probes: a probe writes its key and the
 * call it got into a log owned by the test, so the test can check what was built, shown, hidden or
 * stopped, and in which order. probe_rows makes the table rows with their factories, and a test
 * may swap one factory to put a real screen among the probes. AiToolsTest::make_section builds,
 * packs and shows the section, then lets Tk settle.
 */
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/ai_tools/ai_tools_screen.h"
#include "gui/downloader/downloader_fixture.h"
#include "gui/kit/colors.h"

namespace tarvelo::gui::testing {

// A sub-tool that notes what the section asks of it in a shared log, as "key:call".
class ProbeSubTool : public Screen {
  public:
    ProbeSubTool(ScreenHost& host, std::string key, std::vector<std::string>& log)
        : _host(host), _key(std::move(key)), _log(log) {}

    std::string build(const std::string& parent) override {
        _log.push_back(_key + ":build");
        frame = _host.kit.child_path(parent, _key);
        _host.interp.call({"frame", frame, "-bg", COLORS.bg_card});
        return frame;
    }
    void shown() override { _log.push_back(_key + ":shown"); }
    void hidden() override { _log.push_back(_key + ":hidden"); }
    std::optional<std::string> busy() const override { return busy_with; }
    void stop() override { _log.push_back(_key + ":stop"); }

    std::string frame;
    // Set by a test to make the probe report work; while it is empty, busy() returns nullopt.
    std::optional<std::string> busy_with;

  private:
    ScreenHost& _host;
    std::string _key;
    std::vector<std::string>& _log;
};

// The program's five rows (keys, icons, texts), each making a ProbeSubTool.
inline std::vector<SubToolEntry> probe_rows(std::vector<std::string>& log) {
    std::vector<SubToolEntry> rows = {
        {"transcriber", "transcriber", "ai_transcriber", "ai_transcriber_desc", {}},
        {"tts", "tts", "ai_tts", "ai_tts_desc", {}},
        {"translator", "mic", "ai_vt", "ai_vt_desc", {}},
        {"telegram", "telegram", "ai_telegram", "ai_telegram_desc", {}},
        {"scheduler", "scheduler", "ai_scheduler", "ai_scheduler_desc", {}},
    };
    for (SubToolEntry& row : rows) {
        // The key is copied because the rows move on before the factory runs; the log is held by
        // reference and must outlive the probes' use of it.
        row.factory = [key = row.key, &log](AiToolsScreen& section) -> std::unique_ptr<Screen> {
            return std::make_unique<ProbeSubTool>(section.host(), key, log);
        };
    }
    return rows;
}

// ScreenTest with an AI tools section of the test's rows, packed in `.w`.
class AiToolsTest : public ScreenTest {
  protected:
    // Members of a derived fixture are already gone here, so a fixture whose sub-tools use them
    // must reset the section in its own destructor.
    ~AiToolsTest() override { section.reset(); }

    void copy_icons() {
        const auto source =
            std::filesystem::path(TARVELO_TEST_SOURCE_DIR).parent_path() / "assets" / "icons";
        for (const auto& file : std::filesystem::directory_iterator(source)) {
            std::filesystem::copy_file(file.path(), icons / file.path().filename());
        }
    }

    void make_section(std::vector<SubToolEntry> rows, AiServices services = {}) {
        section = std::make_unique<AiToolsScreen>(host, std::move(services), std::move(rows));
        const std::string frame = section->build(".w");
        interp.call({"pack", frame, "-fill", "both", "-expand", 1});
        // The first sub-tool is built by this call, not by build().
        section->shown();
        tk::pump_idle(interp);
    }

    std::unique_ptr<AiToolsScreen> section;
};

}  // namespace tarvelo::gui::testing
