/*
 * Puts everything the program prints through one object, so that messages, output and the progress
 * line do not run into each other. While it lives, a Console is also the presenter of the protocol
 * layer's messages and turns them into lines on standard error. Error and OutBytes erase the
 * progress line before they write, under the mutex that guards this state. A failed write to
 * standard output is remembered, and FinishOutput reports it at the end.
 */
#include "ctl/console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/terminal.h"

namespace ctl {

using platform::terminal::Stream;

namespace {

// The subject and lead of the protocol messages of this thread.
thread_local std::string t_subject;
// Kept per thread, so no lock is needed, but a subject or lead applies only to messages shown on
// the thread that set it.
thread_local Console::Lead t_lead = Console::Lead::Answer;

// Rounds to whole seconds first, so 59.6 gives "1 min 0 s"; 3725 gives "1 h 2 min".
std::string Duration(double seconds) {
    const auto s = static_cast<long long>(seconds + 0.5);
    if (s < 60)
        return std::to_string(s) + " s";
    if (s < 3600)
        return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
    return std::to_string(s / 3600) + " h " + std::to_string(s % 3600 / 60) + " min";
}

}  // namespace

void Console::SetSubject(std::string subject) {
    t_subject = std::move(subject);
}

void Console::SetLead(Lead lead) {
    t_lead = lead;
}

// The presenter replaced here is put back by the destructor, so nested consoles must end in
// reverse order.
Console::Console()
    : m_previous(SetMessagePresenter(this)),
      m_terminal(platform::terminal::IsTerminal(Stream::Err)) {}

Console::~Console() {
    EndProgress();
    SetMessagePresenter(m_previous);
}

// Caption and flags are ignored and the answer is always IDOK. With the subject "add bob" and the
// default lead, the text "exists" is shown as: add bob: refused by the server: "exists".
int Console::Show(const CString&, const CString& text, UINT, UINT) {
    std::string line = t_subject.empty() ? std::string() : t_subject + ": ";
    // (A field the protocol cannot send never gets this far: tavrelctl refuses it first.)
    if (t_lead == Lead::Connect)
        line += "no connection";
    else if (t_lead == Lead::Broken)
        line += "the exchange broke off";
    else
        line += "refused by the server";
    line += ": \"" + ToText(text.view(), Encoding::Utf8) + "\"";
    Error(line);
    return IDOK;
}

void Console::Error(std::string_view message) {
    std::lock_guard lock(m_mutex);
    if (m_quiet)
        return;
    ClearProgress();
    std::string line = "tavrelctl: ";
    line += message;
    line += '\n';
    platform::terminal::Write(Stream::Err, line);
}

void Console::Out(std::string_view text) {
    OutBytes(text);
}

void Console::OutBytes(std::string_view bytes) {
    std::lock_guard lock(m_mutex);
    ClearProgress();
    if (m_outFailed)
        return;
    if (!platform::terminal::WriteBytes(Stream::Out, bytes)) {
        // After the first failure further output is dropped. errno is saved at once, before
        // another call can change it.
        m_outFailed = true;
        m_outError = errno;
    }
}

bool Console::FinishOutput() {
    std::lock_guard lock(m_mutex);
    // Buffered output may fail only when it is flushed, so success is not known before this call.
    if (!m_outFailed && !platform::terminal::Flush(Stream::Out)) {
        m_outFailed = true;
        m_outError = errno;
    }
    if (!m_outFailed)
        return true;
    const bool quiet = m_quiet;
    m_quiet = false;
    Error(std::string("cannot write standard output: ") +
          (m_outError ? std::strerror(m_outError) : "the write did not complete") +
          "; what it received is incomplete");
    m_quiet = quiet;
    return false;
}

// 50 of 200 after 10 seconds gives "50/200, 5.0/s, 30 s left". In the first second, or with
// nothing done, only the count is shown, which also avoids dividing by zero.
std::string Console::ProgressText(std::size_t done, std::size_t total, double seconds) {
    std::string text = std::to_string(done) + "/" + std::to_string(total);
    if (seconds < 1 || done == 0)
        return text;
    const double rate = static_cast<double>(done) / seconds;
    char shown[32];
    std::snprintf(shown, sizeof shown, rate < 10 ? "%.1f/s" : "%.0f/s", rate);
    text += ", ";
    text += shown;
    if (done < total)
        text += ", " + Duration(static_cast<double>(total - done) / rate) + " left";
    return text;
}

void Console::Progress(std::string_view label, std::size_t done, std::size_t total) {
    if (!m_terminal)
        return;
    std::lock_guard lock(m_mutex);
    const auto now = std::chrono::steady_clock::now();
    // A count of 0 starts the clock for the rate, so each run of progress has to begin with it.
    if (done == 0)
        m_progressStart = now;
    // Redraws at most every 100 ms, except for the final count or when no progress line is
    // showing, as after a message erased it.
    if (done != total && m_progressShown && now - m_lastProgress < std::chrono::milliseconds(100))
        return;
    m_lastProgress = now;
    std::string line = "\r\x1b[K";
    line += label;
    line += ": ";
    line += ProgressText(done, total, std::chrono::duration<double>(now - m_progressStart).count());
    platform::terminal::Write(Stream::Err, line);
    m_progressShown = true;
}

void Console::EndProgress() {
    std::lock_guard lock(m_mutex);
    ClearProgress();
}

// Takes no lock itself; its callers already hold m_mutex.
void Console::ClearProgress() {
    if (!m_progressShown)
        return;
    platform::terminal::Write(Stream::Err, "\r\x1b[K");
    m_progressShown = false;
}

}  // namespace ctl
