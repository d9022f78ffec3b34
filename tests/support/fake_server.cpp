/*
 * Plays scripted replies to clients, one connection at a time, on a thread of its own. Run accepts
 * a connection, takes the next queued script or the fallback, and hands it a Conn that records
 * what the client sends. The test's thread and the server's share the state under one mutex: tests
 * queue scripts, release held replies and wait for idle before reading results. Scripts have to be
 * queued before the client connects, or the fallback answers.
 */
#include "support/fake_server.h"

#include <algorithm>
#include <utility>

#include "protocol/codes.h"

namespace testing_support {

// Sends the first at bytes, then blocks the server thread until Release or shutdown. The holding
// flag goes up before the first part is sent, so Holding() may be true before the client has those
// bytes.
void Conn::SendHeld(const std::string& bytes, std::size_t at) const {
    {
        std::lock_guard lock(m_state.mutex);
        m_state.holding = true;
    }
    Send(bytes.substr(0, at));
    std::unique_lock lock(m_state.mutex);
    m_state.changed.wait(lock, [this] { return m_state.released; });
    m_state.holding = false;
    m_state.released = m_state.stopping;  // a later hold waits again, unless the server ends
    lock.unlock();
    Send(bytes.substr(at));
}

std::string Conn::Read(std::size_t n) const {
    std::string out;
    char buf[4096];
    while (out.size() < n) {
        // Asks for no more than is still missing, so bytes of the next field stay in the socket.
        const int r = Receive(buf, std::min(sizeof buf, n - out.size()));
        if (r <= 0)
            break;
        out.append(buf, static_cast<std::size_t>(r));
    }
    return out;
}

std::string Conn::ReadLine() const {
    std::string out;
    // Stops at CRLF or when the stream ends, and keeps the CRLF in the result; that is how Whole
    // tells a full line from a cut one.
    while (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) {
        const std::string c = Read(1);
        if (c.empty())
            break;
        out += c;
    }
    return out;
}

bool Conn::ReadInt32(std::int32_t& value) const {
    const std::string b = Read(4);
    if (b.size() != 4)
        return false;
    const auto byte = [&b](int i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(b[i]));
    };
    value = static_cast<std::int32_t>(byte(0) | (byte(1) << 8) | (byte(2) << 16) | (byte(3) << 24));
    return true;
}

int Conn::Receive(char* buffer, std::size_t n) const {
    // The other reads come through here, so the record holds what the client sent, including bytes
    // WaitForClose throws away.
    const int r = net::Receive(m_h, buffer, n, kPatienceMs);
    if (r > 0)
        m_received.append(buffer, static_cast<std::size_t>(r));
    return r;
}

void Conn::WaitForClose() const {
    char buf[4096];
    while (Receive(buf, sizeof buf) > 0) {
    }
}

FakeServer::FakeServer() : m_thread([this] { Run(); }) {}

// Wakes the thread from wherever it may be blocked, a held reply or a read, and then joins it. The
// lock is let go before the join because Run needs it to finish.
FakeServer::~FakeServer() {
    {
        std::lock_guard lock(m_state.mutex);
        m_state.stopping = true;
        m_state.released = true;  // a held reply must not keep the thread
        m_state.changed.notify_all();
        if (m_current != net::kNone)
            net::Shutdown(m_current);  // a script waiting for the client reads its end
    }
    m_thread.join();
}

void FakeServer::Expect(Script script) {
    std::lock_guard lock(m_state.mutex);
    m_scripts.push_back(std::move(script));
}

void FakeServer::OtherwiseRun(Script script) {
    std::lock_guard lock(m_state.mutex);
    m_otherwise = std::move(script);
}

// Waits until no script is running, so the last connection's bytes are included. Called while a
// reply is held, it blocks until Release.
std::vector<std::string> FakeServer::Connections() {
    std::unique_lock lock(m_state.mutex);
    m_state.changed.wait(lock, [this] { return m_idle; });
    return m_received;
}

std::size_t FakeServer::Unplayed() {
    std::unique_lock lock(m_state.mutex);
    m_state.changed.wait(lock, [this] { return m_idle; });
    return m_scripts.size();
}

bool FakeServer::Holding() {
    std::lock_guard lock(m_state.mutex);
    return m_state.holding;
}

// The flag stays set until a hold uses it up, so a release that comes early lets the next hold
// straight through.
void FakeServer::Release() {
    std::lock_guard lock(m_state.mutex);
    m_state.released = true;
    m_state.changed.notify_all();
}

void FakeServer::Run() {
    for (;;) {
        {
            std::lock_guard lock(m_state.mutex);
            if (m_state.stopping)
                return;
            // Set only back at the top of the loop, after the previous connection's bytes were
            // stored, so whoever waits for idle finds them there.
            m_idle = true;
            m_state.changed.notify_all();
        }
        const net::Handle h = m_listener.Accept(100);
        // Accept came back without a connection; going round again lets the loop notice stopping.
        if (h == net::kNone)
            continue;
        ++m_connections;
        Script script;
        {
            std::lock_guard lock(m_state.mutex);
            m_idle = false;
            m_current = h;
            if (!m_scripts.empty()) {
                script = std::move(m_scripts.front());
                m_scripts.pop_front();
            } else {
                script = m_otherwise;
            }
        }
        Conn conn(h, m_state);
        // Runs without the lock, since SendHeld takes the same mutex and the test must be able to
        // call Release meanwhile.
        if (script)
            script(conn);
        std::lock_guard lock(m_state.mutex);
        // Cleared under the same lock as the close, so the destructor can't shut down a handle
        // that is already closed.
        m_current = net::kNone;
        net::Close(h);
        m_received.push_back(script ? conn.received() : "<unscripted connection>");
    }
}

namespace {

bool Whole(const std::string& line) {
    return line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0;
}

// Reads the request's fields after its code, by the code; false when the stream ended.
bool ReadRequest(const Conn& c, std::int32_t& code) {
    if (!c.ReadInt32(code))
        return false;
    std::int32_t shared = 0;
    switch (code) {
        case REQ_ADD_USER:
        case REQ_MODIFY_USER:
            return Whole(c.ReadLine()) && Whole(c.ReadLine()) && Whole(c.ReadLine()) &&
                   c.ReadInt32(shared);
        case REQ_CHANGE_ADMIN_PASSWORD:
        case REQ_DELETE_USER:
            return Whole(c.ReadLine());
        default:
            return true;
    }
}

// A session whose reply depends on the request's code.
void PlaySession(const Conn& c, const Session& s,
                 const std::function<std::string(std::int32_t)>& replyTo) {
    if (!Whole(c.ReadLine()) || !Whole(c.ReadLine()))
        return;
    c.Send(LoginReply(s.loginStatus));
    std::int32_t code = 0;
    // A negative login status ends the exchange after the login reply: no request is read and
    // nothing more is sent.
    if (s.loginStatus >= 0 && ReadRequest(c, code)) {
        const std::string reply = replyTo(code);
        // holdAt 0 holds back the whole reply; a value at or past its length means no hold at all.
        if (s.holdAt < reply.size())
            c.SendHeld(reply, s.holdAt);
        else
            c.Send(reply);
    }
    if (s.resetAfterReply) {
        c.Reset();  // the close that follows sends a reset instead of an orderly end
        return;
    }
    if (s.endAfterReply)
        c.EndStream();
    // Waiting for the client to close also records anything it sends after the reply.
    c.WaitForClose();
}

}  // namespace

FakeServer::Script Play(Session session) {
    // The script owns its session, since it runs later on the server thread. The inner lambda may
    // borrow it because PlaySession calls it before returning.
    return [session = std::move(session)](const Conn& c) {
        PlaySession(c, session, [&session](std::int32_t) { return session.reply; });
    };
}

void FakeServer::Play(std::vector<Session> sessions) {
    // Queued in order, so the first session answers the first connection.
    for (Session& s : sessions)
        Expect(testing_support::Play(std::move(s)));
}

std::string ListReply(const std::vector<Record>& records) {
    std::string out = Int32(static_cast<std::int32_t>(records.size()));
    for (const auto& r : records)
        out += Line(r.userId) + Line(r.password) + Line(r.userName) + Int32(r.shared);
    return out;
}

std::string LoginBytes(const std::string& password) {
    return Line(protocol::kLoginUser) + Line(password);
}

FakeServer::Script ServeRecords(std::vector<Record> records) {
    // The list is encoded once, here, so adds and deletes are answered with 0 but don't change
    // what a later list request gets.
    return [list = ListReply(records)](const Conn& c) {
        PlaySession(c, Session{}, [&list](std::int32_t code) {
            return code == REQ_LIST_USERS ? list : Int32(0);
        });
    };
}

}  // namespace testing_support
