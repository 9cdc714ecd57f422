// A log line with a smile table, as the view and as the console get it: no control byte may reach the
// terminal but the line feeds that separate the lines of an entry, and the line made in one go is the
// step-by-step one, byte for byte.
#include "chat/LogLines.h"
#include "support/LogLineReference.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velisara;
    const std::string input(reinterpret_cast<const char*>(data), size);
    // Up to three smile masks before the text, each ended by 0x00.
    SmileTable smiles;
    std::size_t at = 0;
    for (int n = 0; n < 3; ++n) {
        const std::size_t end = input.find('\0', at);
        if (end == std::string::npos) {
            break;
        }
        smiles.Smiles.push_back({input.substr(at, end - at), "s" + std::to_string(n) + ".gif"});
        at = end + 1;
    }
    const std::string text = input.substr(at);
    const std::string html = test::FormatLogLine(text, "blue", "12:00:00", smiles);
    const LogLine made = MakeLogLine(text, "blue", "12:00:00", smiles);
    const LogLine reference = test::MakeLogLineStepByStep(text, "blue", "12:00:00", smiles);
    if (made.Html != reference.Html || made.Plain != reference.Plain || html != reference.Html) {
        std::abort();
    }
    for (const std::string& shown : {LogLineAsPlainText(html), ConsoleText(text), made.Plain}) {
        for (const char c : shown) {
            const auto byte = static_cast<unsigned char>(c);
            if ((byte < 0x20 && c != '\n' && c != '\t') || byte == 0x7F) {
                std::abort();
            }
        }
    }
    return 0;
}
