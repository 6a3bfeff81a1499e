#include "base/file_stamp.hpp"

#include "base/time.hpp"

#include <sys/stat.h>

namespace velk {

FileStamp::FileStamp(const Path& file) {
    struct stat status{};
    if (::stat(file.c_str(), &status) != 0) {
        identity_ = Identity{};
        return;
    }
    const Duration modifiedAt =
        fromSeconds(static_cast<double>(status.st_mtim.tv_sec)) + Duration(status.st_mtim.tv_nsec);
    if (std::chrono::abs(std::chrono::system_clock::now().time_since_epoch() - modifiedAt) > 1s)
        identity_ = Identity{status.st_ino, status.st_size, modifiedAt.count()};
}

} // namespace velk
