/*
 * realpath allocates its result when given no buffer, so FreeDeleter releases it with free; on
 * failure resolved keeps its value.
 */
#include "RealPath.h"

#include <cstdlib>
#include <memory>

namespace {

struct FreeDeleter {
    void operator()(char* text) const { std::free(text); }
};

} // namespace

bool realPathOf(const std::string& path, std::string& resolved) {
    const std::unique_ptr<char, FreeDeleter> result(realpath(path.c_str(), nullptr));
    if (result == nullptr) {
        return false;
    }
    resolved = result.get();
    return true;
}
