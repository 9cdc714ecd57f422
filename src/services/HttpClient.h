// Fetching a web page over HTTP or HTTPS (libcurl), for the forecasts.
#pragma once

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <stop_token>
#include <string>

namespace velisara {

class HttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct HttpLimits {
    std::chrono::milliseconds Connect{10000};
    // The whole transfer, from the start of the connect to the last byte.
    std::chrono::milliseconds Whole{60000};
    // A transfer slower than LowSpeedBytes per second for LowSpeedTime is given up.
    long LowSpeedBytes = 16;
    std::chrono::milliseconds LowSpeedTime{20000};
    // A body larger than this is not taken: the transfer stops there (a real forecast page is about 100 KB).
    std::size_t MaxBody = 4 * 1024 * 1024;
};

// GET of an absolute http or https URL, with the request headers of an old desktop browser and no proxy;
// cookies that the server sets are kept for the redirects of this request, which are followed to http and
// https addresses only. Returns the body as the bytes received. Throws HttpError (its text in Russian, UTF-8)
// for a URL of any other scheme, no connection, no answer in time, an answer that ends before its headers
// do, a status that is not 2xx, an empty body, a body over MaxBody, or when a stop is requested.
std::string HttpGet(const std::string& url, const HttpLimits& limits, const std::stop_token& stop = {});

// True when the URL starts with "http://" or "https://" (in any case).
bool IsHttpUrl(const std::string& url);

} // namespace velisara
