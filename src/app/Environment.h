// What the programs (and tests) give the application: the bot's surroundings and the settings of its
// connection, its services and its saves that are not in the settings file.
#pragma once

#include "chat/Surroundings.h"
#include "net/Connection.h"
#include "net/HostLookup.h"
#include "services/HttpClient.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace velisara {

class StoreFiles;

struct Environment : Surroundings {
    // A line for the log at the start about where the home folder is (CP1251), or nothing.
    std::string HomeNote;
    ConnectionTiming Timing;
    HttpLimits WeatherLimits;
    // The shortest time between two saves of the statistics stores: the counts of the messages in between
    // gather in memory (zero: saved after every read from the server). Quitting saves what is gathered.
    std::chrono::milliseconds StatsSaveGap{0};
    // The shortest time between two saves of "Activity", whose counts gather in memory meanwhile (a kill
    // loses at most this much of them). Quitting saves what is gathered.
    std::chrono::milliseconds ActivitySaveGap{60000};
    // A minute of the "ReportEvery" setting (tests make it shorter).
    std::chrono::milliseconds ReportMinute{60000};
    // The longest a share scan may take, from its start (a scan waits for the ones asked before it) to the
    // reply, the look-up of a host name included.
    std::chrono::milliseconds ScanTimeout{5000};
    // How a share scan looks a host name up (the system's resolver when not set).
    HostResolver ResolveHost;
    // Where the kept statistics stores are read and saved (the disk when not set).
    StoreFiles* Files = nullptr;
    // When set, every packet goes here and no connection is made (for tests of what the bot sends).
    std::function<void(std::span<const std::uint8_t> packet)> Transport;
};

} // namespace velisara
