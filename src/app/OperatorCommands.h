// The headless operator's commands, one per line of UTF-8 input.
#pragma once

#include "app/Application.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace velisara {

// "/quit", "/clear", "/about", ...; any other line goes to the common channel. Output about the command
// itself (such as a command that is not available) goes to out.
void RunOperatorCommand(Application& app, const std::string& line, std::FILE* out);

// What the operator typed (UTF-8) as the chat's CP1251 text; characters that CP1251 cannot hold go as "?",
// and the log says how many, once for the text.
std::string OperatorText(Application& app, std::string_view utf8);

// The text the window's error popup shows for an error that escaped an event handler (CP1251): «Возникла
// ошибка: » and the error's own text.
std::string ErrorPopupText(const std::exception& error);

} // namespace velisara
