// The tools check with the real tool provisioning against a local HTTPS release server
// (test authority, published sums): a missing yt-dlp is installed into the tools folder
// while the download buttons are held back.
#include <gtest/gtest.h>

#include "core/tools/deps_fixture.h"
#include "core/tools/tools_dir.h"
#include "gui/frame/maintenance_fixture.h"

namespace tarvelo::gui::testing {
namespace {

class ProvisioningTest : public MaintenanceTest {
  protected:
    ProvisioningTest() {
        release.publish_ytdlp(YTDLP);
        core::ToolsConfig config;
        config.sources = release.sources();
        config.download = core::test::test_download_options(ca);
        tools = tool_provisioning(config);
    }

    static inline const std::string YTDLP = "#!/bin/sh\necho 2026.12.01\n";
    testkit::TestCa ca;
    core::test::ReleaseServer release{ca};
};

TEST_F(ProvisioningTest, MissingYtdlpIsInstalledAndStamped) {
    make_maintained_app();
    ASSERT_FALSE(core::is_ytdlp_managed_copy_present());
    maintenance->_check_deps();
    EXPECT_EQ(status_text(), "Instalando componentes necesarios...");
    EXPECT_EQ(button_states(), std::vector<std::string>{"disabled"});

    ASSERT_TRUE(status_becomes("Componentes instalados correctamente."));
    EXPECT_EQ(status_color(), COLORS.success);
    EXPECT_EQ(button_states(), std::vector<std::string>{"normal"});
    const std::filesystem::path tools_dir = core::get_tools_dir();
    EXPECT_EQ(testkit::read_file(tools_dir / "yt-dlp"), YTDLP);
    EXPECT_TRUE(std::filesystem::exists(tools_dir / ".ytdlp_update.json"));
}

}  // namespace
}  // namespace tarvelo::gui::testing
