#include "chat/FloodTable.h"

namespace velisara {

FloodRecord* FloodTable::Find(std::string_view nick) {
    const std::string_view name = nick.substr(0, FloodNameLength);
    for (int slot = 0; slot < FloodCount; ++slot) {
        if (Records[static_cast<std::size_t>(slot)].Name == name) {
            return &Records[static_cast<std::size_t>(slot)];
        }
    }
    return nullptr;
}

} // namespace velisara
