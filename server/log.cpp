#include "log.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "sys_error.h"

namespace tavrel::server {

LogSink StderrLog() {
    return [](const std::string& line) {
        // The line and its end in one call, so a line costs one system call and lines
        // from different sessions never interleave.
        char newline = '\n';
        iovec parts[2] = {{const_cast<char*>(line.data()), line.size()}, {&newline, 1}};
        iovec* part = parts;
        int left = 2;
        static std::mutex mutex;
        std::lock_guard lock(mutex);
        while (left > 0) {
            const ssize_t n = ::writev(STDERR_FILENO, part, left);
            if (n < 0) {
                if (SysErrorFromErrno(errno) == SysError::kInterrupted)
                    continue;
                return;  // nowhere left to report it
            }
            auto done = static_cast<std::size_t>(n);
            while (left > 0 && done >= part->iov_len) {
                done -= part->iov_len;
                ++part;
                --left;
            }
            if (left > 0) {
                part->iov_base = static_cast<char*>(part->iov_base) + done;
                part->iov_len -= done;
            }
        }
    };
}

}  // namespace tavrel::server
