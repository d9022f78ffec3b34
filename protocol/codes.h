// The protocol's numbers (docs/protocol.md), named once for the client: the request codes,
// what each reply's value means, the shared flag, and the login's fixed parts.
#pragma once

#include <cstddef>

// Request codes: always the first int32 of a request.
inline constexpr int REQ_CHANGE_ADMIN_PASSWORD = 7;
inline constexpr int REQ_ADD_USER = 8;
inline constexpr int REQ_DELETE_USER = 9;
inline constexpr int REQ_MODIFY_USER = 10;
inline constexpr int REQ_LIST_USERS = 11;

namespace protocol {

// The login: the user line, then the password line; the reply is a status and a clock.
inline constexpr char kLoginUser[] = "admin";
inline constexpr std::size_t kServerClockBytes = 12;  // a double and an int32, never used
constexpr bool LoginAccepted(int status) {
    return status >= 0;
}

// REQ_ADD_USER's reply: 0 or more added; kAddTaken when the user ID is registered or
// reserved; any other negative value a failure.
inline constexpr int kAddTaken = -3;
constexpr bool UserAdded(int reply) {
    return reply >= 0;
}
// The reply of the other changes (modify, delete, administrator password): kChanged,
// any other value a failure.
inline constexpr int kChanged = 1;

// A record's shared flag: kShared is shared, every other value is not. The client sends
// kShared or kNotShared only.
inline constexpr int kShared = 1;
inline constexpr int kNotShared = 0;
constexpr bool IsShared(int flag) {
    return flag == kShared;
}
constexpr int SharedFlag(bool shared) {
    return shared ? kShared : kNotShared;
}

}  // namespace protocol
