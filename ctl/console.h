// What tavrelctl tells its user: messages on standard error (the protocol's message boxes
// among them), a progress line while standard error is a terminal, results on standard
// output. Safe to use from several threads at once: each line is written whole.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>

#include "ctl/field_text.h"
#include "platform/msgbox.h"

namespace ctl {

class Console : public IMessagePresenter {
public:
    // Installs itself as the message presenter for its lifetime.
    Console();
    ~Console() override;
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // A message box of the protocol code: one line on standard error, "tavrelctl: ",
    // the current subject, then the text (code page 932, shown as UTF-8).
    int Show(const CString& caption, const CString& text, UINT type, UINT helpId) override;

    // Writes one line of the tool's own (UTF-8) on standard error.
    void Error(std::string_view message);
    // Writes UTF-8 text on standard output.
    void Out(std::string_view text);

    // What the next protocol messages of the calling thread are about, e.g. "add u1";
    // empty for none.
    void SetSubject(std::string subject);

    // Shows "label: done/total" on a terminal, at most a few times a second, with the rate
    // and the time left once the run has gone on for a second. A run starts at done 0.
    void Progress(std::string_view label, std::size_t done, std::size_t total);
    // Removes the progress line.
    void EndProgress();

    // "1200/100000, 101/s, 16 min 20 s left": how far a run that started `seconds` ago is.
    static std::string ProgressText(std::size_t done, std::size_t total, double seconds);

private:
    void ClearProgress();  // caller holds m_mutex

    IMessagePresenter* m_previous;
    bool m_terminal;
    std::mutex m_mutex;
    bool m_progressShown = false;
    std::chrono::steady_clock::time_point m_lastProgress{};
    std::chrono::steady_clock::time_point m_progressStart{};
};

}  // namespace ctl
