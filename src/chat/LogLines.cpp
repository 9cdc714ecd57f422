#include "chat/LogLines.h"

#include "chat/HomeFiles.h"
#include "core/Cp1251.h"
#include "core/IniFile.h"
#include "core/TextHelpers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

namespace velisara {
namespace {

std::string Marker(int number) {
    return "\x12Smile" + std::to_string(number) + "\x12";
}

const std::string PictureStart = "<img src=\"Smiles/";
const std::string PictureEnd = "\" align=\"Middle\">";

// A line shows at most this many pictures; the smile codes after them stay text, so that a line of smiles
// costs no more than a few times its text.
constexpr std::size_t MaxPicturesPerLine = 100;

// The smile markers of a line that may hold more than MaxPicturesPerLine of them: the first ones, left to
// right, as pictures, the others as their codes.
std::string MarkersToPictures(const std::string& line, const SmileTable& smiles) {
    static const std::string_view start = "\x12Smile";
    std::string out;
    out.reserve(line.size());
    std::size_t pos = 0;
    std::size_t shown = 0;
    for (std::size_t at; (at = line.find(start, pos)) != std::string::npos;) {
        const std::size_t digits = at + start.size();
        const std::size_t close = line.find('\x12', digits);
        int n = 0;
        const bool marker =
            close != std::string::npos && close > digits && line[digits] != '0' &&
            std::from_chars(line.data() + digits, line.data() + close, n).ptr == line.data() + close &&
            n >= 1 && n <= smiles.SmileCount();
        if (!marker) {
            out.append(line, pos, at + 1 - pos);
            pos = at + 1;
            continue;
        }
        out.append(line, pos, at - pos);
        const Smile& smile = smiles.Smiles[static_cast<std::size_t>(n - 1)];
        if (shown < MaxPicturesPerLine) {
            out += PictureStart;
            out += smile.File;
            out += PictureEnd;
            ++shown;
        } else {
            out += ReplaceAll(ReplaceAll(smile.Mask, "<", "&lt;"), ">", "&gt;");
        }
        pos = close + 1;
    }
    out.append(line, pos);
    return out;
}

// The smile markers of a line as their pictures: a line of more than MaxPicturesPerLine of them as
// MarkersToPictures makes it, any other smile by smile.
std::string PicturesOfMarkers(std::string line, const SmileTable& smiles) {
    if (static_cast<std::size_t>(std::count(line.begin(), line.end(), '\x12')) > 2 * MaxPicturesPerLine) {
        return MarkersToPictures(line, smiles);
    }
    for (int n = 1; n <= smiles.SmileCount(); ++n) {
        const std::string marker = Marker(n);
        if (line.find(marker) != std::string::npos) {
            line =
                ReplaceAll(line, marker,
                           PictureStart + smiles.Smiles[static_cast<std::size_t>(n - 1)].File + PictureEnd);
        }
    }
    return line;
}

void AppendCodePoint(std::string& out, char32_t cp) {
    // Control characters (C0, DEL and C1) would reach the terminal as commands.
    if (cp == '\t') {
        out += '\t';
        return;
    }
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
        out += '?';
        return;
    }
    AppendUtf8(out, cp);
}

// What each CP1251 byte shows as on a terminal, in UTF-8 (control bytes as "?"), made once.
// Eight bytes to an entry: an entry is then found with a shift, not a multiplication, and read in one load
// (a third less time for a line).
struct alignas(8) ShownByte {
    char bytes[4];
    std::uint8_t length;
};
const std::array<ShownByte, 256>& ShownBytes() {
    static const std::array<ShownByte, 256> table = [] {
        std::array<ShownByte, 256> made{};
        for (std::size_t b = 0; b < 256; ++b) {
            std::string shown;
            AppendCodePoint(shown, Cp1251CodePoint(static_cast<std::uint8_t>(b)));
            std::copy(shown.begin(), shown.end(), made[b].bytes);
            made[b].length = static_cast<std::uint8_t>(shown.size());
        }
        return made;
    }();
    return table;
}

// Appends the terminal form of text, which holds neither "<" nor "&".
void AppendShown(std::string& out, std::string_view text) {
    const auto& table = ShownBytes();
    const std::size_t start = out.size();
    out.resize(start + 3 * text.size()); // a CP1251 byte never takes more than three
    char* to = out.data() + start;
    for (const char c : text) {
        const ShownByte& shown = table[static_cast<std::uint8_t>(c)];
        std::copy_n(shown.bytes, 3, to);
        to += shown.length;
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
}

// The code point of an entity name or number ("amp", "#38", "#x26"), or 0.
char32_t Entity(std::string_view name) {
    if (name.size() > 1 && name[0] == '#') {
        const bool hex = name[1] == 'x' || name[1] == 'X';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        unsigned long value = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
        if (error != std::errc() || end != digits.data() + digits.size() || value == 0 || value > 0x10FFFF ||
            (value >= 0xD800 && value <= 0xDFFF)) {
            return 0;
        }
        return static_cast<char32_t>(value);
    }
    static const std::pair<std::string_view, char32_t> named[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", 0xA0},
    };
    for (const auto& [entity, cp] : named) {
        if (name == entity) {
            return cp;
        }
    }
    return 0;
}

} // namespace

SmileTable LoadSmiles(const std::filesystem::path& programFolder) {
    const IniDocument ini = IniDocument::Load(programFolder / SmilesFolderName / "Smiles.ini");
    const int count = std::min(ini.ReadInteger("Options", "Count", 0), MaxSmiles);
    SmileTable table;
    for (int n = 1; n <= count; ++n) {
        const std::string section = "Smile" + std::to_string(n);
        table.Smiles.push_back({ini.ReadString(section, "Mask", ""), ini.ReadString(section, "File", "")});
    }
    return table;
}

namespace {

bool IsBlank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= 32; });
}

// The formatting codes of the chat and their tags; "[b]" and "[/b]" differ in their second byte, so at most
// one code starts at a place.
constexpr std::pair<std::string_view, std::string_view> FormattingCodes[] = {
    {"[b]", "<b>"}, {"[/b]", "</b>"}, {"[i]", "<i>"}, {"[/i]", "</i>"}, {"[u]", "<u>"}, {"[/u]", "</u>"},
};

// The length of the formatting code at the start of text, or 0; tag is then its tag.
std::size_t CodeAt(std::string_view text, std::string_view& tag) {
    for (const auto& [code, codeTag] : FormattingCodes) {
        if (text.substr(0, code.size()) == code) {
            tag = codeTag;
            return code.size();
        }
    }
    return 0;
}

// The smile codes of the line replaced by markers, smile by smile as the step-by-step line does, but
// looking only for the codes whose first byte the line can hold. False when no smile was there.
bool MarkSmiles(std::string_view text, const SmileTable& smiles, std::string& marked) {
    // Whether the line holds a byte: 0 not yet asked, 1 no, 2 yes. Only the first bytes of the codes are
    // asked about, each once.
    std::array<std::uint8_t, 256> holds{};
    bool replaced = false;
    std::string_view line = text;
    for (int n = 1; n <= smiles.SmileCount(); ++n) {
        const std::string& mask = smiles.Smiles[static_cast<std::size_t>(n - 1)].Mask;
        if (mask.empty()) {
            continue;
        }
        std::uint8_t& first = holds[static_cast<unsigned char>(mask.front())];
        if (first == 0) {
            first = text.find(mask.front()) == std::string_view::npos ? 1 : 2;
        }
        if (first == 1 || line.find(mask) == std::string_view::npos) {
            continue;
        }
        std::string next = ReplaceAll(line, mask, Marker(n));
        marked.swap(next);
        line = marked;
        if (!replaced) {
            // A marker's bytes are in the line from now on.
            for (const char c : std::string_view("\x12Smile0123456789")) {
                holds[static_cast<unsigned char>(c)] = 2;
            }
            replaced = true;
        }
    }
    return replaced;
}

// The line's escapes, line breaks and formatting codes in one pass, as the step-by-step line makes them
// one after the other (none of them makes a place where another applies).
void AppendEscaped(std::string& out, std::string_view line, std::string_view longTime) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        // The bytes up to the next one that may start something, at once.
        static constexpr auto starts = [] {
            std::array<bool, 256> table{};
            for (const unsigned char c : {'<', '>', '\r', '['}) {
                table[c] = true;
            }
            return table;
        }();
        std::size_t plain = i;
        while (plain < line.size() && !starts[static_cast<unsigned char>(line[plain])]) {
            ++plain;
        }
        if (plain > i) {
            out.append(line, i, plain - i);
            i = plain;
            if (i == line.size()) {
                break;
            }
        }
        const char c = line[i];
        std::string_view tag;
        std::size_t code = 0;
        if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '\r' && i + 1 < line.size() && line[i + 1] == '\n') {
            out += "<br>[";
            out += longTime;
            out += "] ";
            ++i;
        } else if (c == '[' && (code = CodeAt(line.substr(i), tag)) > 0) {
            out += tag;
            i += code - 1;
        } else {
            out += c;
        }
    }
}

std::string FastHtml(std::string_view text, std::string_view colour, std::string_view longTime,
                     const SmileTable& smiles) {
    std::string marked;
    const bool smiled = MarkSmiles(text, smiles, marked);
    const std::string_view line = smiled ? std::string_view(marked) : text;
    std::string result;
    result.reserve(line.size() + line.size() / 8 + colour.size() + longTime.size() + 48);
    result += "<font color=\"";
    result += colour;
    result += "\">[";
    result += longTime;
    result += "] ";
    // Markers become pictures also where the text itself held one (as the step-by-step line does).
    if (!smiled && line.find('\x12') == std::string_view::npos) {
        AppendEscaped(result, line, longTime);
    } else {
        std::string body;
        body.reserve(line.size() + 16);
        AppendEscaped(body, line, longTime);
        result += PicturesOfMarkers(std::move(body), smiles);
    }
    result += "</font></b></i></u><br>";
    return result;
}

// The console's text of a line without smiles, straight from the text: what LogLineAsPlainText makes of
// its HTML, when the text holds no "&" (the only way an entity of its own could get into the HTML).
std::string FastPlain(std::string_view text, std::string_view longTime) {
    const auto& shown = ShownBytes();
    // Room for the most the text can take: three bytes for a byte, and a stamp for every line break.
    std::size_t breaks = 0;
    for (std::size_t at = text.find('\r'); at != std::string_view::npos; at = text.find('\r', at + 1)) {
        ++breaks;
    }
    std::string out;
    out.resize((breaks + 1) * (longTime.size() + 6) + 3 * text.size() + sizeof(ShownByte::bytes));
    char* to = out.data();
    const auto put = [&to](std::string_view bytes) {
        std::copy(bytes.begin(), bytes.end(), to);
        to += bytes.size();
    };
    const auto stamp = [&] {
        put("[");
        put(longTime);
        put("] ");
    };
    stamp();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        std::string_view tag;
        std::size_t code = 0;
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // A new line of the entry, indented.
            put("\n  ");
            stamp();
            ++i;
        } else if (c == '[' && (code = CodeAt(text.substr(i), tag)) > 0) {
            i += code - 1;
        } else {
            // All four bytes of the entry at once (one move; a copy of a length known only at run time
            // would be a call), of which the first ones count.
            const ShownByte& byte = shown[static_cast<unsigned char>(c)];
            std::memcpy(to, byte.bytes, sizeof byte.bytes);
            to += byte.length;
        }
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
    return out;
}

} // namespace

LogLine MakeLogLine(std::string_view text, std::string_view colour, std::string_view longTime,
                    const SmileTable& smiles, LogForms forms) {
    if (IsBlank(text)) {
        return {};
    }
    LogLine line;
    if (forms.Html) {
        line.Html = FastHtml(text, colour, longTime, smiles);
    }
    if (!forms.Plain) {
        return line;
    }
    if (text.find('&') == std::string_view::npos) {
        line.Plain = FastPlain(text, longTime);
    } else {
        static const SmileTable none;
        line.Plain = MarkContinuationLines(LogLineAsPlainText(FastHtml(text, colour, longTime, none)));
    }
    return line;
}

std::string MarkContinuationLines(std::string text) {
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 3)) {
        text.insert(at + 1, "  ");
    }
    return text;
}

std::string LogLineAsPlainText(std::string_view html) {
    std::string out;
    out.reserve(html.size() * 2); // Cyrillic letters take two bytes in UTF-8
    std::size_t pos = 0;
    while (pos < html.size()) {
        const char c = html[pos];
        if (c == '<') {
            const std::size_t end = html.find('>', pos);
            if (end == std::string_view::npos) {
                break;
            }
            const std::string_view tag = html.substr(pos, end + 1 - pos);
            if (tag == "<br>" && end + 1 < html.size()) {
                out += '\n';
            }
            pos = end + 1;
            continue;
        }
        if (c == '&') {
            const std::size_t end = html.find(';', pos);
            if (end != std::string_view::npos && end - pos <= 10) {
                if (const char32_t cp = Entity(html.substr(pos + 1, end - pos - 1))) {
                    AppendCodePoint(out, cp);
                    pos = end + 1;
                    continue;
                }
            }
        }
        // The plain text up to the next tag or entity, at once.
        const std::size_t next = std::min(html.find('<', pos + 1), html.find('&', pos + 1));
        const std::size_t end = next == std::string_view::npos ? html.size() : next;
        AppendShown(out, html.substr(pos, end - pos));
        pos = end;
    }
    return out;
}

std::string ConsoleText(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += c;
        } else {
            AppendCodePoint(out, Cp1251CodePoint(static_cast<std::uint8_t>(c)));
        }
    }
    return out;
}

} // namespace velisara
