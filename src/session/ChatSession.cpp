#include "session/ChatSession.h"

#include "chat/BotIdentity.h"
#include "chat/BotLog.h"
#include "chat/ChatTables.h"
#include "chat/Surroundings.h"
#include "chat/Window.h"
#include "core/AtScopeEnd.h"
#include "core/Clock.h"
#include "core/Cp1251.h"
#include "stats/BotStores.h"

namespace velisara {

ChatSession::ChatSession(Setup setup, CommandParts& parts, BotPresence& presence, IncomingDispatch& dispatch,
                         StatsSaving& saving, ChatConnection& connection)
    : ChatProtocol(std::move(setup.CompName), setup.ProtocolKey), parts_(parts), presence_(presence),
      dispatch_(dispatch), saving_(saving), connection_(connection), transport_(std::move(setup.Divert)),
      settingsFile_(std::move(setup.SettingsFile)) {}

void ChatSession::LogConnection(const std::string& text, bool trouble) {
    WindowState& window = parts_.Window;
    if (!trouble) {
        parts_.Log.Add(ChatText(text), LogKind::Event);
        return;
    }
    parts_.Log.Add(ChatText(text), LogKind::Trouble);
    // The time of the first failure counts: the tries that follow fail too.
    if (window.Connected() || window.LostAt().empty()) {
        window.SetConnected(false, parts_.Env.Time->Now().LongTime());
    }
}

void ChatSession::ConnectionMade() {
    parts_.Window.SetConnected(true);
    keyWarned_ = false; // said once a connection
    // Bytes left from the previous connection would only spoil the first packet of this one.
    DiscardCarriedBytes();
    const BotIdentity& bot = parts_.Identity;
    SendConnect(MainChannel, bot.Login, bot.BotNick, "", bot.HelloMSG, AllClients, ClientVersion,
                presence_.StatusText());
}

void ChatSession::Deliver(std::span<const std::uint8_t> bytes) {
    // Every message of this read was there before the first was handled: the ignore list and the store
    // of waiting messages are looked at once for all of them.
    OutersList& outers = parts_.Tables.Outers;
    WaitingMessages& waiting = parts_.Stores.Tell;
    outers.BeginBatch();
    waiting.BeginBatch();
    const AtScopeEnd endBatch([&outers, &waiting] {
        outers.EndBatch();
        waiting.EndBatch();
    });
    ReceiveBytes(bytes);
}

void ChatSession::SendRaw(std::span<const std::uint8_t> packet) {
    if (transport_) {
        transport_(packet);
    } else {
        connection_.SendRaw(packet);
    }
}

void ChatSession::HandleMessage(std::string_view text) {
    dispatch_.Dispatch(text);
}

void ChatSession::DeliveryHandled() noexcept {
    // The statistics of all the messages of one read from the server are saved together.
    saving_.AfterDelivery(connection_.MoreWaiting());
}

void ChatSession::Undecipherable() {
    // A wrong key shows a connected bot that never hears anyone: say why, once a connection.
    if (!keyWarned_) {
        keyWarned_ = true;
        parts_.Log.Add(ChatText::FromUtf8("Пакеты сервера не расшифровываются: ключ \"ProtocolKey\" (раздел "
                                          "\"Connection\" в " +
                                          settingsFile_.lexically_normal().string() +
                                          "), видимо, не тот, что у чата"),
                       LogKind::KeyMismatch);
    }
}

} // namespace velisara
