// HTTP (and HTTPS) for the web view, served by GNU libmicrohttpd on threads of its own: a request is taken
// whole (within bounds) and handed to the handler on one of those threads, never on the bot's main loop.
// A handler's answer may be a stream of events (Server-Sent Events) that the main loop feeds.
#pragma once

#include "core/ThreadSafety.h"
#include "core/UniqueFd.h"
#include "net/ListenAddress.h"
#include "net/WakeEvent.h"
#include "web/ConnectionGate.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

struct MHD_Connection;
struct MHD_Daemon;

namespace velisara {

struct WebRequest {
    std::string Method;
    std::string Path;                           // without the query
    std::map<std::string, std::string> Query;   // decoded
    std::map<std::string, std::string> Form;    // an urlencoded POST body, decoded
    std::map<std::string, std::string> Cookies; // by name
    std::map<std::string, std::string> Headers; // names in lower case
    std::string Peer;                           // the client's address
    std::string PeerKey;                        // what it counts against (web/ConnectionGate's AddressKey)
    std::string Local;   // the address it came to ("[…]" for IPv6), as a Host may name it
    bool Secure = false; // came over HTTPS
};

// The events of one open stream: text/event-stream lines waiting for the browser. One that lets more than
// BacklogBytes wait (a browser that stopped reading), counting what its socket's buffer holds, is closed.
class WebStream {
public:
    static constexpr std::size_t BacklogBytes = 256 * 1024;
    // What a stream's socket may hold for the browser (the system doubles it for its own bookkeeping).
    static constexpr int SocketBufferBytes = 32 * 1024;
    // Any thread: adds one event ("data: …" lines and the blank line that ends it); false once closed.
    bool Push(const std::string& event);
    void Close();
    bool Closed() const;
    // The server: its socket's buffer, once the stream is the answer on a connection, counts against the
    // bound.
    void SocketHolds(std::size_t bytes);

private:
    friend struct WebStreamReader; // the library's reader of the stream's response
    // The server's thread: up to max bytes of what waits, or 0 when nothing does (the connection is then
    // suspended until the next event), or -1 once the stream is closed and empty.
    long Take(char* into, std::size_t max, MHD_Connection* connection);
    void Gone(); // the browser's connection ended

    mutable Mutex mutex_;
    std::string waiting_ GUARDED_BY(mutex_);
    std::size_t socketHolds_ GUARDED_BY(mutex_) = 0;
    bool closed_ GUARDED_BY(mutex_) = false;
    MHD_Connection* suspended_ GUARDED_BY(mutex_) = nullptr;
};

struct WebResponse {
    int Status = 200;
    std::string ContentType = "text/html; charset=utf-8";
    std::string Body;
    std::vector<std::pair<std::string, std::string>> Headers;
    std::shared_ptr<WebStream> Stream; // when set, the body is this stream's events
};

struct WebLimits {
    std::size_t Connections = 512;              // at once; idle ones cost no thread
    std::size_t PerAddress = 32;                // from one address (an IPv6 /64)
    std::chrono::milliseconds HeaderTime{5000}; // for a request's headers (and a TLS handshake first)
    std::size_t RequestHeaderBytes = 16 * 1024; // per connection, for its request's line and headers
    std::size_t BodyBytes = 16 * 1024;          // a POST's body
    std::chrono::seconds IdleTime{30};          // a connection that sends nothing this long is closed
    unsigned Threads = 4;                       // that run the handlers
    // How long the server stops taking connections when the process is out of descriptors.
    std::chrono::milliseconds OutOfDescriptorsPause{1000};
};

class WebServer {
public:
    using Handler = std::function<WebResponse(const WebRequest&)>;
    // What the server has to tell the operator (UTF-8), from its own thread.
    using Notice = std::function<void(const std::string& text)>;
    // Listens at the address (HTTPS when the PEM texts of a certificate and its key are given); throws
    // std::runtime_error (UTF-8) when it cannot. Connections are taken on a thread of its own ("web-accept")
    // and handed to the library, within the limits (web/ConnectionGate).
    WebServer(const ListenAddress& address, Handler handler, const std::string& certificatePem = {},
              const std::string& keyPem = {}, WebLimits limits = {}, Notice notice = {});
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // The port it listens on (the one chosen when the address asked for port 0).
    int Port() const { return port_; }
    bool Secure() const { return secure_; }
    // The connections it holds now, in all and from one address (its key: web/ConnectionGate).
    std::size_t Connections() const;
    std::size_t ConnectionsFrom(const std::string& key) const;

private:
    friend struct WebServerCalls; // the library's callbacks
    void AcceptLoop(const std::stop_token& stop);
    // Takes the connections that wait; false when the process is out of descriptors.
    bool AcceptWaiting();
    void CloseOverdue();
    // The library's word on a connection of ours: started, its request in, answered, closed.
    void ConnectionStarted(MHD_Connection* connection, void** context);
    void ConnectionClosed(void* context);
    void RequestArrived(MHD_Connection* connection);
    void Answered(MHD_Connection* connection);
    // One request whose body has come in whole: the handler's answer, queued on the connection.
    bool Handle(MHD_Connection* connection, const char* url, const char* method, const std::string& body);
    // A request refused before its body is read (413, 411), and its connection closed a moment later.
    bool Refuse(MHD_Connection* connection, int status);
    void CloseSoon(MHD_Connection* connection);
    static constexpr std::chrono::milliseconds RefusedLinger{500};
    bool Respond(MHD_Connection* connection, const WebResponse& response);

    Handler handler_;
    WebLimits limits_;
    Notice notice_;
    bool secure_ = false;
    std::string certificate_;
    std::string key_;
    UniqueFd listener_;
    MHD_Daemon* daemon_ = nullptr;
    int port_ = 0;

    mutable Mutex mutex_;
    ConnectionGate gate_ GUARDED_BY(mutex_);
    // The descriptor of each connection taken, while the library has it open; and the connections taken
    // whose start the library has not told yet, by descriptor.
    std::map<ConnectionGate::Id, int> descriptors_ GUARDED_BY(mutex_);
    std::map<ConnectionGate::Id, std::string> locals_ GUARDED_BY(mutex_); // the address each came to
    std::map<int, ConnectionGate::Id> starting_ GUARDED_BY(mutex_);
    // Connections taken from the queue while every place was held, waiting for one (the acceptor's own).
    struct Held {
        UniqueFd Socket;
        sockaddr_storage Peer;
        socklen_t Length;
        std::string Key;
        std::chrono::steady_clock::time_point Since;
        ConnectionGate::Id Id = 0; // once placed
    };
    std::vector<Held> held_;
    // Placed HTTPS connections whose first bytes are awaited (the acceptor's own).
    std::vector<Held> sniffing_;
    void Sniff();
    void HandOn(Held& connection);
    // A placed connection the library never took, or that was not handed on.
    void Forget(ConnectionGate::Id id, int fd);
    static constexpr std::size_t MaxHeld = 64;
    // Hands a connection on when there is a place for it; false when it has to wait.
    bool Place(Held& connection);
    ConnectionGate::Id lastId_ = 0; // the accepting thread's own
    std::chrono::steady_clock::time_point lastNotice_{};
    WakeEvent wake_;        // the acceptor's: to stop, or to look at the deadlines again
    std::jthread acceptor_; // last: it stops before what it uses goes
};

// Percent-decoding of a form's or query's value ("+" is a blank).
std::string UrlDecoded(const std::string& text);
// The pairs of "a=1&b=2", decoded.
std::map<std::string, std::string> UrlencodedPairs(const std::string& text);

} // namespace velisara
