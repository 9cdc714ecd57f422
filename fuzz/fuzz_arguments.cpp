// The parsers of the commands' quoted arguments: the host of "!скан", the word of "!миксер", the text
// normalisation of the command table.
#include "bot/Commands.h"
#include "bot/WordMixer.h"
#include "core/Random.h"
#include "services/ShareScan.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velisara;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string host = ScanHost(text);
    if (host.size() > 100) {
        std::abort();
    }
    if (IsPlainHost(host) && host.find_first_of("/\\@ \r\n") != std::string::npos) {
        std::abort();
    }
    ScriptedRandom random({7, 3, 1, 4, 1, 5, 9, 2, 6});
    (void)MixWord("bot", text, random);
    if (NormalizeText(text).size() != text.size()) {
        std::abort();
    }
    return 0;
}
