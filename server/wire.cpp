#include "wire.h"

#include <sodium.h>
#include <sys/time.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace tavrel::server {

namespace {

// Days from 1970-01-01 to the given proleptic Gregorian date.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    y -= m <= 2 ? 1 : 0;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void PutUint32(std::string& out, std::uint32_t v) {
    const char bytes[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                           static_cast<char>((v >> 16) & 0xFF),
                           static_cast<char>((v >> 24) & 0xFF)};
    out.append(bytes, 4);
}

}  // namespace

void PutInt32(std::string& out, std::int32_t value) {
    PutUint32(out, static_cast<std::uint32_t>(value));
}

void PutLine(std::string& out, std::string_view text) {
    out.append(text);
    out.append("\r\n");
}

bool IsLineText(std::string_view text) {
    return text.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

double OleDateFromLocalTime(const std::tm& local, int milliseconds) {
    const long long days = DaysFromCivil(local.tm_year + 1900LL, local.tm_mon + 1, local.tm_mday) -
                           DaysFromCivil(1899, 12, 30);
    const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 +
                           static_cast<double>(local.tm_sec) + milliseconds / 1000.0;
    return static_cast<double>(days) + seconds / 86400.0;
}

void PutServerClock(std::string& out, double ole_date, std::int32_t status) {
    const auto bits = std::bit_cast<std::uint64_t>(ole_date);
    PutUint32(out, static_cast<std::uint32_t>(bits & 0xFFFFFFFFu));
    PutUint32(out, static_cast<std::uint32_t>(bits >> 32));
    PutInt32(out, status);
}

void PutServerClockNow(std::string& out) {
    timeval now{};
    ::gettimeofday(&now, nullptr);
    std::tm local{};
    const time_t secs = now.tv_sec;
    if (::localtime_r(&secs, &local) == nullptr) {
        PutServerClock(out, 0.0, 1);
        return;
    }
    PutServerClock(out, OleDateFromLocalTime(local, static_cast<int>(now.tv_usec / 1000)), 0);
}

WireReader::~WireReader() {
    // What a client sent may hold passwords: no copy of it outlives the reader.
    sodium_memzero(buf_.data(), buf_.capacity());
}

void WireReader::Feed(const char* data, std::size_t size) {
    Compact();
    if (buf_.size() + size > buf_.capacity()) {
        // Grown by hand, so that the old block is wiped before it is freed.
        std::string bigger;
        bigger.reserve(std::max(buf_.size() + size, 2 * buf_.capacity()));
        bigger.append(buf_);
        sodium_memzero(buf_.data(), buf_.capacity());
        buf_.swap(bigger);
    }
    buf_.append(data, size);
}

void WireReader::Compact() {
    if (pos_ == 0)
        return;
    if (pos_ >= buf_.size() || pos_ >= 4096) {
        const std::size_t old_size = buf_.size();
        buf_.erase(0, pos_);
        // The bytes past the new end are the old tail's copies.
        sodium_memzero(buf_.data() + buf_.size(), old_size - buf_.size());
        pos_ = 0;
    }
}

void WireReader::Consume(std::size_t n) {
    sodium_memzero(buf_.data() + pos_, n);
    pos_ += n;
}

WireReader::Take WireReader::TakeInt32(std::int32_t& value) {
    if (buffered() < 4)
        return Take::kNeedMore;
    const auto* p = reinterpret_cast<const unsigned char*>(buf_.data() + pos_);
    const std::uint32_t v =
        static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
        (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    value = static_cast<std::int32_t>(v);
    Consume(4);
    scan_ = 0;
    return Take::kOk;
}

WireReader::Take WireReader::TakeLine(std::string& text) {
    const std::string_view rest(buf_.data() + pos_, buffered());
    // Resume one byte early: the previous piece may have ended on the CR.
    const std::size_t from = scan_ > 0 ? scan_ - 1 : 0;
    const std::size_t crlf = rest.find("\r\n", from);
    if (crlf == std::string_view::npos) {
        // Without its CR LF the text is already longer than allowed once more than the limit
        // plus a trailing CR is waiting.
        if (rest.size() > kMaxLineBytes + 1)
            return Take::kLineTooLong;
        scan_ = rest.size();
        return Take::kNeedMore;
    }
    if (crlf > kMaxLineBytes)
        return Take::kLineTooLong;
    text.assign(rest.substr(0, crlf));
    Consume(crlf + 2);
    scan_ = 0;
    return Take::kOk;
}

}  // namespace tavrel::server
