#include "support/BotFixture.h"

#include "chat/BotIdentity.h"

namespace velisara::test {

void BotFixture::Start(const std::string& settings) {
    WriteFile(home / "Velisara.ini", cp1251(settings));
    Environment environment = RecordingEnvironment(home.Path(), clock, random, sent);
    environment.StatsSaveGap = statsSaveGap;
    environment.ActivitySaveGap = activitySaveGap;
    environment.ReportMinute = reportMinute;
    environment.ResolveHost = resolveHost;
    environment.Files = storeFiles;
    app = std::make_unique<Application>(loop, window, environment);
    app->Start();
    // Drops what start-up logged and sent, so that a test sees just what its own messages cause.
    window.ClearLog();
    sent.clear();
}

void BotFixture::Receive(const std::string& sender, std::initializer_list<std::string_view> kindAndData,
                         const std::string& counter) {
    std::vector<std::string_view> fields = {"iChat", counter, sender};
    fields.insert(fields.end(), kindAndData.begin(), kindAndData.end());
    const std::string packet = ServerPacket(Message(fields));
    app->Started().Session.ReceiveBytes(AsBytes(packet));
}

void BotFixture::Whisper(const std::string& comp, const std::string& text) {
    Receive(comp, {"TEXT", PrivateChannel, text, app->Started().Identity.BotNick});
}

} // namespace velisara::test
