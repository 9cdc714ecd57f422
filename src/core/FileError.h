// The one error type for a failure of the file system, and the texts that tell the operator about it.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velisara {

// A failure of the file system (a file that cannot be opened, read, written or replaced, or that does not
// hold what it must); code is the system's error number when there is one.
class FileError : public std::runtime_error {
public:
    explicit FileError(const std::string& what, int code = 0) : std::runtime_error(what), code_(code) {}
    int Code() const { return code_; }

private:
    int code_;
};

// The code of a FileError for a name that holds no regular file (a FIFO, a device, a folder).
inline constexpr int NotARegularFile = -1;

// A system error number as the operator reads it, in Russian (UTF-8): "нет такого файла или папки".
std::string SystemErrorText(int code);

// "не удаётся открыть «PATH»: нет такого файла или папки": a failed step on a file, for a FileError. The path
// is shown without "." steps.
std::string FileFailureText(std::string_view step, const std::filesystem::path& path, int code);

// Why a file could not be written, in Russian (UTF-8), for the operator: from the error number of a
// FileError ("нет места на диске"), otherwise the error's own text.
std::string WriteFailureReason(const std::exception& error);

} // namespace velisara
