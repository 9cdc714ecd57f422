#include "core/TerminalText.h"

#include <cstddef>
#include <cstdint>

namespace velisara {
namespace {

constexpr char32_t Invalid = 0xFFFFFFFF;

// The code point that starts at text[at] and how many bytes it takes; Invalid and one byte for a byte
// that starts no well-formed sequence.
char32_t Decode(std::string_view text, std::size_t at, std::size_t& length) {
    const auto lead = static_cast<std::uint8_t>(text[at]);
    length = 1;
    if (lead < 0x80) {
        return lead;
    }
    std::size_t more = 0;
    char32_t code = 0;
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        more = 1, code = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        more = 2, code = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        more = 3, code = lead & 0x07, least = 0x10000;
    } else {
        return Invalid;
    }
    if (at + more >= text.size()) {
        return Invalid;
    }
    for (std::size_t i = 1; i <= more; ++i) {
        const auto next = static_cast<std::uint8_t>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            return Invalid;
        }
        code = (code << 6) | (next & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) {
        return Invalid;
    }
    length = more + 1;
    return code;
}

enum class Skip { Nothing, ControlSequence, String, OneMore };

// What an escape (ESC and the byte after it) or a C1 control starts.
Skip AfterIntroducer(char32_t introducer) {
    switch (introducer) {
    case '[':
    case 0x9B:
        return Skip::ControlSequence;
    case ']':
    case 'P':
    case 'X':
    case '^':
    case '_':
    case 0x9D:
    case 0x90:
    case 0x98:
    case 0x9E:
    case 0x9F:
        return Skip::String;
    case 'N':
    case 'O':
        return Skip::OneMore; // a single shift: it applies to the next character
    default:
        return Skip::Nothing;
    }
}

} // namespace

std::string WithoutTerminalControls(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    std::size_t at = 0;
    std::size_t length = 0;
    // Skips the code points of a sequence's body as the introducer says, from at.
    const auto skipBody = [&](Skip skip) {
        if (skip == Skip::ControlSequence) {
            // Parameters and intermediates, then one final byte.
            while (at < text.size()) {
                const auto byte = static_cast<std::uint8_t>(text[at]);
                if (byte >= 0x20 && byte < 0x40) {
                    ++at;
                    continue;
                }
                if (byte >= 0x40 && byte < 0x7F) {
                    ++at;
                }
                return;
            }
        } else if (skip == Skip::String) {
            // Up to BEL, ESC \ or ST. An unfinished string is no sequence: its introducer shows as "?",
            // and the text after it stays, so that nothing typed after a stray introducer is lost.
            const std::size_t body = at;
            while (at < text.size()) {
                const char32_t code = Decode(text, at, length);
                at += length;
                if (code == 0x07 || code == 0x9C) {
                    return;
                }
                if (code == 0x1B) {
                    if (at < text.size() && text[at] == '\\') {
                        ++at;
                    }
                    return;
                }
            }
            clean += '?';
            at = body;
        } else if (skip == Skip::OneMore && at < text.size()) {
            Decode(text, at, length);
            at += length;
        }
    };
    while (at < text.size()) {
        const char32_t code = Decode(text, at, length);
        const std::size_t start = at;
        at += length;
        if (code == Invalid) {
            clean += '?';
        } else if (code == 0x1B) {
            if (at >= text.size()) {
                break;
            }
            const auto next = static_cast<std::uint8_t>(text[at]);
            const Skip skip = AfterIntroducer(next);
            if (skip != Skip::Nothing) {
                ++at;
                skipBody(skip);
            } else {
                // ESC, intermediates, and one final byte.
                while (at < text.size() && static_cast<std::uint8_t>(text[at]) >= 0x20 &&
                       static_cast<std::uint8_t>(text[at]) < 0x30) {
                    ++at;
                }
                if (at < text.size() && static_cast<std::uint8_t>(text[at]) >= 0x30 &&
                    static_cast<std::uint8_t>(text[at]) < 0x7F) {
                    ++at;
                }
            }
        } else if (code >= 0x80 && code < 0xA0) {
            skipBody(AfterIntroducer(code));
        } else if ((code < 0x20 && code != '\t' && code != '\n') || code == 0x7F) {
            // dropped
        } else {
            clean.append(text, start, length);
        }
    }
    return clean;
}

} // namespace velisara
