#include "bot/Info.h"

#include "core/Cp1251.h"

namespace velisara {

std::string ReplyInfo() {
    static const std::string text =
        cp1251("Velisara v 2.16. Автор: команда разработчиков Velisara.\r\n"
               "Отдельное спасибо Тэлине за составление начальной словарной базы и идею сделать бота "
               "девушкой. :) И господам, поделившимся исходниками IChat клиента.");
    return text;
}

} // namespace velisara
