#include "ctl/ctl.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ctl/console.h"
#include "ctl/csv.h"
#include "ctl/field_text.h"
#include "ctl/inputs.h"
#include "ctl/options.h"
#include "platform/dispatch.h"
#include "platform/terminal.h"
#include "protocol/admin_socket.h"
#include "protocol/settings.h"
#include "protocol/user_list.h"
#include "protocol/wire.h"

namespace ctl {
namespace {

namespace terminal = platform::terminal;

constexpr char kVersion[] = "tavrelctl " TAVREL_VERSION;

// ---------------------------------------------------------------------------------------
// Talking to the server.

// An import file's rows that can be sent, after the checks that need no server.
struct ImportRow {
    std::size_t line = 0;
    std::string id, name, password;
    bool shared = false;
    bool hasPassword = false;
};
struct ImportFile {
    std::vector<ImportRow> rows;
    std::unordered_map<std::string, std::size_t> firstLine;  // user ID bytes -> line
    bool unreadableId = false;                               // some row's user ID could not be told
};
// One change of an import.
struct ImportStep {
    enum Kind { Add, Modify, Delete } kind;
    std::size_t line;  // 0 for a delete, which has no row
    std::string id, name, password;
    int shared;
    std::string what;  // what a modify changes
};

class Tool {
public:
    Tool(Console& console, const Options& options) : m_console(console), m_o(options) {}

    int Execute();

private:
    // Sets the connection settings from the options and the environment.
    void Configure();
    // The administrator password, once, before the first connection.
    void EnsureAdminPassword();
    // Connects and logs in: kDone, or the exit code after saying why.
    int Open(CAdminSocket& socket);
    // Fetches the list into UserList: kDone or an exit code.
    int FetchList();
    // One change request on a connection of its own.
    enum class Outcome { Done, Refused, Stop };
    Outcome Change(const std::function<int(CAdminSocket&)>& request);
    // The exit code of the last Outcome::Stop.
    int m_stopCode = kDone;
    int ExitCode(Outcome outcome) const {
        return outcome == Outcome::Done      ? kDone
               : outcome == Outcome::Refused ? kRefused
                                             : m_stopCode;
    }

    int List();
    int Add();
    int Modify();
    int Delete();
    int Passwd();
    int Export();
    int Import();
    // Reads and checks the import file; refusals are counted in m_refused.
    ImportFile ReadImportFile(const std::string& path);
    // The changes that make the server's list (in UserList) match `file`.
    std::vector<ImportStep> PlanImport(const std::string& path, ImportFile& file);
    // Sends the changes one by one, each on a connection of its own.
    int RunImport(const std::string& path, std::vector<ImportStep>& steps);
    void RefuseRow(const std::string& path, std::size_t line, const std::string& message);

    std::string Shown(std::string_view bytes) const { return ToText(bytes, Encoding::Utf8); }
    std::string Where() const {
        return Shown(g_strServer.view()) + " port " + std::to_string(g_nPort);
    }

    Console& m_console;
    const Options& m_o;
    bool m_havePassword = false;
    std::size_t m_refused = 0;    // import: rows and changes refused
    std::size_t m_unchanged = 0;  // import: rows that need no change
};

void Tool::Configure() {
    std::optional<std::string> server = m_o.server;
    if (!server) {
        if (auto env = terminal::Environment("TAVREL_SERVER"); env && !env->empty())
            server = env;
    }
    if (!server)
        throw UsageError{"no server: give --server HOST or set TAVREL_SERVER"};
    std::optional<std::string> port = m_o.port;
    if (!port) {
        if (auto env = terminal::Environment("TAVREL_PORT"); env && !env->empty())
            port = env;
    }
    if (!port)
        throw UsageError{"no port: give --port N or set TAVREL_PORT"};
    FromTextResult host = FromText(*server, Encoding::Utf8);
    if (!host.bytes)
        throw UsageError{"server '" + *server + "': " + host.error};
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(port->c_str(), &end, 10);
    if (port->empty() || *end != '\0' || errno != 0 || value < INT_MIN || value > INT_MAX)
        throw UsageError{"port '" + *port + "' is not a number"};
    g_strServer = CString(*host.bytes);
    g_nPort = static_cast<int>(value);
}

void Tool::EnsureAdminPassword() {
    if (m_havePassword)
        return;
    std::string pw;
    if (auto file = terminal::Environment("TAVREL_ADMIN_PASSWORD_FILE"); file && !file->empty()) {
        pw = ReadPasswordFile("TAVREL_ADMIN_PASSWORD_FILE", *file, m_o.encoding);
    } else {
        try {
            pw = AskPassword("Administrator password for " + Where(), false);
        } catch (const UsageError& e) {
            throw UsageError{e.message +
                             ": set TAVREL_ADMIN_PASSWORD_FILE to a file that holds it"};
        }
    }
    g_strAdminPassword = CString(pw);
    terminal::Scrub(pw);
    m_havePassword = true;
}

int Tool::Open(CAdminSocket& socket) {
    EnsureAdminPassword();
    bool connected = false;
    bool loggedIn = false;
    if (!platform::Guarded([&] {
            connected = socket.ConnectToServer() == 1;
            if (connected)
                loggedIn = socket.Login() == 1;
        })) {
        return kBroken;
    }
    if (!connected) {
        m_console.Error("no connection to " + Where() +
                        ": check --server and --port (TAVREL_SERVER, TAVREL_PORT) and that the "
                        "server runs");
        return kBroken;
    }
    if (!loggedIn) {
        m_console.Error("the server " + Where() +
                        " refused the administrator password: check the file named by "
                        "TAVREL_ADMIN_PASSWORD_FILE, or what was typed");
        return kRefused;
    }
    return kDone;
}

int Tool::FetchList() {
    CAdminSocket socket;
    if (const int rc = Open(socket); rc != kDone)
        return rc;
    m_console.SetSubject("list");
    const bool ok = platform::Guarded([&] {
        socket.RequestUserList();
        socket.Close();
    });
    m_console.SetSubject({});
    if (!ok) {
        m_console.Error("the list of " + Where() + " did not arrive whole; try again");
        return kBroken;
    }
    return kDone;
}

Tool::Outcome Tool::Change(const std::function<int(CAdminSocket&)>& request) {
    CAdminSocket socket;
    if (const int rc = Open(socket); rc != kDone) {
        m_stopCode = rc;
        return Outcome::Stop;
    }
    int result = 0;
    if (!platform::Guarded([&] {
            result = request(socket);
            socket.Close();
        })) {
        m_stopCode = kBroken;
        return Outcome::Stop;
    }
    return result == 1 ? Outcome::Done : Outcome::Refused;
}

int Tool::Execute() {
    Configure();
    const std::string& c = m_o.command;
    if (c == "list")
        return List();
    if (c == "add")
        return Add();
    if (c == "modify")
        return Modify();
    if (c == "delete")
        return Delete();
    if (c == "passwd")
        return Passwd();
    if (c == "export")
        return Export();
    return Import();
}

// ---------------------------------------------------------------------------------------
// list and export.

std::string JsonString(std::string_view utf8) {
    std::string out = "\"";
    for (char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

std::string PadTo(const std::string& text, std::size_t width) {
    const std::size_t w = DisplayWidth(text);
    return w >= width ? text : text + std::string(width - w, ' ');
}

int Tool::List() {
    if (const int rc = FetchList(); rc != kDone)
        return rc;
    struct Row {
        std::string_view idBytes, nameBytes;
        std::string id, name;
        bool shared;
    };
    std::vector<Row> rows;
    const int count = UserList.GetSize();
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const UserRecordView r = UserList.View(i);
        Row row{r.userId, r.userName, Shown(r.userId), Shown(r.userName), r.shared == 1};
        if (m_o.shared && row.shared != *m_o.shared)
            continue;
        if (m_o.match && !WildcardMatch(*m_o.match, row.id) && !WildcardMatch(*m_o.match, row.name))
            continue;
        rows.push_back(std::move(row));
    }
    if (m_o.sort == "id") {
        std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
            return CString(a.idBytes).Compare(CString(b.idBytes)) < 0;
        });
    } else if (m_o.sort == "name") {
        std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
            return CString(a.nameBytes).Compare(CString(b.nameBytes)) < 0;
        });
    }

    std::string out;
    if (m_o.format == "table") {
        std::size_t idWidth = 7, nameWidth = 9;
        for (const Row& r : rows) {
            idWidth = std::max(idWidth, DisplayWidth(r.id));
            nameWidth = std::max(nameWidth, DisplayWidth(r.name));
        }
        out += PadTo("USER ID", idWidth) + "  " + PadTo("USER NAME", nameWidth) + "  SHARED\n";
        for (const Row& r : rows) {
            std::string line = PadTo(r.id, idWidth) + "  " +
                               (r.shared ? PadTo(r.name, nameWidth) + "  yes" : r.name);
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            out += line + "\n";
        }
    } else if (m_o.format == "tsv") {
        for (const Row& r : rows)
            out += r.id + "\t" + r.name + "\t" + (r.shared ? "1" : "0") + "\n";
    } else if (m_o.format == "csv") {
        out += "user_id,user_name,shared\n";
        for (const Row& r : rows)
            out +=
                csv::Field(r.id) + "," + csv::Field(r.name) + "," + (r.shared ? "1" : "0") + "\n";
    } else {
        out += "[";
        for (std::size_t i = 0; i < rows.size(); ++i) {
            out += i ? ",\n  " : "\n  ";
            out += "{\"user_id\": " + JsonString(rows[i].id) +
                   ", \"user_name\": " + JsonString(rows[i].name) +
                   ", \"shared\": " + (rows[i].shared ? "true" : "false") + "}";
        }
        out += rows.empty() ? "]\n" : "\n]\n";
    }
    m_console.Out(out);
    return kDone;
}

int Tool::Export() {
    if (const int rc = FetchList(); rc != kDone)
        return rc;
    std::string out = "user_id,user_name,shared\n";
    const int count = UserList.GetSize();
    for (int i = 0; i < count; ++i) {
        const UserRecordView r = UserList.View(i);
        out += csv::Field(ToText(r.userId, m_o.encoding));
        out += ',';
        out += csv::Field(ToText(r.userName, m_o.encoding));
        out += r.shared == 1 ? ",1\n" : ",0\n";
    }
    if (m_o.operands.empty() || m_o.operands[0] == "-") {
        m_console.Out(out);
        return kDone;
    }
    // Written beside the target and renamed over it once complete, so a failure never
    // leaves half a file under its name.
    const std::string& name = m_o.operands[0];
    const std::filesystem::path target = PathOf(name);
    std::filesystem::path temp = target;
    temp += ".tavrelctl-part";
    {
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        f.write(out.data(), static_cast<std::streamsize>(out.size()));
        f.close();
        if (!f) {
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            m_console.Error("cannot write " + name + ": " + std::strerror(errno));
            return kUsage;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        m_console.Error("cannot write " + name + ": " + ec.message());
        return kUsage;
    }
    m_console.Error("exported " + std::to_string(count) + " accounts to " + name);
    return kDone;
}

// ---------------------------------------------------------------------------------------
// add, modify, delete, passwd.

int Tool::Add() {
    const std::string id = ArgumentBytes("user ID", m_o.operands[0]);
    if (id.empty())
        throw UsageError{"the user ID is empty"};
    const std::string name = m_o.name ? ArgumentBytes("user name", *m_o.name) : std::string();
    std::string pw = NewPassword(m_o, "Password for " + Shown(id));
    m_console.SetSubject("add " + Shown(id));
    const Outcome outcome = Change([&](CAdminSocket& s) {
        return s.RequestAddUser(CString(id), CString(pw), CString(name),
                                m_o.shared.value_or(false) ? 1 : 0);
    });
    terminal::Scrub(pw);
    m_console.SetSubject({});
    if (outcome == Outcome::Done)
        m_console.Error("added " + Shown(id));
    return ExitCode(outcome);
}

int Tool::Modify() {
    const std::string id = ArgumentBytes("user ID", m_o.operands[0]);
    std::optional<std::string> name;
    if (m_o.name)
        name = ArgumentBytes("user name", *m_o.name);
    std::string pw;
    if (m_o.password || m_o.passwordFile)
        pw = NewPassword(m_o, "New password for " + Shown(id));
    if (const int rc = FetchList(); rc != kDone)
        return rc;
    std::optional<UserRecord> found;
    for (int i = 0; i < UserList.GetSize(); ++i) {
        if (UserList.View(i).userId == id) {
            found = UserList.GetAt(i);
            break;
        }
    }
    if (!found) {
        terminal::Scrub(pw);
        m_console.Error("modify " + Shown(id) +
                        ": the server has no such account; see tavrelctl list");
        return kRefused;
    }
    // What is not given goes back as the list gave it: the password field too, which the
    // server takes as "keep the password". An empty one would set an empty password, which
    // the window refuses as well.
    if (pw.empty() && found->m_strPassword.IsEmpty()) {
        m_console.Error("modify " + Shown(id) +
                        ": the server lists no password for it, and an empty one is not sent: "
                        "give a new one with --password or --password-file");
        return kRefused;
    }
    const CString password = pw.empty() ? found->m_strPassword : CString(pw);
    const CString userName = name ? CString(*name) : found->m_strUserName;
    const int shared = m_o.shared ? (*m_o.shared ? 1 : 0) : (found->m_nShared == 1 ? 1 : 0);
    m_console.SetSubject("modify " + Shown(id));
    const Outcome outcome = Change([&](CAdminSocket& s) {
        return s.RequestModifyUser(CString(id), password, userName, shared);
    });
    terminal::Scrub(pw);
    m_console.SetSubject({});
    if (outcome == Outcome::Done)
        m_console.Error("modified " + Shown(id));
    return ExitCode(outcome);
}

std::string Summary(std::size_t added, std::size_t modified, std::size_t deleted,
                    std::size_t refused, std::size_t unchanged) {
    return "added " + std::to_string(added) + ", modified " + std::to_string(modified) +
           ", deleted " + std::to_string(deleted) + ", refused " + std::to_string(refused) +
           ", unchanged " + std::to_string(unchanged) + "\n";
}

int Tool::Delete() {
    std::vector<std::string> ids;
    for (const std::string& arg : m_o.operands)
        ids.push_back(ArgumentBytes("user ID", arg));
    std::size_t deleted = 0, refused = 0;
    terminal::CatchInterrupt();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (terminal::Interrupted()) {
            m_console.EndProgress();
            m_console.Error("interrupted after " + std::to_string(i) + " of " +
                            std::to_string(ids.size()) + " deletes");
            m_console.Out("deleted " + std::to_string(deleted) + ", refused " +
                          std::to_string(refused) + ", not done " + std::to_string(ids.size() - i) +
                          "\n");
            terminal::EndByInterrupt();
        }
        m_console.Progress("delete", i, ids.size());
        m_console.SetSubject("delete " + Shown(ids[i]));
        const Outcome outcome =
            Change([&](CAdminSocket& s) { return s.RequestDeleteUser(CString(ids[i])); });
        m_console.SetSubject({});
        if (outcome == Outcome::Done)
            ++deleted;
        else if (outcome == Outcome::Refused)
            ++refused;
        if (outcome == Outcome::Stop) {
            m_console.EndProgress();
            m_console.Out("deleted " + std::to_string(deleted) + ", refused " +
                          std::to_string(refused) + ", not done " + std::to_string(ids.size() - i) +
                          "\n");
            return m_stopCode;
        }
    }
    m_console.EndProgress();
    m_console.Out("deleted " + std::to_string(deleted) + ", refused " + std::to_string(refused) +
                  "\n");
    return refused ? kRefused : kDone;
}

int Tool::Passwd() {
    std::string pw = NewPassword(m_o, "New administrator password");
    m_console.SetSubject("passwd");
    const Outcome outcome =
        Change([&](CAdminSocket& s) { return s.RequestChangeAdminPassword(CString(pw)); });
    terminal::Scrub(pw);
    m_console.SetSubject({});
    if (outcome == Outcome::Done) {
        m_console.Error("the administrator password of " + Where() +
                        " was changed; give the new one from now on" +
                        (terminal::Environment("TAVREL_ADMIN_PASSWORD_FILE")
                             ? " (update the file named by TAVREL_ADMIN_PASSWORD_FILE)"
                             : ""));
    }
    return ExitCode(outcome);
}

// ---------------------------------------------------------------------------------------
// import.

void Tool::RefuseRow(const std::string& path, std::size_t line, const std::string& message) {
    m_console.Error(path + ":" + std::to_string(line) + ": " + message);
    ++m_refused;
}

int Tool::Import() {
    const std::string& path = m_o.operands[0];
    ImportFile file = ReadImportFile(path);
    if (const int rc = FetchList(); rc != kDone)
        return rc;
    std::vector<ImportStep> steps = PlanImport(path, file);
    return RunImport(path, steps);
}

ImportFile Tool::ReadImportFile(const std::string& path) {
    std::string error;
    std::optional<std::string> data = ReadFile(path, error);
    if (!data)
        throw UsageError{"cannot read " + path + ": " + error};
    std::string_view content = *data;
    if (m_o.encoding == Encoding::Utf8 && content.rfind("\xEF\xBB\xBF", 0) == 0)
        content.remove_prefix(3);
    csv::ParseResult parsed = csv::Parse(content);
    if (!parsed.error.empty())
        throw UsageError{path + ":" + std::to_string(parsed.errorLine) + ": " + parsed.error};
    if (parsed.records.empty())
        throw UsageError{path +
                         ": no header: the first line names the columns, "
                         "user_id,user_name,shared (and password)"};

    // The header: the columns in any order, each once.
    int colId = -1, colName = -1, colShared = -1, colPassword = -1;
    const csv::Record& header = parsed.records.front();
    for (std::size_t k = 0; k < header.fields.size(); ++k) {
        const std::string& h = header.fields[k];
        int* slot = h == "user_id"     ? &colId
                    : h == "user_name" ? &colName
                    : h == "shared"    ? &colShared
                    : h == "password"  ? &colPassword
                                       : nullptr;
        if (!slot)
            throw UsageError{path + ":" + std::to_string(header.line) + ": unknown column '" + h +
                             "': the columns are user_id, user_name, shared and password"};
        if (*slot >= 0)
            throw UsageError{path + ":" + std::to_string(header.line) + ": column " + h +
                             " appears twice"};
        *slot = static_cast<int>(k);
    }
    if (colId < 0 || colName < 0 || colShared < 0)
        throw UsageError{path + ":" + std::to_string(header.line) +
                         ": the header must name user_id, user_name and shared"};

    auto refuse = [&](std::size_t line, const std::string& message) {
        RefuseRow(path, line, message);
    };
    ImportFile file;
    std::vector<ImportRow>& rows = file.rows;
    std::unordered_map<std::string, std::size_t>& firstLine = file.firstLine;
    bool& unreadableId = file.unreadableId;
    for (std::size_t r = 1; r < parsed.records.size(); ++r) {
        const csv::Record& rec = parsed.records[r];
        if (rec.fields.size() != header.fields.size()) {
            refuse(rec.line, "has " + std::to_string(rec.fields.size()) + " fields, the header " +
                                 std::to_string(header.fields.size()) + "; the row was skipped");
            unreadableId = true;
            continue;
        }
        const std::string& idText = rec.fields[static_cast<std::size_t>(colId)];
        FromTextResult id = FromText(idText, m_o.encoding);
        if (!id.bytes) {
            refuse(rec.line, "user ID: " + id.error + "; the row was skipped");
            unreadableId = true;
            continue;
        }
        const std::string idShown = Shown(*id.bytes);
        if (id.bytes->empty()) {
            refuse(rec.line, "the user ID is empty; the row was skipped");
            continue;
        }
        if (auto [it, inserted] = firstLine.emplace(*id.bytes, rec.line); !inserted) {
            refuse(rec.line, "user ID " + idShown + " appears again (first on line " +
                                 std::to_string(it->second) + "); the row was skipped");
            continue;
        }
        if (!protocol::IsSendableLine(CString(*id.bytes))) {
            refuse(rec.line, "user ID " + idShown +
                                 " holds a line end or NUL, which cannot be sent; the row was "
                                 "skipped");
            continue;
        }
        FromTextResult name = FromText(rec.fields[static_cast<std::size_t>(colName)], m_o.encoding);
        if (!name.bytes) {
            refuse(rec.line,
                   "user name of " + idShown + ": " + name.error + "; the account was not sent");
            continue;
        }
        if (!protocol::IsSendableLine(CString(*name.bytes))) {
            refuse(rec.line, "user name of " + idShown +
                                 " holds a line end or NUL, which cannot be sent: remove it");
            continue;
        }
        const std::string& sharedText = rec.fields[static_cast<std::size_t>(colShared)];
        if (sharedText != "0" && sharedText != "1") {
            refuse(rec.line, "shared of " + idShown + " is '" + sharedText +
                                 "': write 1 for shared, 0 for not shared");
            continue;
        }
        ImportRow row;
        row.line = rec.line;
        row.id = std::move(*id.bytes);
        row.name = std::move(*name.bytes);
        row.shared = sharedText == "1";
        if (colPassword >= 0 && !rec.fields[static_cast<std::size_t>(colPassword)].empty()) {
            std::optional<std::string> pw =
                SecretBytes(rec.fields[static_cast<std::size_t>(colPassword)], m_o.encoding, error);
            if (!pw || !protocol::IsSendableLine(CString(*pw))) {
                refuse(rec.line, "password of " + idShown +
                                     (pw ? std::string(" holds a line end or NUL") : ": " + error) +
                                     "; the account was not sent");
                if (pw)
                    terminal::Scrub(*pw);
                continue;
            }
            row.password = std::move(*pw);
            row.hasPassword = true;
        }
        rows.push_back(std::move(row));
    }
    return file;
}

std::vector<ImportStep> Tool::PlanImport(const std::string& path, ImportFile& file) {
    auto refuse = [&](std::size_t line, const std::string& message) {
        RefuseRow(path, line, message);
    };
    using Step = ImportStep;
    std::vector<Step> steps;
    std::vector<ImportRow>& rows = file.rows;
    std::unordered_map<std::string_view, int> listed;
    for (int i = 0; i < UserList.GetSize(); ++i)
        listed.emplace(UserList.View(i).userId, i);
    for (ImportRow& row : rows) {
        const auto it = listed.find(row.id);
        if (it == listed.end()) {
            if (!row.hasPassword) {
                refuse(row.line, "new account " + Shown(row.id) +
                                     " has no password: give one in the password column");
                continue;
            }
            steps.push_back(
                {Step::Add, row.line, row.id, row.name, row.password, row.shared ? 1 : 0, {}});
            continue;
        }
        const UserRecordView listedRecord = UserList.View(it->second);
        std::string what;
        if (listedRecord.userName != row.name)
            what += "name";
        if ((listedRecord.shared == 1) != row.shared)
            what += what.empty() ? "shared" : ", shared";
        if (row.hasPassword)
            what += what.empty() ? "password" : ", password";
        if (what.empty()) {
            ++m_unchanged;
            continue;
        }
        if (!row.hasPassword && listedRecord.password.empty()) {
            refuse(row.line, "the server lists no password for " + Shown(row.id) +
                                 ", and an empty one is not sent: give one in the password "
                                 "column");
            continue;
        }
        steps.push_back({Step::Modify, row.line, row.id, row.name,
                         row.hasPassword ? row.password : std::string(listedRecord.password),
                         row.shared ? 1 : 0, what});
    }
    if (m_o.deleteMissing) {
        if (file.unreadableId) {
            m_console.Error(path +
                            ": no account is deleted: a row above could not be read, so the "
                            "accounts missing from the file are not known; mend it and run "
                            "again");
        } else {
            for (int i = 0; i < UserList.GetSize(); ++i) {
                const UserRecordView r = UserList.View(i);
                if (!file.firstLine.count(std::string(r.userId)))
                    steps.push_back({Step::Delete, 0, std::string(r.userId), {}, {}, 0, {}});
            }
        }
    }
    for (ImportRow& row : rows)
        terminal::Scrub(row.password);
    return steps;
}

int Tool::RunImport(const std::string& path, std::vector<ImportStep>& steps) {
    using Step = ImportStep;
    std::size_t& refused = m_refused;
    const std::size_t unchanged = m_unchanged;
    std::size_t added = 0, modified = 0, deleted = 0;
    if (m_o.dryRun) {
        std::string out;
        for (const Step& s : steps) {
            if (s.kind == Step::Add)
                out += "add " + Shown(s.id) + "\n", ++added;
            else if (s.kind == Step::Modify)
                out += "modify " + Shown(s.id) + " (" + s.what + ")\n", ++modified;
            else
                out += "delete " + Shown(s.id) + "\n", ++deleted;
        }
        for (Step& s : steps)
            terminal::Scrub(s.password);
        m_console.Out(out + "dry run, nothing sent: would have " +
                      Summary(added, modified, deleted, refused, unchanged));
        return refused ? kRefused : kDone;
    }

    terminal::CatchInterrupt();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (terminal::Interrupted()) {
            for (Step& rest : steps)
                terminal::Scrub(rest.password);
            m_console.EndProgress();
            m_console.Error("interrupted after " + std::to_string(i) + " of " +
                            std::to_string(steps.size()) +
                            " changes; importing the file again does the rest");
            m_console.Out(Summary(added, modified, deleted, refused, unchanged));
            terminal::EndByInterrupt();
        }
        m_console.Progress("import", i, steps.size());
        Step& s = steps[i];
        const std::string where = s.line ? path + ":" + std::to_string(s.line) + ": " : path + ": ";
        const char* verb = s.kind == Step::Add      ? "add "
                           : s.kind == Step::Modify ? "modify "
                                                    : "delete ";
        m_console.SetSubject(where + verb + Shown(s.id));
        const Outcome outcome = Change([&](CAdminSocket& socket) {
            switch (s.kind) {
                case Step::Add:
                    return socket.RequestAddUser(CString(s.id), CString(s.password),
                                                 CString(s.name), s.shared);
                case Step::Modify:
                    return socket.RequestModifyUser(CString(s.id), CString(s.password),
                                                    CString(s.name), s.shared);
                case Step::Delete:
                    break;
            }
            return socket.RequestDeleteUser(CString(s.id));
        });
        m_console.SetSubject({});
        terminal::Scrub(s.password);
        if (outcome == Outcome::Done)
            ++(s.kind == Step::Add ? added : s.kind == Step::Modify ? modified : deleted);
        else if (outcome == Outcome::Refused)
            ++refused;
        if (outcome == Outcome::Stop) {
            for (std::size_t k = i + 1; k < steps.size(); ++k)
                terminal::Scrub(steps[k].password);
            m_console.EndProgress();
            m_console.Error("stopped after " + std::to_string(i) + " of " +
                            std::to_string(steps.size()) +
                            " changes; run the import again once the server can be reached");
            m_console.Out(Summary(added, modified, deleted, refused, unchanged));
            return m_stopCode;
        }
    }
    m_console.EndProgress();
    if (refused) {
        m_console.Error(std::to_string(refused) + (refused == 1 ? " row was" : " rows were") +
                        " refused, as said above: mend " + path +
                        " and import it again; what was done stays done");
    }
    m_console.Out(Summary(added, modified, deleted, refused, unchanged));
    return refused ? kRefused : kDone;
}

}  // namespace

int Run(int argc, char** argv) {
    Console console;
    try {
        const Options o = ParseOptions(terminal::Arguments(argc, argv));
        if (o.version) {
            console.Out(std::string(kVersion) + "\n");
            return kDone;
        }
        if (o.help) {
            console.Out(HelpText(o.command));
            return kDone;
        }
        if (o.command.empty()) {
            console.Error("no command given");
            terminal::Write(terminal::Stream::Err, HelpText({}));
            return kUsage;
        }
        CheckOperands(o);
        Tool tool(console, o);
        return tool.Execute();
    } catch (const UsageError& e) {
        console.Error(e.message);
        console.Error("see tavrelctl --help");
        return kUsage;
    }
}

}  // namespace ctl
