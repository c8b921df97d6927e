#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tarvelo::support {

// Cuts a byte stream that arrives in arbitrary pieces into lines ending at LF, CR LF
// or a lone CR. A line is handed on as soon as its end arrives (progress lines that
// end in CR must not wait for the next piece); a CR LF pair split across two pieces
// still ends one line only. Bytes are passed on untouched, without the line end.
class LineSplitter {
  public:
    using Handler = std::function<void(std::string_view line)>;

    void feed(std::string_view bytes, const Handler& on_line);
    // End of stream: hands on a last line that had no line end.
    void finish(const Handler& on_line);

  private:
    std::string _pending;
    bool _after_cr = false;
};

}  // namespace tarvelo::support
