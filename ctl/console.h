// What tavrelctl tells its user: messages on standard error (the protocol's message boxes
// among them), a progress line while standard error is a terminal, results on standard
// output. Safe to use from several threads at once: each line is written whole, and the
// subject and lead of protocol messages are the calling thread's own.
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
    // the current subject, what kind of message it is in English, then its Japanese
    // text in quotes (code page 932, shown as UTF-8):
    //   tavrelctl: add u1: refused by the server: "指定のユーザは…127.0.0.1"
    int Show(const CString& caption, const CString& text, UINT type, UINT helpId) override;

    // Writes one line of the tool's own (UTF-8) on standard error.
    void Error(std::string_view message);
    // Writes UTF-8 text on standard output.
    void Out(std::string_view text);
    // Writes bytes on standard output as they are (text in the encoding the user chose).
    void OutBytes(std::string_view bytes);
    // Hands standard output to the system; false, after saying why on standard error,
    // when something written there was lost (a full disk, /dev/full).
    bool FinishOutput();

    // What the calling thread's next protocol messages are about, e.g. "add u1"; empty for
    // none.
    void SetSubject(std::string subject);
    // What the calling thread's protocol messages are, by the stage of the exchange they
    // come from.
    enum class Lead { Connect, Answer, Broken };
    void SetLead(Lead lead);
    // Drops the protocol's messages and the tool's own (for the completion's quick list).
    void SetQuiet(bool quiet) { m_quiet = quiet; }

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
    std::recursive_mutex m_mutex;
    bool m_quiet = false;
    bool m_outFailed = false;
    int m_outError = 0;
    bool m_terminal;
    bool m_progressShown = false;
    std::chrono::steady_clock::time_point m_lastProgress{};
    std::chrono::steady_clock::time_point m_progressStart{};
};

}  // namespace ctl
