#include "ctl/console.h"

#include "platform/terminal.h"

namespace ctl {

using platform::terminal::Stream;

Console::Console()
    : m_previous(SetMessagePresenter(this)),
      m_terminal(platform::terminal::IsTerminal(Stream::Err)) {}

Console::~Console() {
    EndProgress();
    SetMessagePresenter(m_previous);
}

int Console::Show(const CString&, const CString& text, UINT, UINT) {
    std::string line = m_subject.empty() ? std::string() : m_subject + ": ";
    line += ToText(text.view(), Encoding::Utf8);
    Error(line);
    return IDOK;
}

void Console::Error(std::string_view message) {
    ClearProgress();
    std::string line = "tavrelctl: ";
    line += message;
    line += '\n';
    platform::terminal::Write(Stream::Err, line);
}

void Console::Out(std::string_view text) {
    ClearProgress();
    platform::terminal::Write(Stream::Out, text);
}

void Console::Progress(std::string_view label, std::size_t done, std::size_t total) {
    if (!m_terminal)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (done != total && m_progressShown && now - m_lastProgress < std::chrono::milliseconds(100))
        return;
    m_lastProgress = now;
    std::string line = "\r\x1b[K";
    line += label;
    line += ": " + std::to_string(done) + "/" + std::to_string(total);
    platform::terminal::Write(Stream::Err, line);
    m_progressShown = true;
}

void Console::EndProgress() {
    ClearProgress();
}

void Console::ClearProgress() {
    if (!m_progressShown)
        return;
    platform::terminal::Write(Stream::Err, "\r\x1b[K");
    m_progressShown = false;
}

}  // namespace ctl
