// What tavrelctl tells its user: messages on standard error (the protocol's message boxes
// among them), a progress line while standard error is a terminal, results on standard
// output.
#pragma once

#include <chrono>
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

    // What the next protocol messages are about, e.g. "add u1"; empty for none.
    void SetSubject(std::string subject) { m_subject = std::move(subject); }
    // What the protocol's messages are, by the stage of the exchange they come from.
    enum class Lead { Connect, Answer, Broken };
    void SetLead(Lead lead) { m_lead = lead; }
    // Drops the protocol's messages and the tool's own (for the completion's quick list).
    void SetQuiet(bool quiet) { m_quiet = quiet; }

    // Shows "label: done/total" on a terminal, at most a few times a second.
    void Progress(std::string_view label, std::size_t done, std::size_t total);
    // Removes the progress line.
    void EndProgress();

private:
    void ClearProgress();

    IMessagePresenter* m_previous;
    std::string m_subject;
    Lead m_lead = Lead::Answer;
    bool m_quiet = false;
    bool m_outFailed = false;
    int m_outError = 0;
    bool m_terminal;
    bool m_progressShown = false;
    std::chrono::steady_clock::time_point m_lastProgress{};
};

}  // namespace ctl
