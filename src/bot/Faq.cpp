/*
 * Joins the lines of the FAQ file into one reply; no lines give an empty string.
 */
#include "bot/Faq.h"

#include "chat/HomeFiles.h"
#include "core/TextFile.h"

namespace velisara {

std::string ReplyFaq(const std::filesystem::path& programFolder) {
    std::string reply;
    for (const std::string& line : ReadTextLines(programFolder / FaqFileName)) {
        reply += line + "\r\n";
    }
    return reply;
}

} // namespace velisara
