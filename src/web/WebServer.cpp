/*
 * Serves the web view over HTTP or HTTPS. One acceptor thread takes connections from the listening
 * socket, asks the gate for a place, looks at the first bytes when the server speaks HTTPS, and
 * hands the socket to libmicrohttpd. The library's threads then call WebServerCalls, which gathers
 * a request's body and passes it through Handle, the handler and Respond. mutex_ guards the gate
 * and the maps of descriptors, starting connections and local addresses, which both sides use;
 * held_ and sniffing_ are touched by the acceptor alone. A WebStream answer stays open: Push adds
 * events, and Take, called by the library, drains them or suspends the connection. On destruction
 * the acceptor is joined before the library's daemon is stopped.
 */
#include "web/WebServer.h"

#include "net/SharedLibrary.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace velisara {
namespace {

// The functions of libmicrohttpd that the web view uses, looked up when the first web server starts: a bot
// without a web view carries neither the library nor the TLS libraries it brings (some megabytes).
struct MhdApi {
    // Has to stay the first member: the function pointers below are initialised from it in order
    // of declaration.
    SharedLibrary library{"libmicrohttpd.so.12"};
// The type comes from the library's header and the looked-up name from the same word, so a pointer
// cannot be declared with another function's signature.
#define VELISARA_MHD(function) decltype(&::function) function = library.Find<decltype(::function)>(#function)
    VELISARA_MHD(MHD_add_connection);
    VELISARA_MHD(MHD_add_response_header);
    VELISARA_MHD(MHD_create_response_from_buffer);
    VELISARA_MHD(MHD_create_response_from_callback);
    VELISARA_MHD(MHD_destroy_response);
    VELISARA_MHD(MHD_get_connection_info);
    VELISARA_MHD(MHD_get_connection_values);
    VELISARA_MHD(MHD_get_daemon_info);
    VELISARA_MHD(MHD_is_feature_supported);
    VELISARA_MHD(MHD_lookup_connection_value);
    VELISARA_MHD(MHD_queue_response);
    VELISARA_MHD(MHD_resume_connection);
    VELISARA_MHD(MHD_start_daemon);
    VELISARA_MHD(MHD_stop_daemon);
    VELISARA_MHD(MHD_suspend_connection);
#undef VELISARA_MHD
};

// Loaded once; a failed load is tried again by the next server.
const MhdApi& Mhd() {
    static const MhdApi api;
    return api;
}

// The order counts: -VERS-ALL empties the list of versions that NORMAL brings, and the two after
// it are then added back.
constexpr const char* TlsPriorities = "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2";

// Every page and answer says what it is and that nothing may be loaded from elsewhere or run inline.
void SecurityHeaders(MHD_Response* response) {
    Mhd().MHD_add_response_header(
        response, "Content-Security-Policy",
        "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; "
        "frame-ancestors 'none'; base-uri 'none'; form-action 'self'");
    Mhd().MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    Mhd().MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
    Mhd().MHD_add_response_header(response, "X-Frame-Options", "DENY");
}

// The value of one hex digit in either case, or -1 for any other character, which UrlDecoded takes
// as "not an escape".
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Header names are stored in lower case, ASCII letters only, because HTTP does not distinguish
// their case; Handle relies on this when it looks up "cookie" and "content-type". A header that
// comes twice keeps its last value.
MHD_Result CollectPair(void* into, MHD_ValueKind, const char* key, const char* value) {
    std::string name = key != nullptr ? key : "";
    for (char& c : name) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    (*static_cast<std::map<std::string, std::string>*>(into))[name] = value != nullptr ? value : "";
    return MHD_YES;
}

// Unlike header names, query names keep their case. A name without a value, as in "?all", arrives
// as a null value and is stored as an empty string.
MHD_Result CollectQuery(void* into, MHD_ValueKind, const char* key, const char* value) {
    (*static_cast<std::map<std::string, std::string>*>(into))[key != nullptr ? key : ""] =
        value != nullptr ? value : "";
    return MHD_YES;
}

// The cookies of a "Cookie:" header ("a=1; b=2").
std::map<std::string, std::string> CookiePairs(const std::string& header) {
    std::map<std::string, std::string> cookies;
    std::size_t at = 0;
    // For "a=1; b=2" the first round cuts "a=1" and goes on at 4, after the semicolon; the second
    // cuts " b=2" and drops the leading space. A piece without "=" is skipped.
    while (at < header.size()) {
        std::size_t end = header.find(';', at);
        if (end == std::string::npos) {
            end = header.size();
        }
        std::string pair = header.substr(at, end - at);
        const std::size_t start = pair.find_first_not_of(' ');
        pair = start == std::string::npos ? std::string() : pair.substr(start);
        const std::size_t equals = pair.find('=');
        if (equals != std::string::npos) {
            // The split is at the first "=", so a value may hold more of them. emplace keeps the
            // first of two cookies with the same name, and values are not decoded.
            cookies.emplace(pair.substr(0, equals), pair.substr(equals + 1));
        }
        at = end + 1;
    }
    return cookies;
}

// The client's numeric address without port or brackets, or an empty string when the library gives
// none or it is neither IPv4 nor IPv6.
std::string PeerOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        Mhd().MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (info == nullptr || info->client_addr == nullptr) {
        return {};
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (info->client_addr->sa_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(info->client_addr)->sin_addr, text,
                    sizeof text);
    } else if (info->client_addr->sa_family == AF_INET6) {
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(info->client_addr)->sin6_addr, text,
                    sizeof text);
    }
    return text;
}

// The address a connection came to, as a Host header names it: "10.0.0.1", "[::1]".
std::string LocalAddressOf(int fd) {
    // sockaddr_storage has room for either family; which one it is shows only in ss_family after
    // the call.
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        return {};
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (local.ss_family == AF_INET6) {
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&local)->sin6_addr, text, sizeof text);
        return "[" + std::string(text) + "]";
    }
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&local)->sin_addr, text, sizeof text);
    return text;
}

// The answer to plain HTTP on the HTTPS port: to the same host and page over HTTPS when the request names
// them, or a line that says to use https.
std::string PlainHttpAnswer(const std::string& request) {
    std::string path = "/";
    // The path is what stands between the first two spaces: "GET /log?a=1 HTTP/1.1" gives
    // "/log?a=1". Anything that does not begin with "/" leaves the path at "/".
    const std::size_t space = request.find(' ');
    const std::size_t end = space == std::string::npos ? space : request.find(' ', space + 1);
    if (end != std::string::npos && request[space + 1] == '/') {
        path = request.substr(space + 1, end - space - 1);
    }
    std::string host;
    // Each round looks at the line after a line break, so the request line itself is never taken
    // for a header. A last line that was cut off is still read, as substr stops at the end of the
    // text.
    for (std::size_t line = request.find("\r\n"); line != std::string::npos;
         line = request.find("\r\n", line + 2)) {
        const std::string header = request.substr(line + 2, request.find("\r\n", line + 2) - line - 2);
        if (header.size() > 5 && (header[0] == 'H' || header[0] == 'h') && header.substr(1, 4) == "ost:") {
            // The port in the Host header is kept, so "Host: bot:8443" leads back to the same
            // port. If only spaces follow the colon, host becomes empty and the answer is the 400
            // one.
            host = header.substr(5);
            host.erase(0, host.find_first_not_of(' '));
            break;
        }
    }
    // Host and path go into a header line of the answer, so a line break, quote, angle bracket or
    // space in either rules out the redirect. A request line without its version shows why: in
    // "GET /x\r\nHost: h" the second space comes after "Host:", so the path found would span two
    // lines.
    const bool safe = !host.empty() && host.find_first_of("\r\n\"<> ") == std::string::npos &&
                      path.find_first_of("\r\n\"<> ") == std::string::npos;
    const std::string body = "Здесь HTTPS: https://" + (safe ? host + path : std::string("…")) + "\n";
    // body.size() counts bytes, as Content-Length requires; the Cyrillic letters take two each in
    // UTF-8.
    std::string answer =
        std::string("HTTP/1.1 ") + (safe ? "301 Moved Permanently" : "400 Bad Request") +
        "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n";
    if (safe) {
        answer += "Location: https://" + host + path + "\r\n";
    }
    return answer + "\r\n" + body;
}

} // namespace

// Decodes in a single pass: "%41" gives 4 * 16 + 1 = 65, "A", while "%2541" gives "%41" and is not
// decoded again. A percent sign without two hex digits after it, as in "100%", stays as it is.
std::string UrlDecoded(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                   HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Splits before it decodes, so an escaped "&" or "=" inside a name or value stays part of it:
// "a=1%262&b" gives a = "1&2" and b = "". Of two pairs with the same name the last wins.
std::map<std::string, std::string> UrlencodedPairs(const std::string& text) {
    std::map<std::string, std::string> pairs;
    std::size_t at = 0;
    // When no further "&" is found, end is the text's size and at becomes one more than that,
    // which ends the loop; an empty text takes one round and adds nothing.
    while (at <= text.size()) {
        std::size_t end = text.find('&', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string pair = text.substr(at, end - at);
        if (!pair.empty()) {
            const std::size_t equals = pair.find('=');
            pairs[UrlDecoded(pair.substr(0, equals))] =
                equals == std::string::npos ? std::string() : UrlDecoded(pair.substr(equals + 1));
        }
        at = end + 1;
    }
    return pairs;
}

// Queues an event and wakes the connection if Take has suspended it. Returns false once the stream
// is closed, which tells the sender to drop it. The push that goes over the bound still returns
// true: it closes the stream and discards what waited, and the next push gets false.
bool WebStream::Push(const std::string& event) {
    MHD_Connection* resume = nullptr;
    {
        const MutexLock lock(mutex_);
        if (closed_) {
            return false;
        }
        // Counts what the socket's own buffer may hold as well as the text waiting here, so the
        // bound covers all that is kept for a slow browser.
        if (socketHolds_ + waiting_.size() + event.size() > BacklogBytes) {
            // A browser that does not read is let go, as a console is.
            closed_ = true;
            waiting_.clear();
        } else {
            waiting_ += event;
        }
        // Taking the pointer out under the lock makes sure that just one caller, Push or Close,
        // resumes a given suspension.
        resume = suspended_;
        suspended_ = nullptr;
    }
    // Outside the lock, which the library's threads take while they hold their own: a suspended connection
    // stays until it is resumed, so it is still there.
    if (resume != nullptr) {
        Mhd().MHD_resume_connection(resume);
    }
    return true;
}

// Events already queued are still sent: Take hands out what waits before it looks at closed_. The
// resume is needed because a suspended connection would not ask again and so would not learn of
// the end.
void WebStream::Close() {
    MHD_Connection* resume = nullptr;
    {
        const MutexLock lock(mutex_);
        closed_ = true;
        resume = suspended_;
        suspended_ = nullptr;
    }
    if (resume != nullptr) {
        Mhd().MHD_resume_connection(resume);
    }
}

// Respond sets this before the response is queued, so the bound in Push is right from the first
// byte sent.
void WebStream::SocketHolds(std::size_t bytes) {
    const MutexLock lock(mutex_);
    socketHolds_ = bytes;
}

bool WebStream::Closed() const {
    const MutexLock lock(mutex_);
    return closed_;
}

// Returns the number of bytes copied, -1 when the stream is closed and drained, or 0 after
// suspending the connection. An event longer than max goes out in several calls.
long WebStream::Take(char* into, std::size_t max, MHD_Connection* connection) {
    const MutexLock lock(mutex_);
    if (!waiting_.empty()) {
        const std::size_t n = std::min(max, waiting_.size());
        std::memcpy(into, waiting_.data(), n);
        waiting_.erase(0, n);
        return static_cast<long>(n);
    }
    if (closed_) {
        return -1;
    }
    // Nothing to send: the connection waits, without a thread, for the next event.
    suspended_ = connection;
    // Done under the same lock that sets suspended_: otherwise Push could see the pointer and
    // resume the connection before it was suspended, and it would then sleep with an event
    // waiting.
    Mhd().MHD_suspend_connection(connection);
    return 0;
}

// The connection is ending, so its pointer must not be resumed any more. Senders may still hold
// the stream; their next Push returns false.
void WebStream::Gone() {
    const MutexLock lock(mutex_);
    closed_ = true;
    suspended_ = nullptr;
    waiting_.clear();
}

// What a stream's response reads from, and the connection it belongs to.
struct WebStreamReader {
    std::shared_ptr<WebStream> Stream;
    MHD_Connection* Connection;

    // The position argument is not needed, as Take removes what it hands out. A 0 passed on here
    // means that Take has suspended the connection, so the library does not call again in a tight
    // loop.
    static ssize_t Read(void* cls, std::uint64_t, char* into, std::size_t max) {
        auto* reader = static_cast<WebStreamReader*>(cls);
        const long taken = reader->Stream->Take(into, max, reader->Connection);
        return taken < 0 ? MHD_CONTENT_READER_END_OF_STREAM : static_cast<ssize_t>(taken);
    }
    // Called when the library frees the response. Gone comes first, so that a sender still sharing
    // the stream finds it closed before the reader's share is dropped.
    static void End(void* cls) {
        auto* reader = static_cast<WebStreamReader*>(cls);
        reader->Stream->Gone();
        delete reader; // NOLINT: owned by the library's response until it lets go of it here
    }
};

namespace {
// The gate's number of a connection (its socket's context), or 0 for none.
ConnectionGate::Id IdOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        Mhd().MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info == nullptr
               ? 0
               : static_cast<ConnectionGate::Id>(reinterpret_cast<std::uintptr_t>(info->socket_context));
}
} // namespace

// The library's callbacks: a request's body gathered within its bound, then handled.
struct WebServerCalls {
    // What is kept between the library's several calls for one request; Answer makes it and
    // Finished deletes it.
    struct Pending {
        std::string Body;
        bool Answered = false; // refused as too large before its body came in whole
    };
    // Called several times for one request: first with an empty *context, when only the headers
    // are in, then once for each piece of the body, and last with *uploadSize at 0, when the
    // request is handled. Setting *uploadSize to 0 tells the library that a piece has been used
    // up.
    static MHD_Result Answer(void* self, MHD_Connection* connection, const char* url, const char* method,
                             const char*, const char* upload, std::size_t* uploadSize, void** context) {
        auto* server = static_cast<WebServer*>(self);
        if (*context == nullptr) {
            *context = new Pending; // NOLINT: the library hands it back until Finished
            server->RequestArrived(connection);
            // A body that says it is too large is refused at once, and not read; so is one that does not
            // say its length (no form of the pages is sent so). The connection is closed a moment later,
            // once the answer is out.
            const char* length = Mhd().MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                                   MHD_HTTP_HEADER_CONTENT_LENGTH);
            const char* chunked = Mhd().MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                                    MHD_HTTP_HEADER_TRANSFER_ENCODING);
            const bool tooLarge =
                length != nullptr && std::strtoull(length, nullptr, 10) > server->limits_.BodyBytes;
            // A request with neither header, such as a plain GET, has no body and goes on. One
            // with both a too large length and a transfer encoding gets 413, as the length is
            // looked at first.
            if (tooLarge || chunked != nullptr) {
                static_cast<Pending*>(*context)->Answered = true;
                server->CloseSoon(connection);
                return server->Refuse(connection, tooLarge ? 413 : 411) ? MHD_YES : MHD_NO;
            }
            return MHD_YES;
        }
        auto* pending = static_cast<Pending*>(*context);
        // The answer is already queued; pieces that still come in are dropped unread and must not
        // reach Handle.
        if (pending->Answered) {
            *uploadSize = 0;
            return MHD_YES;
        }
        if (*uploadSize != 0) {
            if (pending->Body.size() + *uploadSize > server->limits_.BodyBytes) {
                return MHD_NO; // more than its length said: the connection ends
            }
            pending->Body.append(upload, *uploadSize);
            *uploadSize = 0;
            return MHD_YES;
        }
        return server->Handle(connection, url, method, pending->Body) ? MHD_YES : MHD_NO;
    }
    // Called for a request that broke off as well as for one answered in full, so the body is
    // freed in both cases.
    static void Finished(void* self, MHD_Connection* connection, void** context, MHD_RequestTerminationCode) {
        delete static_cast<Pending*>(*context); // NOLINT: made in Answer
        *context = nullptr;
        static_cast<WebServer*>(self)->Answered(connection);
    }
    // socketContext lives as long as the connection: ConnectionStarted puts the gate's number
    // there, IdOf reads it for each request, and ConnectionClosed gets it back at the end.
    static void Notify(void* self, MHD_Connection* connection, void** socketContext,
                       MHD_ConnectionNotificationCode code) {
        auto* server = static_cast<WebServer*>(self);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            server->ConnectionStarted(connection, socketContext);
        } else {
            server->ConnectionClosed(*socketContext);
        }
    }
};

WebServer::WebServer(const ListenAddress& address, Handler handler, const std::string& certificatePem,
                     const std::string& keyPem, WebLimits limits, Notice notice)
    : handler_(std::move(handler)), limits_(limits), notice_(std::move(notice)), certificate_(certificatePem),
      key_(keyPem), gate_({limits.Connections, limits.PerAddress, limits.HeaderTime}) {
    // HTTPS needs both the certificate and the key. Without it Place skips the look at the first
    // bytes and hands connections straight on.
    secure_ = !certificate_.empty() && !key_.empty();
    if (secure_ && Mhd().MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES) {
        throw std::runtime_error("HTTPS: библиотека libmicrohttpd собрана без TLS");
    }
    sockaddr_storage where{};
    socklen_t length = 0;
    if (address.Ipv6) {
        auto* six = reinterpret_cast<sockaddr_in6*>(&where);
        six->sin6_family = AF_INET6;
        six->sin6_port = htons(static_cast<std::uint16_t>(address.Port));
        ::inet_pton(AF_INET6, address.Host.c_str(), &six->sin6_addr);
        length = sizeof(sockaddr_in6);
    } else {
        auto* four = reinterpret_cast<sockaddr_in*>(&where);
        four->sin_family = AF_INET;
        four->sin_port = htons(static_cast<std::uint16_t>(address.Port));
        ::inet_pton(AF_INET, address.Host.c_str(), &four->sin_addr);
        length = sizeof(sockaddr_in);
    }
    // The server's own listening socket: the connections are taken here, within the limits, and handed on.
    listener_ = UniqueFd(::socket(where.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const int on = 1;
    // Has to be set before bind. With it an IPv6 listener takes no IPv4 clients, so a separate
    // IPv4 listener can use the same port.
    if (address.Ipv6) {
        ::setsockopt(listener_.Fd(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    }
    ::setsockopt(listener_.Fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (!listener_.Valid() || ::bind(listener_.Fd(), reinterpret_cast<sockaddr*>(&where), length) != 0 ||
        ::listen(listener_.Fd(), SOMAXCONN) != 0) {
        throw std::runtime_error("веб-просмотр не слушает на " + address.Text() + ": " +
                                 std::strerror(errno));
    }
    // Asks for the port really bound: when the address names port 0, the system picks a free one
    // and only this call tells which.
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    ::getsockname(listener_.Fd(), reinterpret_cast<sockaddr*>(&bound), &boundLength);
    port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);

    // The library opens no port of its own, which is why the start below gets port 0. Suspending
    // and resuming is what WebStream depends on, and the inter-thread channel lets the acceptor's
    // thread wake the library's for a new connection.
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME |
                     MHD_USE_NO_LISTEN_SOCKET | MHD_USE_ITC;
    if (address.Ipv6) {
        flags |= MHD_USE_IPv6;
    }
    if (secure_) {
        flags |= MHD_USE_TLS;
    }
    std::vector<MHD_OptionItem> options = {
        // Room for the connections that are being closed to make room.
        {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(limits_.Connections + 64), nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(limits_.RequestHeaderBytes + 16 * 1024),
         nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(limits_.IdleTime.count()), nullptr},
        {MHD_OPTION_THREAD_POOL_SIZE, static_cast<intptr_t>(limits_.Threads), nullptr},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&WebServerCalls::Finished), this},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&WebServerCalls::Notify), this},
    };
    if (secure_) {
        // The pointers lead into members, not into the constructor's arguments, so the texts last
        // until the destructor has stopped the daemon.
        options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(certificate_.c_str())});
        options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(key_.c_str())});
        // TLS 1.2 and 1.3 only: the older ones have known breaks.
        options.push_back({MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char*>(TlsPriorities)});
    }
    options.push_back({MHD_OPTION_END, 0, nullptr});
    daemon_ = Mhd().MHD_start_daemon(flags, 0, nullptr, nullptr, &WebServerCalls::Answer, this,
                                     MHD_OPTION_ARRAY, options.data(), MHD_OPTION_END);
    if (daemon_ == nullptr) {
        throw std::runtime_error("веб-просмотр не слушает на " + address.Text() +
                                 ": сертификат не подходит к ключу или не читается");
    }
    // Started last, since the loop uses the listener and the daemon as soon as it runs.
    acceptor_ = std::jthread([this](const std::stop_token& stop) {
        pthread_setname_np(pthread_self(), "web-accept");
        AcceptLoop(stop);
    });
}

WebServer::~WebServer() {
    // The loop may be asleep in poll without a time limit, so the stop request alone would not be
    // noticed; Raise wakes it. The join has to come before the daemon stops, because the acceptor
    // hands connections to it.
    acceptor_.request_stop();
    wake_.Raise();
    if (acceptor_.joinable()) {
        acceptor_.join();
    }
    if (daemon_ != nullptr) {
        Mhd().MHD_stop_daemon(daemon_);
    }
}

std::size_t WebServer::Connections() const {
    const MutexLock lock(mutex_);
    return gate_.Count();
}

std::size_t WebServer::ConnectionsFrom(const std::string& key) const {
    const MutexLock lock(mutex_);
    return gate_.CountOf(key);
}

// Each round works out the nearest deadline, sleeps until it or until a descriptor is ready, and
// then closes, sniffs and accepts in that order.
void WebServer::AcceptLoop(const std::stop_token& stop) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point pausedUntil{};
    while (!stop.stop_requested()) {
        const Clock::time_point now = Clock::now();
        const bool paused = now < pausedUntil;
        std::optional<Clock::time_point> wake;
        {
            const MutexLock lock(mutex_);
            wake = gate_.NextDeadline();
        }
        if (paused && (!wake || pausedUntil < *wake)) {
            wake = pausedUntil;
        }
        // -1 lets poll sleep without limit when there is no deadline. Rounding up turns 0.4 ms
        // into 1 instead of 0, so the loop does not spin just before a deadline; one already past
        // gives 0, and one 90 seconds away gives 60000 and is worked out again then.
        int timeout = -1;
        if (wake) {
            timeout = static_cast<int>(std::clamp<long long>(
                std::chrono::ceil<std::chrono::milliseconds>(*wake - now).count(), 0, 60000));
        }
        // Held connections are appended in order and keep it when the list is compacted, so the
        // front one is due first.
        if (!held_.empty()) {
            // A held connection is let go at its time for the request.
            const Clock::time_point due = held_.front().Since + limits_.HeaderTime;
            if (!wake || due < *wake) {
                wake = due;
                timeout = static_cast<int>(std::clamp<long long>(
                    std::chrono::ceil<std::chrono::milliseconds>(due - now).count(), 0, 60000));
            }
        }
        // Slot 0 is the wake-up, slot 1 the listener, and the rest are connections whose first
        // bytes are awaited. The checks below use these positions.
        std::vector<pollfd> watched = {{wake_.Fd(), POLLIN, 0}, {listener_.Fd(), POLLIN, 0}};
        const bool listening = !paused;
        if (!listening) {
            // poll skips a negative descriptor. Left in, the waiting connection would keep the
            // listener ready and the pause would become a busy loop.
            watched[1].fd = -1; // not looked at
        }
        for (const Held& connection : sniffing_) {
            watched.push_back({connection.Socket.Fd(), POLLIN, 0});
        }
        ::poll(watched.data(), watched.size(), timeout);
        if (stop.stop_requested()) {
            return;
        }
        // Lowered before the work, not after it: a Raise that comes from a library thread during
        // this round then still wakes the next poll.
        if ((watched[0].revents & POLLIN) != 0) {
            wake_.Lower();
        }
        // The order matters: a connection shut down here reads as ended in Sniff, which gives its
        // place back in time for AcceptWaiting.
        CloseOverdue();
        Sniff();
        if (!paused && !AcceptWaiting()) {
            // Out of descriptors: the waiting connection stays in the queue, and accepting again at once
            // would only fail again; a second later there may be room.
            pausedUntil = Clock::now() + limits_.OutOfDescriptorsPause;
            if (notice_ && Clock::now() - lastNotice_ > std::chrono::minutes(1)) {
                lastNotice_ = Clock::now();
                notice_("Веб-просмотр: у процесса кончились дескрипторы файлов, новые соединения ждут");
            }
        }
    }
}

// Returns true when the connection has been dealt with, whether placed or refused, and false when
// it must wait; only then does the caller still own an open socket. The number is used up only on
// admission, so a waiting connection simply asks again later.
bool WebServer::Place(Held& connection) {
    const ConnectionGate::Id id = lastId_ + 1;
    const int fd = connection.Socket.Fd();
    {
        const MutexLock lock(mutex_);
        const ConnectionGate::Admission admission =
            gate_.Admit(id, connection.Key, std::chrono::steady_clock::now());
        if (!admission.Admitted) {
            if (admission.AddressFull) {
                connection.Socket = UniqueFd(); // over the address's share: refused
                return true;
            }
            return false; // every place is held, and none can be given up for it
        }
        if (admission.Evicted) {
            // The library closes it once its read fails; until then it holds the descriptor.
            if (const auto found = descriptors_.find(*admission.Evicted); found != descriptors_.end()) {
                ::shutdown(found->second, SHUT_RDWR);
            }
        }
        // Recorded before the socket is handed on, because the library reports the start from a
        // thread of its own and ConnectionStarted finds the number by descriptor. The lock ends
        // before HandOn, since that callback takes it too.
        descriptors_[id] = fd;
        starting_[fd] = id;
        locals_[id] = LocalAddressOf(fd);
    }
    lastId_ = id;
    connection.Id = id;
    if (secure_) {
        // Its first bytes tell a TLS handshake from a browser that came over plain HTTP.
        sniffing_.push_back(std::move(connection));
        return true;
    }
    HandOn(connection);
    return true;
}

void WebServer::HandOn(Held& connection) {
    const int fd = connection.Socket.Fd();
    const ConnectionGate::Id id = connection.Id;
    // Release passes ownership of the descriptor to the library, which closes it from here on,
    // also when it turns the connection down.
    if (Mhd().MHD_add_connection(daemon_, connection.Socket.Release(),
                                 reinterpret_cast<const sockaddr*>(&connection.Peer),
                                 connection.Length) != MHD_YES) {
        // The library has closed it.
        Forget(id, fd);
    }
}

void WebServer::Forget(ConnectionGate::Id id, int fd) {
    const MutexLock lock(mutex_);
    // The entry in starting_ shows who cleans up. If ConnectionStarted has already taken it,
    // ConnectionClosed gives the place back, and doing so here as well would count it twice.
    if (starting_.erase(fd) != 0) {
        descriptors_.erase(id);
        locals_.erase(id);
        gate_.Closed(id);
    }
}

// Looks at the first bytes of each new connection on an HTTPS server without waiting. Those still
// silent are moved to the front of the list and kept; the others are handed on or closed, and the
// tail is erased.
void WebServer::Sniff() {
    std::size_t kept = 0;
    for (Held& connection : sniffing_) {
        char first[2048];
        // MSG_PEEK leaves the bytes in the socket, so the library still reads the whole handshake
        // from its start. One byte of the buffer is left free for the terminator set below.
        const ssize_t got = ::recv(connection.Socket.Fd(), first, sizeof first - 1, MSG_PEEK | MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            sniffing_[kept++] = std::move(connection); // nothing yet: the deadline closes a silent one
            continue;
        }
        if (got > 0 && static_cast<unsigned char>(first[0]) == 0x16) {
            HandOn(connection); // a TLS handshake
            continue;
        }
        if (got > 0) {
            // Plain HTTP on the HTTPS port: sent on to the same address over HTTPS, or told to go there.
            first[got] = '\0';
            const std::string answer = PlainHttpAnswer(std::string(first, static_cast<std::size_t>(got)));
            ::send(connection.Socket.Fd(), answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            ::shutdown(connection.Socket.Fd(), SHUT_WR);
        }
        // The number is noted before the socket is closed, as Forget needs it to find the entry.
        // An ended or failed connection comes here too, without an answer.
        const int fd = connection.Socket.Fd();
        connection.Socket = UniqueFd();
        Forget(connection.Id, fd);
    }
    sniffing_.erase(sniffing_.begin() + static_cast<std::ptrdiff_t>(kept), sniffing_.end());
}

// Returns false only when the process or system is out of descriptors or memory, which makes
// AcceptLoop pause; an empty queue returns true.
bool WebServer::AcceptWaiting() {
    // Those that waited for a place first, in their order; one that waited past the time for its request
    // is let go.
    const auto now = std::chrono::steady_clock::now();
    std::size_t kept = 0;
    for (Held& connection : held_) {
        // The time is checked first, so an overdue connection is not offered a place; it is not
        // kept either, and its socket closes when the tail is erased.
        if (now - connection.Since < limits_.HeaderTime && !Place(connection)) {
            held_[kept++] = std::move(connection);
        }
    }
    held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(kept), held_.end());
    // At most 256 attempts in one round, so a flood of newcomers cannot keep the loop from its
    // deadlines. What is left stays in the system's queue, and the next poll returns at once for
    // it.
    for (int taken = 0; taken < 256; ++taken) {
        Held connection{};
        connection.Length = sizeof connection.Peer;
        const int fd = ::accept4(listener_.Fd(), reinterpret_cast<sockaddr*>(&connection.Peer),
                                 &connection.Length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // These concern a single attempt and not the listener, so the next connection is
            // tried.
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return errno != EMFILE && errno != ENFILE && errno != ENOBUFS && errno != ENOMEM;
        }
        connection.Socket = UniqueFd(fd);
        connection.Key = AddressKey(reinterpret_cast<const sockaddr*>(&connection.Peer));
        connection.Since = std::chrono::steady_clock::now();
        // Taken even while others wait for room: a newcomer from another address may take a place that
        // the address holding most gives up. One that cannot wait as well is let go.
        if (!Place(connection) && held_.size() < MaxHeld) {
            held_.push_back(std::move(connection));
        }
    }
    return true;
}

// Shuts the sockets down without closing them: the descriptor belongs to the library or to
// sniffing_, and closing it here could free its number for reuse while the owner still uses it.
// The owner's next read ends, and it closes the socket itself.
void WebServer::CloseOverdue() {
    const MutexLock lock(mutex_);
    for (const ConnectionGate::Id id : gate_.Overdue(std::chrono::steady_clock::now())) {
        if (const auto found = descriptors_.find(id); found != descriptors_.end()) {
            ::shutdown(found->second, SHUT_RDWR);
        }
    }
}

void WebServer::ConnectionStarted(MHD_Connection* connection, void** context) {
    const MHD_ConnectionInfo* info =
        Mhd().MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    const MutexLock lock(mutex_);
    if (info == nullptr) {
        return;
    }
    // The descriptor is the one thing known on both sides at this point: Place filed the number
    // under it. From here on the number travels in the connection's context, and the entry goes so
    // that a later connection may reuse the descriptor.
    const auto found = starting_.find(info->connect_fd);
    if (found == starting_.end()) {
        return;
    }
    *context = reinterpret_cast<void*>(static_cast<std::uintptr_t>(found->second));
    starting_.erase(found);
}

void WebServer::ConnectionClosed(void* context) {
    const auto id = static_cast<ConnectionGate::Id>(reinterpret_cast<std::uintptr_t>(context));
    // 0 is an empty context: ConnectionStarted did not set a number, so there is no place to give
    // back here.
    if (id == 0) {
        return;
    }
    const MutexLock lock(mutex_);
    descriptors_.erase(id);
    locals_.erase(id);
    gate_.Closed(id);
    wake_.Raise(); // a place is free for a connection that waits
}

// Called at the first call of Answer for a request, when its headers are complete.
void WebServer::RequestArrived(MHD_Connection* connection) {
    const ConnectionGate::Id id = IdOf(connection);
    const MutexLock lock(mutex_);
    gate_.RequestArrived(id);
}

void WebServer::Answered(MHD_Connection* connection) {
    const ConnectionGate::Id id = IdOf(connection);
    const MutexLock lock(mutex_);
    gate_.Answered(id, std::chrono::steady_clock::now());
    wake_.Raise(); // the acceptor's next deadline may be this one
}

// Answers 413 or 411 without calling the handler, but through Respond, so these answers carry the
// same protective headers as the pages.
bool WebServer::Refuse(MHD_Connection* connection, int status) {
    WebResponse refused;
    refused.Status = status;
    refused.ContentType = "text/plain; charset=utf-8";
    refused.Body = status == 413 ? "Слишком большой запрос\n" : "Нужна длина запроса (Content-Length)\n";
    refused.Headers.emplace_back("Connection", "close");
    return Respond(connection, refused);
}

// Sets a short deadline instead of closing at once, which could cut off the refusal before the
// browser has it. The acceptor is woken because it may be asleep until a later deadline.
void WebServer::CloseSoon(MHD_Connection* connection) {
    const ConnectionGate::Id id = IdOf(connection);
    const MutexLock lock(mutex_);
    gate_.CloseWithin(id, std::chrono::steady_clock::now(), RefusedLinger);
    wake_.Raise();
}

// Builds the request from what the library knows of the connection, calls the handler and sends
// its answer. It runs on one of the library's threads, and mutex_ is free again by the time the
// handler is called, so the handler may ask for Connections().
bool WebServer::Handle(MHD_Connection* connection, const char* url, const char* method,
                       const std::string& body) {
    WebRequest request;
    request.Method = method != nullptr ? method : "";
    request.Path = url != nullptr ? url : "/";
    request.Secure = secure_;
    request.Peer = PeerOf(connection);
    if (const MHD_ConnectionInfo* info =
            Mhd().MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS)) {
        request.PeerKey = AddressKey(info->client_addr);
    }
    {
        const MutexLock lock(mutex_);
        if (const auto local = locals_.find(IdOf(connection)); local != locals_.end()) {
            request.Local = local->second;
        }
    }
    Mhd().MHD_get_connection_values(connection, MHD_HEADER_KIND, &CollectPair, &request.Headers);
    Mhd().MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &CollectQuery, &request.Query);
    if (const auto cookie = request.Headers.find("cookie"); cookie != request.Headers.end()) {
        request.Cookies = CookiePairs(cookie->second);
    }
    const auto type = request.Headers.find("content-type");
    // Compared as a prefix, since a browser may add "; charset=UTF-8" to the type. For any other
    // method or type the form stays empty.
    if (request.Method == "POST" && type != request.Headers.end() &&
        type->second.rfind("application/x-www-form-urlencoded", 0) == 0) {
        request.Form = UrlencodedPairs(body);
    }
    WebResponse response;
    // The call comes from a C library, through which an exception must not pass; it becomes a 500
    // answer that tells nothing of the cause.
    try {
        response = handler_(request);
    } catch (const std::exception&) {
        response = WebResponse{500, "text/plain; charset=utf-8", "Внутренняя ошибка\n", {}, nullptr};
    }
    return Respond(connection, response);
}

bool WebServer::Respond(MHD_Connection* connection, const WebResponse& response) {
    MHD_Response* answer = nullptr;
    if (response.Stream) {
        // A stream's socket holds little for the browser: what waits is counted and bounded here.
        if (const MHD_ConnectionInfo* info =
                Mhd().MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD)) {
            int size = WebStream::SocketBufferBytes;
            ::setsockopt(info->connect_fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
            socklen_t length = sizeof size;
            // Read back because the system may not grant the size asked for: Linux doubles it, so
            // 16384 set reads as 32768. The real size is what counts against the stream's bound.
            if (::getsockopt(info->connect_fd, SOL_SOCKET, SO_SNDBUF, &size, &length) == 0 && size > 0) {
                response.Stream->SocketHolds(static_cast<std::size_t>(size));
            }
        }
        auto* reader = new WebStreamReader{response.Stream, connection}; // NOLINT: freed by its End
        answer = Mhd().MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, &WebStreamReader::Read,
                                                         reader, &WebStreamReader::End);
        Mhd().MHD_add_response_header(answer, "Cache-Control", "no-store");
    } else {
        // The body is copied because the response belongs to Handle and is gone before the library
        // has sent it.
        answer = Mhd().MHD_create_response_from_buffer(
            response.Body.size(), const_cast<char*>(response.Body.data()), MHD_RESPMEM_MUST_COPY);
    }
    if (answer == nullptr) {
        return false;
    }
    Mhd().MHD_add_response_header(answer, "Content-Type", response.ContentType.c_str());
    SecurityHeaders(answer);
    if (secure_) {
        // A browser that has been here over HTTPS never comes over plain HTTP again.
        Mhd().MHD_add_response_header(answer, "Strict-Transport-Security", "max-age=31536000");
    }
    for (const auto& [name, value] : response.Headers) {
        Mhd().MHD_add_response_header(answer, name.c_str(), value.c_str());
    }
    const MHD_Result queued =
        Mhd().MHD_queue_response(connection, static_cast<unsigned>(response.Status), answer);
    // Gives up this function's own hold on the response; a queued one lives on until it is sent.
    // If queueing failed, this frees it, and for a stream that runs End, which closes the stream.
    Mhd().MHD_destroy_response(answer);
    return queued == MHD_YES;
}

} // namespace velisara
