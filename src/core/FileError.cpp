#include "core/FileError.h"

#include <cerrno>
#include <cstring>

namespace velisara {

std::string SystemErrorText(int code) {
    switch (code) {
    case NotARegularFile:
        return "это не обычный файл (FIFO, устройство или папка)";
    case ENOENT:
        return "нет такого файла или папки";
    case EACCES:
    case EPERM:
        return "нет прав доступа";
    case ENOSPC:
        return "нет места на диске";
    case EDQUOT:
        return "превышена дисковая квота";
    case EROFS:
        return "файловая система только для чтения";
    case EIO:
        return "ошибка ввода-вывода";
    case EISDIR:
        return "это папка, а не файл";
    case EFBIG:
        return "файл больше, чем бывает файл бота (64 МБ)";
    case ENOTDIR:
        return "часть пути — не папка";
    case ELOOP:
        return "слишком много символических ссылок";
    case ENAMETOOLONG:
        return "слишком длинное имя";
    case EMFILE:
    case ENFILE:
        return "открыто слишком много файлов";
    case EEXIST:
        return "файл уже есть";
    case ECONNREFUSED:
        return "соединение отвергнуто";
    case ETIMEDOUT:
        return "время ожидания истекло";
    case ENETUNREACH:
        return "сеть недоступна";
    case EHOSTUNREACH:
        return "узел недоступен";
    case ECONNRESET:
        return "соединение сброшено";
    case EADDRINUSE:
        return "адрес уже занят";
    case EADDRNOTAVAIL:
        return "адрес недоступен на этой машине";
    case EPIPE:
        return "другая сторона закрыла канал";
    case ECONNABORTED:
        return "соединение прервано";
    case ENOTCONN:
        return "нет соединения";
    case ENETDOWN:
        return "сеть не работает";
    case EHOSTDOWN:
        return "узел выключен";
    case EPROTO:
        return "ошибка протокола";
    case EAGAIN:
        return "ресурс временно недоступен";
    case EINTR:
        return "вызов прерван сигналом";
    case ENOMEM:
        return "не хватает памяти";
    case EBADF:
        return "неверный дескриптор файла";
    case EINVAL:
        return "недопустимый аргумент";
    case ENOTEMPTY:
        return "папка не пуста";
    case EXDEV:
        return "файл на другой файловой системе";
    case EBUSY:
        return "ресурс занят";
    case ETXTBSY:
        return "файл занят";
    case ENXIO:
        return "нет такого устройства или адреса";
    case ENODEV:
        return "нет такого устройства";
    case ENOTSOCK:
        return "это не сокет";
    case ENOSYS:
    case EOPNOTSUPP:
        return "операция не поддерживается";
    case ENOEXEC:
        return "файл не является программой";
    default: {
        // The code's name, which a search finds, and no English sentence in a Russian line.
        const char* name = ::strerrorname_np(code);
        return "системная ошибка " + std::to_string(code) +
               (name != nullptr ? " (" + std::string(name) + ")" : "");
    }
    }
}

std::string FileFailureText(std::string_view step, const std::filesystem::path& path, int code) {
    // Works on the text of the path alone, so the file need not exist.
    std::string shown = path.lexically_normal().string();
    // "logs/." normalises to "logs/", and the slash is dropped. The size test keeps the root "/"
    // whole and keeps back() off an empty string.
    if (shown.size() > 1 && shown.back() == '/') {
        shown.pop_back();
    }
    return "не удаётся " + std::string(step) + " «" + shown + "»: " + SystemErrorText(code);
}

std::string WriteFailureReason(const std::exception& error) {
    int code = 0;
    // The pointer form gives null for any other exception type, so code stays 0, as it does for a
    // FileError made without a number; both then show their own text.
    if (const auto* file = dynamic_cast<const FileError*>(&error)) {
        code = file->Code();
    }
    if (code == 0) {
        return error.what();
    }
    // A write refused for its rights says so; every other reason reads as the system's error does.
    return code == EACCES || code == EPERM ? "нет прав на запись" : SystemErrorText(code);
}

} // namespace velisara
