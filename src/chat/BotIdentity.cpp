/*
 * Builds the bot's identity from the settings and hides the shutdown phrase in texts meant for
 * display. Fields not set here keep their defaults.
 */
#include "chat/BotIdentity.h"

#include "chat/Settings.h"
#include "core/Cp1251.h"
#include "core/TextHelpers.h"

namespace velisara {

std::string BotIdentity::MaskSecret(std::string text) const {
    // Without a phrase there is nothing to search for, so the text goes back unchanged.
    return ShutdownPhrase.empty() ? text : ReplaceAll(text, ShutdownPhrase, "********");
}

BotIdentity IdentityOfSettings(const Settings& settings) {
    BotIdentity identity;
    identity.CompName = settings.CompName;
    identity.BotNick = cp1251("Велисара");
    identity.Login = settings.Login;
    identity.HelloMSG = settings.HelloMSG;
    identity.AwayMSG = settings.AwayMSG;
    identity.ShutdownPhrase = settings.ShutdownPhrase;
    identity.ServerHost = "127.0.0.1";
    identity.ServerPort = settings.ServerPort;
    identity.WeatherURL = Cp1251ToUtf8(settings.WeatherURL);
    identity.SmbPort = settings.SmbPort;
    return identity;
}

} // namespace velisara
