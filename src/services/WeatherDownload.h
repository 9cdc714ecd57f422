// The operator's weather load: the forecast page is fetched off the main loop, then parsed and stored on it.
#pragma once

#include "net/MainLoop.h"
#include "net/WorkerThread.h"
#include "services/HttpClient.h"
#include "services/WeatherDays.h"

#include <filesystem>
#include <string>

namespace velisara {

class BotLog;

class WeatherLoader {
public:
    // The store "WEATHER" is written at store; what happens is logged in log.
    WeatherLoader(MainLoop& loop, BotLog& log, std::filesystem::path store, HttpLimits limits);

    // Starts fetching the page at url (UTF-8); the bot goes on answering meanwhile. When the page has come,
    // it is parsed and the store and Days are replaced; a page with too few table cells throws out of the
    // main loop's task (the error popup), leaving both as they were. A failed fetch shows "Не получается
    // соединиться!" and changes nothing. A second load while one runs is refused with a log line.
    void Load(const std::string& url);
    // Gives a load under way up; its result is dropped.
    void Stop();
    // Stops, and waits at most most for its thread to end (see WorkerThread::Finish).
    bool Finish(std::chrono::milliseconds most) { return worker_.Finish(most); }
    // Whether it was ever given work.
    bool Used() const { return worker_.Used(); }

    // True from a load's start until its page is stored or its failure shown.
    bool Loading = false;
    // The forecast of the days that the last load brought, kept for the whole run.
    WeatherDays Days{};

private:
    void Loaded(const std::string& page);
    void Failed(const std::string& why);
    void LogFailure(const std::string& why); // a line in the log, with the reason (UTF-8)

    BotLog& log_;
    std::filesystem::path store_;
    HttpLimits limits_;
    WorkerThread worker_; // last, so that it stops first
};

} // namespace velisara
