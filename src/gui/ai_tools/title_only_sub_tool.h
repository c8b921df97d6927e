#pragma once

#include <string>

#include "gui/frame/screen.h"
#include "gui/frame/screen_host.h"

namespace tarvelo::gui {

// A sub-tool slot whose screen is not built yet: its frame with the screen's title.
class TitleOnlySubTool : public Screen {
  public:
    TitleOnlySubTool(ScreenHost& host, std::string key, std::string title_key)
        : _host(host), _key(std::move(key)), _title_key(std::move(title_key)) {}
    ~TitleOnlySubTool() override;

    std::string build(const std::string& parent) override;

  private:
    ScreenHost& _host;
    const std::string _key;
    const std::string _title_key;
    std::string _frame;
};

}  // namespace tarvelo::gui
