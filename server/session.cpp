#include "session.h"

#include <sodium.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>

namespace tavrel::server {

namespace {

constexpr std::int32_t kLoginAccepted = 0;
constexpr std::int32_t kLoginRefused = -1;

// Replies of the account change requests.
constexpr std::int32_t kAddAdded = 0;
constexpr std::int32_t kAddTaken = -3;
constexpr std::int32_t kAddFailed = -1;
constexpr std::int32_t kChangeDone = 1;
constexpr std::int32_t kChangeNotDone = 0;
constexpr std::int32_t kUnknownRequest = -1;

constexpr std::chrono::milliseconds kLingerAtMost{1000};

// The least a reader must take of a reply, per second of the connection timeout: the clients'
// own floor for a list (4 KiB/s).
constexpr long long kSendFloorBytesPerSecond = 4096;

void Wipe(std::string& secret) {
    sodium_memzero(secret.data(), secret.size());
}

const char* ChangeName(ChangeOutcome o) {
    switch (o) {
        case ChangeOutcome::kChanged:
            return "done";
        case ChangeOutcome::kNoSuchAccount:
            return "no such account";
        case ChangeOutcome::kFailed:
            return "failed";
    }
    return "?";
}

}  // namespace

Session::Session(int fd, int stop_fd, Peer peer, const SessionContext& context,
                 ConnectionState* state)
    : channel_(fd, stop_fd), peer_(std::move(peer)), ctx_(context), state_(state) {}

void Session::Run() {
    deadline_ = Clock::now() + ctx_.connection_timeout;
    log_ = peer_.label;
    Serve();
    if (ctx_.limiter == nullptr)
        ctx_.log(log_);
    else if (logged_in_)
        ctx_.limiter->Always(log_);
    else
        ctx_.limiter->Limited(peer_.key(), Evicted() ? "evicted" : kind_, log_);
}

void Session::EnterPhase(ConnectionState::Phase phase) {
    if (state_ != nullptr)
        state_->phase = phase;
}

bool Session::Evicted() const {
    return state_ != nullptr && state_->evicted;
}

namespace {

// Waits for a turn on the session's socket: woken through an eventfd by the gate, given up
// when the peer leaves, the connection is evicted or the server stops.
class SocketTurnWaiter final : public TurnWaiter {
public:
    explicit SocketTurnWaiter(Channel& channel)
        : channel_(channel), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    bool usable() const { return wake_.valid(); }
    IoStatus why() const { return why_; }

    bool Wait(Clock::time_point until) override {
        why_ = channel_.AwaitPeerOrWake(wake_.get(), until);
        if (why_ == IoStatus::kOk) {
            std::uint64_t count = 0;
            while (::read(wake_.get(), &count, sizeof count) < 0 &&
                   SysErrorFromErrno(errno) == SysError::kInterrupted) {
            }
        }
        return why_ == IoStatus::kOk || why_ == IoStatus::kTimeout;
    }
    void Wake() override {
        const std::uint64_t one = 1;
        while (::write(wake_.get(), &one, sizeof one) < 0 &&
               SysErrorFromErrno(errno) == SysError::kInterrupted) {
        }
    }

private:
    Channel& channel_;
    UniqueFd wake_;
    IoStatus why_ = IoStatus::kOk;
};

}  // namespace

bool Session::AwaitTurn() {
    if (ctx_.gate == nullptr || ctx_.gate->TryAcquire())
        return true;
    EnterPhase(ConnectionState::Phase::kWaitingTurn);
    // The wait holds no connection slot, so that newer connections cannot evict it; when too
    // many wait already, this one cannot wait and its turn is taken without it.
    SocketTurnWaiter waiter(channel_);
    const bool may_wait =
        waiter.usable() && (state_ == nullptr || !state_->wait_without_slot ||
                            state_->wait_without_slot(ConnectionState::Phase::kWaitingTurn));
    if (!may_wait) {
        ctx_.gate->Forfeit(peer_.key());
        Note("ended=too many waiting for a password check");
        return false;
    }
    const LoginGate::Turn turn = ctx_.gate->Acquire(peer_.key(), waiter);
    if (state_ != nullptr && state_->turn_wait_over)
        state_->turn_wait_over();
    if (turn == LoginGate::Turn::kGranted) {
        EnterPhase(ConnectionState::Phase::kVerifying);
        return true;
    }
    switch (waiter.why()) {
        case IoStatus::kStopped:
            Note("ended=server stopping(waiting for its password check)");
            break;
        case IoStatus::kClosed:
            Note(Evicted() ? "ended=evicted(waiting for its password check)"
                           : "ended=closed by peer(waiting for its password check)");
            break;
        default:
            Note(std::string("ended=") + IoStatusName(waiter.why()) +
                 "(waiting for its password check)");
            break;
    }
    return false;
}

Clock::time_point Session::LingerDeadline() const {
    return Clock::now() + std::min(ctx_.connection_timeout, kLingerAtMost);
}

void Session::Note(const std::string& text) {
    log_ += ' ';
    log_ += text;
}

Session::Read Session::Fill(const char* what) {
    char buf[4096];
    const IoResult r = channel_.ReadSome(buf, sizeof buf, deadline_);
    if (r.status != IoStatus::kOk) {
        const char* why = Evicted() ? "evicted" : IoStatusName(r.status);
        Note(std::string("ended=") + why + "(reading " + what + ")");
        return Read::kEnded;
    }
    reader_.Feed(buf, r.bytes);
    // The bytes may hold a password: leave no copy of them on the stack.
    sodium_memzero(buf, r.bytes);
    return Read::kOk;
}

Session::Read Session::ReadLine(std::string& text, const char* what) {
    for (;;) {
        switch (reader_.TakeLine(text)) {
            case WireReader::Take::kOk:
                return Read::kOk;
            case WireReader::Take::kLineTooLong:
                Note(std::string("ended=line too long(reading ") + what + ")");
                return Read::kEnded;
            case WireReader::Take::kNeedMore:
                if (Fill(what) != Read::kOk)
                    return Read::kEnded;
                break;
        }
    }
}

Session::Read Session::ReadInt32(std::int32_t& value, const char* what) {
    while (reader_.TakeInt32(value) != WireReader::Take::kOk) {
        if (Fill(what) != Read::kOk)
            return Read::kEnded;
    }
    return Read::kOk;
}

bool Session::Send(std::string_view bytes) {
    return Send(std::span<const std::string_view>(&bytes, 1));
}

bool Session::Send(std::span<const std::string_view> parts) {
    // Judged by progress, as the clients judge a list: a million accounts take long over a
    // slow link, but a reader that takes nothing for a whole window is dropped.
    const auto window = ctx_.connection_timeout;
    const Channel::Pace pace{window, static_cast<std::size_t>(std::max<long long>(
                                         1, kSendFloorBytesPerSecond * window.count() / 1000))};
    const IoResult r = channel_.WriteAll(parts, pace);
    if (r.status == IoStatus::kOk)
        return true;
    Note(std::string("ended=") + IoStatusName(r.status) + "(sending)");
    return false;
}

void Session::Serve() {
    if (!Login())
        return;
    Request();
}

bool Session::Login() {
    std::string account;
    std::string password;
    if (ReadLine(account, "account name") != Read::kOk)
        return false;
    if (ReadLine(password, "password") != Read::kOk) {
        Wipe(password);
        return false;
    }
    // The login has arrived whole: no longer a slow connection to make room for. Every login
    // waits for its turn, whatever it holds; only then is it judged, in memory when it is the
    // remembered password, else by its hash.
    EnterPhase(ConnectionState::Phase::kVerifying);
    if (!AwaitTurn()) {
        Wipe(password);
        // Given up unjudged: a failure all the same (its ticket takes its turn).
        kind_ = "login refused";
        if (ctx_.stopping == nullptr || !ctx_.stopping->load())
            ctx_.throttle.RecordFailure(peer_.key());
        return false;
    }
    std::string refusal;
    bool storage_failed = false;
    if (account != kAdminAccount) {
        refusal = "unknown account";
    } else if (auto verified = ctx_.accounts.VerifyAdmin(password); !verified) {
        refusal = "error=" + verified.error().message;
        storage_failed = true;
    } else if (!*verified) {
        refusal = "wrong password";
    }
    Wipe(password);
    const bool wrong_guess = !refusal.empty() && !storage_failed;
    if (!wrong_guess && ctx_.gate != nullptr)
        ctx_.gate->Refund();  // no failed check: the turn goes back

    std::string reply;
    if (storage_failed) {
        // Not a wrong password: no failure is counted and the refusal is not delayed.
        Note("login=refused(storage " + refusal + ")");
        PutInt32(reply, kLoginRefused);
        PutServerClockNow(reply);
        if (Send(reply))
            channel_.Linger(LingerDeadline());
        return false;
    }
    if (!refusal.empty()) {
        kind_ = "login refused";
        const auto delay = ctx_.throttle.RecordFailure(peer_.key());
        Note("login=refused(" + refusal + ") delay=" + std::to_string(delay.count()) + "ms");
        // The wait holds neither a lock nor a connection slot: a correct login gets in meanwhile.
        EnterPhase(ConnectionState::Phase::kRefused);
        if (state_ != nullptr && state_->wait_without_slot &&
            !state_->wait_without_slot(ConnectionState::Phase::kRefused)) {
            Note("ended=too many refusals waiting");
            return false;
        }
        if (channel_.Pause(delay) != IoStatus::kOk) {
            Note("ended=server stopping");
            return false;
        }
        // The clock is read now, after the delay: the reply tells the time it leaves.
        PutInt32(reply, kLoginRefused);
        PutServerClockNow(reply);
        if (Send(reply))
            channel_.Linger(LingerDeadline());
        return false;
    }
    ctx_.throttle.RecordSuccess(peer_.key());
    logged_in_ = true;
    EnterPhase(ConnectionState::Phase::kServing);
    Note("login=accepted");
    PutInt32(reply, kLoginAccepted);
    PutServerClockNow(reply);
    if (!Send(reply))
        return false;
    // The request has time of its own from the reply on, however long the login waited for
    // its turn: the client sends it only once the reply is in.
    deadline_ = Clock::now() + ctx_.connection_timeout;
    return true;
}

void Session::Reply(std::int32_t value) {
    std::string bytes;
    PutInt32(bytes, value);
    Note("reply=" + std::to_string(value));
    if (Send(bytes))
        channel_.Linger(LingerDeadline());
}

void Session::Request() {
    std::int32_t code = 0;
    if (ReadInt32(code, "request code") != Read::kOk)
        return;

    std::string id, password, name;
    std::int32_t shared = 0;
    auto read_account = [&]() {
        return ReadLine(id, "user ID") == Read::kOk &&
               ReadLine(password, "password") == Read::kOk &&
               ReadLine(name, "user name") == Read::kOk &&
               ReadInt32(shared, "shared flag") == Read::kOk;
    };
    auto note_change = [&](const ChangeResult& r) {
        Note(std::string("result=") + ChangeName(r.outcome));
        if (!r.detail.empty())
            Note("error=" + r.detail);
    };

    switch (code) {
        case REQ_LIST_USERS: {
            Note("request=list");
            auto list = ctx_.accounts.List();
            if (!list) {
                // There is no failure reply: closing is the only honest answer.
                Note("result=failed error=" + list.error().message);
                return;
            }
            // Sent straight from the shared reply: no copy, whatever its size.
            const std::shared_ptr<const ListReply>& reply = *list;
            Note("result=" + std::to_string(reply->size()) + " accounts");
            if (Send(reply->parts()))
                channel_.Linger(LingerDeadline());
            return;
        }
        case REQ_ADD_USER: {
            Note("request=add");
            if (!read_account())
                break;
            const AddResult r = ctx_.accounts.Add(id, password, name, shared);
            std::int32_t value = kAddFailed;
            switch (r.outcome) {
                case AddOutcome::kAdded:
                    Note("result=added");
                    value = kAddAdded;
                    break;
                case AddOutcome::kTaken:
                    Note("result=taken");
                    value = kAddTaken;
                    break;
                case AddOutcome::kFailed:
                    Note("result=failed error=" + r.detail);
                    break;
            }
            Wipe(password);
            Reply(value);
            return;
        }
        case REQ_MODIFY_USER: {
            Note("request=modify");
            if (!read_account())
                break;
            const ChangeResult r = ctx_.accounts.Modify(id, password, name, shared);
            Wipe(password);
            note_change(r);
            Reply(r.outcome == ChangeOutcome::kChanged ? kChangeDone : kChangeNotDone);
            return;
        }
        case REQ_DELETE_USER: {
            Note("request=delete");
            if (ReadLine(id, "user ID") != Read::kOk)
                break;
            const ChangeResult r = ctx_.accounts.Delete(id);
            note_change(r);
            Reply(r.outcome == ChangeOutcome::kChanged ? kChangeDone : kChangeNotDone);
            return;
        }
        case REQ_CHANGE_ADMIN_PASSWORD: {
            Note("request=admin-password");
            if (ReadLine(password, "new password") != Read::kOk)
                break;
            const ChangeResult r = ctx_.accounts.ChangeAdminPassword(password);
            Wipe(password);
            note_change(r);
            Reply(r.outcome == ChangeOutcome::kChanged ? kChangeDone : kChangeNotDone);
            return;
        }
        default:
            Note("request=unknown(" + std::to_string(code) + ")");
            Reply(kUnknownRequest);
            return;
    }
    Wipe(password);
}

}  // namespace tavrel::server
