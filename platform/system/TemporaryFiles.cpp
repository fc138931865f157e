#include "TemporaryFiles.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/random.h>
#include <unistd.h>

namespace {

constexpr std::string_view kPrefix = ".tavro-";
constexpr std::string_view kSuffix = ".tmp";
constexpr std::size_t kTokenDigits = 16;

unsigned long long newToken() {
    unsigned long long token = 0;
    if (::getrandom(&token, sizeof token, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof token)) {
        static std::atomic<unsigned long long> counter{0};
        token = static_cast<unsigned long long>(
                    std::chrono::steady_clock::now().time_since_epoch().count()) ^
                (static_cast<unsigned long long>(::getpid()) << 40) ^ ++counter;
    }
    return token;
}

bool isTemporaryOf(std::string_view name, std::string_view tag) {
    if (name.size() != kPrefix.size() + tag.size() + kTokenDigits + kSuffix.size() ||
        !name.starts_with(kPrefix) || name.substr(kPrefix.size(), tag.size()) != tag ||
        !name.ends_with(kSuffix)) {
        return false;
    }
    const std::string_view token = name.substr(kPrefix.size() + tag.size(), kTokenDigits);
    return std::all_of(token.begin(), token.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

} // namespace

std::string NewTemporaryName(const std::string& tag) {
    char token[kTokenDigits + 1];
    std::snprintf(token, sizeof token, "%016llx", newToken());
    return std::string(kPrefix) + tag + token + std::string(kSuffix);
}

void RemoveLeftoverTemporaries(const FolderHandle& folder, const std::string& tag) {
    if (!folder.isOpen()) {
        return;
    }
    const int listed = ::openat(folder.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* const directory = listed < 0 ? nullptr : ::fdopendir(listed);
    if (directory == nullptr) {
        if (listed >= 0) {
            ::close(listed);
        }
        return;
    }
    while (const dirent* entry = ::readdir(directory)) {
        if (isTemporaryOf(entry->d_name, tag)) {
            ::unlinkat(folder.descriptor(), entry->d_name, 0);
        }
    }
    ::closedir(directory);
}
