/*
 * Gathers what the user supplies and turns it into bytes the protocol can carry. Passwords from a
 * file or the terminal come together in NewPassword and pass through SecretBytes for conversion
 * and then a check that they fit on one protocol line. ReadFile serves lists and password files
 * alike under a size limit and reports failure through `error`, which the password functions turn
 * into UsageError. Buffers that held secret text are overwritten on many of the paths out, so a
 * new early return must keep that up. WriteFileWhole goes the other way and puts a finished file
 * in place.
 */
#include "ctl/inputs.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/cp932_text.h"
#include "platform/cstring.h"
#include "platform/terminal.h"
#include "platform/user_files.h"
#include "protocol/wire.h"

namespace ctl {

namespace terminal = platform::terminal;

// Program bytes of a command-line text (UTF-8 as the terminal gives it, escapes read).
std::string ArgumentBytes(const std::string& what, const std::string& text) {
    // Both messages below quote the text back to the user, so secrets go through SecretBytes
    // instead.
    FromTextResult r = FromText(text, Encoding::Utf8);
    if (!r.bytes)
        throw UsageError{what + " '" + text + "': " + r.error};
    if (!protocol::IsSendableLine(CString(*r.bytes)))
        throw UsageError{what + " '" + text + "' holds a line end or NUL, which cannot be sent"};
    return std::move(*r.bytes);
}

// Program bytes of a secret: its characters converted, no escapes, nothing trimmed.
std::optional<std::string> SecretBytes(std::string_view text, Encoding encoding,
                                       std::string& error) {
    // Text in this encoding already is program bytes and is copied unchecked; whether it can be
    // sent is for the caller to test.
    if (encoding == Encoding::Cp932)
        return std::string(text);
    std::string out;
    // Checked before the loop, which takes the text apart into code points and counts on
    // well-formed UTF-8.
    if (!IsUtf8(text)) {
        error = "it is not UTF-8 text";
        return std::nullopt;
    }
    for (char32_t cp : CodePoints(text)) {
        std::optional<std::string> b = platform::cp932::Encode(cp);
        if (!b) {
            error = "one of its characters has no form in code page 932";
            // The characters converted so far are part of the secret, so they are overwritten
            // before giving up.
            terminal::Scrub(out);
            return std::nullopt;
        }
        out += *b;
        terminal::Scrub(*b);
    }
    return out;
}

// A file's path from its UTF-8 name.
std::filesystem::path PathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::optional<std::string> ReadFile(const std::string& path, std::size_t limit,
                                    std::string& error) {
    const auto tooLarge = [&] {
        // Shifting by 10 turns bytes into KiB: the 64 << 10 limit is shown as 64 KiB.
        error = "it is larger than " + std::to_string(limit >> 10) + " KiB";
        return std::nullopt;
    };
    std::string data;
    if (path == "-") {
        switch (terminal::ReadStandardInput(data, limit)) {
            case terminal::InputStatus::Read:
                return data;
            case terminal::InputStatus::TooLarge:
                terminal::Scrub(data);
                return tooLarge();
            case terminal::InputStatus::Failed:
                break;
        }
        // errno is turned into text before the scrub, which might change it.
        error = std::strerror(errno);
        terminal::Scrub(data);
        return std::nullopt;
    }
    const std::filesystem::path p = PathOf(path);
    std::error_code ec;
    // The error_code overload does not throw; if the path can't be examined the answer is false,
    // and opening it below reports the cause.
    if (std::filesystem::is_directory(p, ec)) {
        error = "it is a folder";
        return std::nullopt;
    }
    // Cleared so that a failed open isn't explained by an error left from an earlier call.
    errno = 0;
    std::ifstream in(p, std::ios::binary);
    if (!in) {
        error = errno ? std::strerror(errno) : "it cannot be opened";
        return std::nullopt;
    }
    // Read in pieces up to the bound: a device without an end stops there.
    char buffer[65536];
    try {
        while (in) {
            in.read(buffer, sizeof buffer);
            // The last read usually comes up short and sets eofbit and failbit, yet gcount still
            // tells how many bytes arrived. They are appended before the loop tests the stream
            // again, or the file's tail would be lost.
            const auto got = static_cast<std::size_t>(in.gcount());
            // Tested before appending, so `data` never grows past the limit; a file of exactly
            // `limit` bytes is accepted.
            if (data.size() + got > limit) {
                terminal::Scrub(data);
                return tooLarge();
            }
            data.append(buffer, got);
        }
    } catch (const std::exception&) {
        // An exception, from the stream or from growing the string, is folded into the read-error
        // path below, which overwrites what was read.
        in.setstate(std::ios::badbit);
    }
    // Asks for bad() and not fail(), because reaching the end normally sets failbit too.
    if (in.bad()) {
        error = errno ? std::strerror(errno) : "read error";
        terminal::Scrub(data);
        return std::nullopt;
    }
    return data;
}

std::string WriteFileWhole(const std::string& path, std::string_view bytes) {
    const std::filesystem::path target = PathOf(path);
    std::error_code ec;
    if (std::filesystem::is_directory(target, ec))
        return "it is a folder: name a file in it";
    // The temporary file sits in the target's folder, so the rename stays within one file system
    // and can replace the target in one step.
    std::filesystem::path temp = target;
    temp += ".tavrelctl-part";
    std::string why;
    {
        errno = 0;
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        if (!f) {
            why = errno ? std::strerror(errno) : "the file cannot be made";
        } else {
            f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            f.flush();
            if (!f)
                why = errno ? std::strerror(errno) : "the write did not complete";
            // Closing can fail as well, so the stream is tested once more after it. The enclosing
            // block ends the stream's life before the rename.
            f.close();
            if (why.empty() && !f)
                why = errno ? std::strerror(errno) : "the write did not complete";
        }
    }
    if (why.empty()) {
        std::filesystem::rename(temp, target, ec);
        if (ec)
            why = ec.message();
    }
    // Runs after a failed rename too. `why` already holds its message, so `ec` can be reused and a
    // failed removal doesn't hide the first cause.
    if (!why.empty())
        std::filesystem::remove(temp, ec);
    return why;
}

// The password in `path`: its first line, without the line end. Throws UsageError.
std::string ReadPasswordFile(const std::string& what, const std::string& path, Encoding enc) {
    const std::string named = path == "-" ? what + " (standard input)" : what + " " + path;
    // Tested before reading, so a refused file is never opened here. Standard input has no path to
    // test.
    if (path != "-" && platform::user_files::ReadableByOthers(path)) {
        throw UsageError{named +
                         " may be read by others than its owner: make it yours alone "
                         "(chmod 600) and try again"};
    }
    std::string error;
    std::optional<std::string> data = ReadFile(path, kMaxSmallFile, error);
    if (!data)
        throw UsageError{"cannot read " + named + ": " + error};
    std::string text = std::move(*data);
    if (const auto lf = text.find('\n'); lf != std::string::npos) {
        // Further line ends after the first are allowed, other text is not. "abc\r\n\n" is cut at
        // the first LF to "abc\r", and the CR is dropped below, which leaves "abc".
        const bool more = text.find_first_not_of("\r\n", lf) != std::string::npos;
        if (more) {
            terminal::Scrub(text);
            throw UsageError{named + " holds more than one line: give the password alone"};
        }
        text.erase(lf);
    }
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    if (text.empty())
        throw UsageError{named + " is empty: write the password in it"};
    std::optional<std::string> bytes = SecretBytes(text, enc, error);
    terminal::Scrub(text);
    if (!bytes)
        throw UsageError{"the password in " + named + " cannot be used: " + error};
    // At most one CR was dropped from the end, so one inside the password is still there to be
    // refused here.
    if (!protocol::IsSendableLine(CString(*bytes))) {
        terminal::Scrub(*bytes);
        throw UsageError{"the password in " + named + " holds a CR or NUL"};
    }
    return std::move(*bytes);
}

// A password typed on the terminal; `twice` asks again to confirm. Throws UsageError.
std::string AskPassword(const std::string& prompt, bool twice) {
    std::optional<std::string> first = terminal::ReadSecret(prompt + ": ");
    if (!first)
        throw UsageError{"no terminal to ask for the password on"};
    if (twice) {
        std::optional<std::string> second = terminal::ReadSecret("Again: ");
        // A second prompt that gives nothing counts as a mismatch, so an unconfirmed password is
        // not accepted.
        const bool same = second && *second == *first;
        if (second)
            terminal::Scrub(*second);
        if (!same) {
            terminal::Scrub(*first);
            throw UsageError{"the two passwords differ; nothing was changed"};
        }
    }
    std::string error;
    // Typed text is read as UTF-8 whatever the encoding option says; that option applies to the
    // password file.
    std::optional<std::string> bytes = SecretBytes(*first, Encoding::Utf8, error);
    terminal::Scrub(*first);
    if (!bytes)
        throw UsageError{"the password cannot be used: " + error};
    if (!protocol::IsSendableLine(CString(*bytes)))
        throw UsageError{"the password holds a control character that cannot be sent"};
    return std::move(*bytes);
}

// A new password for an account or the administrator: from --password-file, else asked.
std::string NewPassword(const Options& o, const std::string& prompt) {
    std::string pw = o.passwordFile ? ReadPasswordFile("password file", *o.passwordFile, o.encoding)
                                    : AskPassword(prompt, true);
    // ReadPasswordFile refuses an empty file itself, while AskPassword has no such test, so this
    // one covers typed input.
    if (pw.empty())
        throw UsageError{"an empty password is not accepted; nothing was changed"};
    return pw;
}

}  // namespace ctl
