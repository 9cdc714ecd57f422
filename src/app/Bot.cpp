#include "app/Bot.h"

#include "chat/HomeFiles.h"
#include "chat/Settings.h"
#include "wire/RC4.h"

#include <stdexcept>
#include <string>

namespace velisara {
namespace {

WordLists WordsOfHome(const std::filesystem::path& home) {
    WordLists words;
    LoadDictionaries(words, home);
    return words;
}

// Throws std::invalid_argument, naming the setting, for a key that the cipher does not take.
ChatSession::Setup SessionSetup(const Settings& settings, const Environment& environment) {
    const std::filesystem::path file = environment.ProgramFolder / SettingsFileName;
    if (!Rc4Keystream::Fits(settings.ProtocolKey)) {
        throw std::invalid_argument(
            "ключ шифрования \"ProtocolKey\" (раздел \"Connection\" в " + file.lexically_normal().string() +
            ") длиной " + std::to_string(settings.ProtocolKey.size()) + " байт, а нужно от 1 до 256");
    }
    return {settings.ProtocolCompName, settings.ProtocolKey, file, environment.Transport};
}

} // namespace

Bot::Bot(const Settings& settings, const Environment& environment, MainLoop& loop, BotLog& log,
         WindowState& window, const std::atomic<bool>& quitting)
    : Identity(IdentityOfSettings(settings)), Tables(environment.CurrentFolder),
      Stores(environment.ProgramFolder, log, environment.Files ? *environment.Files : DiskFiles()),
      Words(WordsOfHome(environment.ProgramFolder)), Extras(settings, environment.ProgramFolder), End(loop),
      Saving(loop, Stores, environment.StatsSaveGap, environment.ActivitySaveGap),
      Session(SessionSetup(settings, environment), Parts, Presence, Dispatch, Saving, Connection),
      Connection(loop, quitting, Session, environment.Timing),
      Presence(Identity, Tables, log, window, Session), Parts{environment, Identity, Tables, log,     window,
                                                              Stores,      Session,  Words,  Scanner, Extras},
      Dispatch(Parts, Presence, End),
      Weather(loop, log, environment.ProgramFolder / WeatherFileName, environment.WeatherLimits),
      Scanner(loop, ScanSettings{environment.ScanTimeout, environment.ResolveHost}) {
    Identity.ProtocolCompName = Session.CompName;
}

} // namespace velisara
