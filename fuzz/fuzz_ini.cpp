// Random reads and writes on a fuzzed INI text: the document's kept line index must agree with a fresh
// parse of its text after every write.
#include "core/IniFile.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velisara;
    const std::string input(reinterpret_cast<const char*>(data), size);
    // The text, then after a 0xFF byte the operations: each is section, key, value between 0xFE bytes.
    const std::size_t split = input.find('\xFF');
    IniDocument document(input.substr(0, split));
    std::string ops = split == std::string::npos ? std::string() : input.substr(split + 1);
    const auto next = [&] {
        const std::size_t end = ops.find('\xFE');
        std::string piece = ops.substr(0, end);
        ops = end == std::string::npos ? std::string() : ops.substr(end + 1);
        return piece;
    };
    for (int step = 0; step < 64 && !ops.empty(); ++step) {
        const std::string section = next();
        const std::string key = next();
        const std::string value = next();
        (void)document.ReadString(section, key, "");
        (void)document.SectionExists(section);
        try {
            document.WriteString(section, key, value);
        } catch (const FileError&) {
            continue; // line breaks in a name or value are refused
        }
        const IniDocument fresh(document.Text());
        if (document.ReadString(section, key, "\x01") != fresh.ReadString(section, key, "\x01") ||
            document.SectionExists(section) != fresh.SectionExists(section)) {
            std::abort();
        }
    }
    return 0;
}
