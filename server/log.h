// Where the server's log lines go: one line per connection, plus start-up notes.
#pragma once

#include <functional>
#include <string>

namespace tavrel::server {

using LogSink = std::function<void(const std::string& line)>;

// Writes each line whole to standard error.
LogSink StderrLog();

}  // namespace tavrel::server
