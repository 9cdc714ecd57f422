/*
 * Builds the bot's fixed information text, version number included, once on the first call and
 * returns a copy of it each time.
 */
#include "bot/Info.h"

#include "core/Cp1251.h"
#include "core/Version.h"

namespace velisara {

std::string ReplyInfo() {
    static const std::string text =
        "Velisara v " + std::string(VersionNumber) +
        cp1251(". Автор: команда разработчиков Velisara.\r\n"
               "Отдельное спасибо Тэлине за составление начальной словарной базы и идею сделать бота "
               "девушкой. :) И господам, поделившимся исходниками IChat клиента.");
    return text;
}

} // namespace velisara
