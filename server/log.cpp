#include "log.h"

#include <cstdio>
#include <mutex>

namespace tavrel::server {

LogSink StderrLog() {
    return [](const std::string& line) {
        static std::mutex mutex;
        std::lock_guard lock(mutex);
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    };
}

}  // namespace tavrel::server
