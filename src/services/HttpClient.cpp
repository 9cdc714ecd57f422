#include "services/HttpClient.h"

#include "core/FileError.h"
#include "net/SharedLibrary.h"

#include <algorithm>
#include <cctype>
#include <curl/curl.h>
#include <memory>
#include <string_view>

namespace velisara {
namespace {

// The functions of libcurl that a download uses, looked up, and the library set up, at the first download.
struct CurlApi {
    SharedLibrary library{"libcurl.so.4"};
#define VELISARA_CURL(function) decltype(&::function) function = library.Find<decltype(::function)>(#function)
    VELISARA_CURL(curl_global_init);
    VELISARA_CURL(curl_easy_init);
    VELISARA_CURL(curl_easy_cleanup);
    VELISARA_CURL(curl_easy_setopt);
    VELISARA_CURL(curl_easy_perform);
    VELISARA_CURL(curl_easy_getinfo);
    VELISARA_CURL(curl_slist_append);
    VELISARA_CURL(curl_slist_free_all);
#undef VELISARA_CURL
    CurlApi() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
    }
};

// Loaded once (the first call of several threads waits for it); a failed load is tried again next time.
const CurlApi& Curl() {
    try {
        static const CurlApi api;
        return api;
    } catch (const std::exception& failure) {
        throw HttpError(failure.what());
    }
}

// What a transfer has received so far.
struct Received {
    std::size_t maxBody;
    std::string body;
    bool tooBig = false;
    bool headersEnded = false; // of the last response (a redirect's or a "100 Continue" comes first)
};

std::size_t Collect(char* bytes, std::size_t size, std::size_t count, void* into) {
    auto& received = *static_cast<Received*>(into);
    const std::size_t length = size * count;
    if (length > received.maxBody - received.body.size()) {
        received.tooBig = true;
        return 0; // anything but length stops the transfer
    }
    received.body.append(bytes, length);
    return length;
}

std::size_t CollectHeader(char* bytes, std::size_t size, std::size_t count, void* into) {
    auto& received = *static_cast<Received*>(into);
    const std::string_view line(bytes, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        received.headersEnded = false; // the status line of another response
    } else if (line == "\r\n" || line == "\n") {
        received.headersEnded = true;
    }
    return size * count;
}

int Progress(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1
                                                                       : 0; // non-zero aborts the transfer
}

bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

// What went wrong, in the words of the bot's other errors: the library's own text is English.
std::string FailureText(CURLcode result) {
    switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return "адрес сервера не найден";
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "адрес прокси не найден";
    case CURLE_COULDNT_CONNECT:
        return "не удаётся соединиться с сервером";
    case CURLE_OPERATION_TIMEDOUT:
        return "сервер не ответил вовремя";
    case CURLE_GOT_NOTHING:
        return "сервер закрыл соединение, ничего не ответив";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return "связь с сервером оборвалась";
    case CURLE_PARTIAL_FILE:
        return "страница оборвалась, не дойдя до конца";
    case CURLE_TOO_MANY_REDIRECTS:
        return "слишком много перенаправлений";
    case CURLE_UNSUPPORTED_PROTOCOL:
        return "перенаправление на адрес не http и не https";
    case CURLE_URL_MALFORMAT:
        return "адрес записан с ошибкой";
    case CURLE_WEIRD_SERVER_REPLY:
        return "сервер ответил не по протоколу HTTP";
    case CURLE_SSL_CONNECT_ERROR:
        return "не удаётся установить защищённое соединение";
    case CURLE_PEER_FAILED_VERIFICATION:
        return "сертификат сервера не прошёл проверку";
    case CURLE_SSL_CACERT_BADFILE:
        return "не читаются сертификаты удостоверяющих центров";
    case CURLE_BAD_CONTENT_ENCODING:
        return "страница сжата неизвестным способом";
    case CURLE_ABORTED_BY_CALLBACK:
        return "загрузка отменена";
    case CURLE_OUT_OF_MEMORY:
        return "не хватает памяти";
    default:
        return "ошибка загрузки (код " + std::to_string(static_cast<int>(result)) + ")";
    }
}

} // namespace

bool IsHttpUrl(const std::string& url) {
    return StartsWithIgnoringCase(url, "http://") || StartsWithIgnoringCase(url, "https://");
}

std::string HttpGet(const std::string& url, const HttpLimits& limits, const std::stop_token& stop) {
    if (!IsHttpUrl(url)) {
        throw HttpError(url + ": загружаются только адреса http и https");
    }
    const CurlApi& api = Curl();
    const std::unique_ptr<CURL, void (*)(CURL*)> curl(api.curl_easy_init(), api.curl_easy_cleanup);
    if (!curl) {
        throw HttpError(url + ": загрузку не удаётся начать");
    }
    const std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(
        api.curl_slist_append(nullptr, "Accept: text/html, */*"), api.curl_slist_free_all);
    Received received{limits.MaxBody, {}};
    char error[CURL_ERROR_SIZE] = "";
    CURL* c = curl.get();
    api.curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    api.curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    api.curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    api.curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    api.curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    api.curl_easy_setopt(c, CURLOPT_USERAGENT, "Mozilla/3.0 (compatible; Indy Library)");
    api.curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    api.curl_easy_setopt(c, CURLOPT_PROXY, "");      // no proxy, whatever the environment says
    api.curl_easy_setopt(c, CURLOPT_COOKIEFILE, ""); // the cookie engine, in memory only
    api.curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    api.curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.Connect.count()));
    api.curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.Whole.count()));
    api.curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, limits.LowSpeedBytes);
    api.curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                         std::max(1L, static_cast<long>(limits.LowSpeedTime.count() / 1000)));
    api.curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
    api.curl_easy_setopt(c, CURLOPT_WRITEDATA, &received);
    api.curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, CollectHeader);
    api.curl_easy_setopt(c, CURLOPT_HEADERDATA, &received);
    api.curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    api.curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
    api.curl_easy_setopt(c, CURLOPT_XFERINFODATA, &stop);
    api.curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    const CURLcode result = api.curl_easy_perform(c);
    if (received.tooBig) {
        throw HttpError(url + ": страница больше " + std::to_string(limits.MaxBody / 1024) +
                        " КБ, загрузка прервана");
    }
    if (result == CURLE_OUT_OF_MEMORY && !received.headersEnded && !error[0]) {
        // The library keeps a header line of at most 100 KB and says no more than "out of memory" of a
        // longer one; the body (which is bounded above) has not begun.
        throw HttpError(url + ": строка заголовка ответа длиннее 100 КБ, загрузка прервана");
    }
    if (result != CURLE_OK) {
        // The system's reason, when there is one, is the clearest: «соединение отвергнуто».
        long system = 0;
        api.curl_easy_getinfo(c, CURLINFO_OS_ERRNO, &system);
        throw HttpError(url + ": загрузка не удалась (" + FailureText(result) +
                        (system != 0 ? ": " + SystemErrorText(static_cast<int>(system)) : std::string()) +
                        ")");
    }
    if (!received.headersEnded) {
        throw HttpError(url + ": ответ сервера оборвался, не дойдя до конца заголовков");
    }
    long status = 0;
    api.curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
        throw HttpError(url + ": сервер ответил кодом " + std::to_string(status));
    }
    if (received.body.empty()) {
        throw HttpError(url + ": сервер прислал пустую страницу");
    }
    return std::move(received.body);
}

} // namespace velisara
