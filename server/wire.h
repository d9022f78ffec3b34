// Byte forms of the exchange: int32 (4 bytes, little-endian), line (text bytes then CR LF),
// and the 12-byte server clock that follows the login status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace tavrel::server {

// Request codes.
inline constexpr std::int32_t REQ_CHANGE_ADMIN_PASSWORD = 7;
inline constexpr std::int32_t REQ_ADD_USER = 8;
inline constexpr std::int32_t REQ_DELETE_USER = 9;
inline constexpr std::int32_t REQ_MODIFY_USER = 10;
inline constexpr std::int32_t REQ_LIST_USERS = 11;

// Longest text we accept in a line; a longer line ends the connection.
inline constexpr std::size_t kMaxLineBytes = 64 * 1024;

void PutInt32(std::string& out, std::int32_t value);
void PutLine(std::string& out, std::string_view text);

// A text may be sent as a line only if it holds no NUL, CR or LF.
bool IsLineText(std::string_view text);

// OLE Automation date (days since 1899-12-30 00:00, the fraction being the time of day)
// of a broken-down local time plus milliseconds.
double OleDateFromLocalTime(const std::tm& local, int milliseconds);

// The server clock: the current local time as an OLE date (double, little-endian) and the
// date's status as an int32 (0 valid, 1 invalid).
void PutServerClock(std::string& out, double ole_date, std::int32_t status);
void PutServerClockNow(std::string& out);

// Strict incremental reader of the client's bytes. Bytes are fed as they arrive, in
// pieces of any size; values are taken when complete. Lines end only at CR LF.
// Every byte is wiped once taken, and all of them when the reader ends, since they may hold
// passwords.
class WireReader {
public:
    enum class Take { kOk, kNeedMore, kLineTooLong };

    WireReader() = default;
    ~WireReader();
    WireReader(const WireReader&) = delete;
    WireReader& operator=(const WireReader&) = delete;

    void Feed(const char* data, std::size_t size);
    Take TakeInt32(std::int32_t& value);
    // The text without its CR LF. A text may hold a lone CR or LF; the caller decides.
    Take TakeLine(std::string& text);

    std::size_t buffered() const { return buf_.size() - pos_; }

private:
    void Compact();
    void Consume(std::size_t n);

    std::string buf_;
    std::size_t pos_ = 0;   // start of unconsumed bytes
    std::size_t scan_ = 0;  // where the CR LF search resumes, relative to pos_
};

}  // namespace tavrel::server
