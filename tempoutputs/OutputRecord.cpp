#include "tempoutputs/OutputRecord.h"

#include <cerrno>
#include <sys/xattr.h>

namespace {

// Changes whenever the text's layout does, so records of another layout never match.
constexpr char kRecordVersion[] = "kestrune output record 1";

// Far above a hex digest and a state text: anything longer was not written by the engine.
constexpr size_t kMaxAttributeBytes = 256;

} // namespace

std::string OutputRecordText(const std::vector<std::string>& engineArguments) {
    std::string text(kRecordVersion);
    for (size_t i = 0; i + 1 < engineArguments.size(); ++i) {
        // Each argument whole: NUL cannot occur inside one, so no two lists give one text.
        text += '\0';
        text += engineArguments[i];
    }
    return text;
}

std::string SourceStateText(const struct stat& source) {
    return std::to_string(static_cast<long long>(source.st_size)) + ':' +
           std::to_string(static_cast<long long>(source.st_mtim.tv_sec)) + '.' +
           std::to_string(static_cast<long long>(source.st_mtim.tv_nsec));
}

bool WriteOutputRecord(int fd, const std::string& recordDigest, const std::string& sourceState) {
    return ::fsetxattr(fd, kOutputRecordAttribute, recordDigest.data(), recordDigest.size(), 0) ==
               0 &&
           ::fsetxattr(fd, kSourceStateAttribute, sourceState.data(), sourceState.size(), 0) == 0;
}

std::optional<std::string> ReadOutputAttribute(const std::string& path, const char* name) {
    char value[kMaxAttributeBytes];
    const ssize_t size = ::lgetxattr(path.c_str(), name, value, sizeof value);
    if (size < 0) {
        return std::nullopt;
    }
    return std::string(value, static_cast<size_t>(size));
}
