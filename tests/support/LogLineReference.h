// The chat log's line as its definition makes it: one replacement over the whole line at a time. The bot
// makes it in one pass (MakeLogLine); tests, benchmarks and the fuzz target check and measure that against
// this. Its pictures are found its own way (whole markers searched for, not parsed), so that a fault in the
// bot's cannot hide in both; the lines written out by hand in the tests check both.
#pragma once

#include "chat/LogLines.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace velisara::test {
namespace reference {

inline std::string Marker(int number) {
    return "\x12Smile" + std::to_string(number) + "\x12";
}

inline const std::string PictureStart = "<img src=\"Smiles/";
inline const std::string PictureEnd = "\" align=\"Middle\">";

// A line shows at most this many pictures; the smile codes after them stay text, so that a line of smiles
// costs no more than a few times its text.
inline constexpr std::size_t MaxPicturesPerLine = 100;

// The smile markers of a line that holds more than MaxPicturesPerLine of them: from left to right, the
// nearest marker of any smile is found and replaced, by its picture while fewer than MaxPicturesPerLine are
// shown, then by its code as the log shows text.
inline std::string MarkersToPictures(const std::string& line, const SmileTable& smiles) {
    std::string out;
    std::size_t pos = 0;
    std::size_t shown = 0;
    for (;;) {
        std::size_t nearest = std::string::npos;
        int which = 0;
        for (int n = 1; n <= smiles.SmileCount(); ++n) {
            const std::size_t at = line.find(Marker(n), pos);
            if (at < nearest) {
                nearest = at;
                which = n;
            }
        }
        if (nearest == std::string::npos) {
            break;
        }
        const Smile& smile = smiles.Smiles[static_cast<std::size_t>(which - 1)];
        out.append(line, pos, nearest - pos);
        out += shown++ < MaxPicturesPerLine ? PictureStart + smile.File + PictureEnd
                                            : ReplaceAll(ReplaceAll(smile.Mask, "<", "&lt;"), ">", "&gt;");
        pos = nearest + Marker(which).size();
    }
    out.append(line, pos);
    return out;
}

// The smile markers of a line as their pictures: a line of more than MaxPicturesPerLine of them as
// MarkersToPictures makes it, any other smile by smile.
inline std::string PicturesOfMarkers(std::string line, const SmileTable& smiles) {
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

// The HTML line made one replacement over the whole line at a time.
inline std::string FormatLogLineStepByStep(std::string_view text, std::string_view colour,
                                           std::string_view longTime, const SmileTable& smiles) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= 32; })) {
        return {};
    }
    std::string line(text);
    // Most passes find nothing to replace; they then leave the line as it is, without a copy.
    const auto replace = [&line](std::string_view from, std::string_view to) {
        if (!from.empty() && line.find(from) != std::string::npos) {
            line = ReplaceAll(line, from, to);
        }
    };
    for (int n = 1; n <= smiles.SmileCount(); ++n) {
        replace(smiles.Smiles[static_cast<std::size_t>(n - 1)].Mask, Marker(n));
    }
    replace("<", "&lt;");
    replace(">", "&gt;");
    if (line.find("\r\n") != std::string::npos) {
        replace("\r\n", "<br>[" + std::string(longTime) + "] ");
    }
    static const std::pair<std::string_view, std::string_view> codes[] = {
        {"[b]", "<b>"}, {"[/b]", "</b>"}, {"[i]", "<i>"}, {"[/i]", "</i>"}, {"[u]", "<u>"}, {"[/u]", "</u>"},
    };
    for (const auto& [code, tag] : codes) {
        replace(code, tag);
    }
    line = PicturesOfMarkers(std::move(line), smiles);
    std::string result = "<font color=\"";
    result += colour;
    result += "\">[";
    result += longTime;
    result += "] ";
    result += line;
    result += "</font></b></i></u><br>";
    return result;
}

} // namespace reference

// The window's HTML line for text (CP1251) in the colour, stamped with longTime; empty for a blank text.
inline std::string FormatLogLine(std::string_view text, std::string_view colour, std::string_view longTime,
                                 const SmileTable& smiles) {
    return MakeLogLine(text, colour, longTime, smiles).Html;
}

// The log entry as the definition makes it, step by step.
inline LogLine MakeLogLineStepByStep(std::string_view text, std::string_view colour,
                                     std::string_view longTime, const SmileTable& smiles) {
    LogLine line;
    line.Html = reference::FormatLogLineStepByStep(text, colour, longTime, smiles);
    if (!line.Html.empty()) {
        line.Plain = MarkContinuationLines(
            LogLineAsPlainText(reference::FormatLogLineStepByStep(text, colour, longTime, {})));
    }
    return line;
}

} // namespace velisara::test
