/*
 * Builds a shell's completion script by filling the @...@ keys of a script template with names
 * from the option parser's tables. CommandNames, OptionsOf and TakesValue supply the names, Joined
 * and Quoted bring them into the list syntax of the shell, and Replace puts them in.
 * CompletionScript chooses the template, fills the keys only that shell has, and then the shared
 * ones. The finished script calls the program again with __complete for server names and user IDs,
 * so these are looked up while the user types. Fixed values, such as those of --format, are
 * written out separately for each shell and must be kept in step by hand.
 */
#include "ctl/completion.h"

#include <vector>

#include "ctl/options.h"

namespace ctl {
namespace {

// The options that take a value, as "a | b | c" for a shell's case pattern.
std::string Joined(const std::vector<std::string>& items, const char* separator) {
    // The separator goes in only once out holds text, so there is none at the front or the end,
    // and an empty list gives an empty string.
    std::string out;
    for (const std::string& s : items)
        out += (out.empty() ? "" : separator) + s;
    return out;
}

// Narrows what OptionsOf returns for an empty command name to the options TakesValue accepts. The
// scripts need this list to step over values: in "--port 4180 delete" the word 4180 must not be
// taken for the command.
std::vector<std::string> ValueOptions() {
    std::vector<std::string> out;
    for (const std::string& o : OptionsOf({})) {
        if (TakesValue(o))
            out.push_back(o);
    }
    return out;
}

// Replaces every occurrence of key and goes on searching behind the inserted value, so a value
// that contains the key is not expanded again. With the key at position 8 and the value "add", the
// search resumes at 11. The key must not be empty, as an empty one would be found again without
// end.
void Replace(std::string& text, std::string_view key, const std::string& value) {
    for (std::size_t at = text.find(key); at != std::string::npos;
         at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
}

// Each command's options, as the shell's lines: `line` has @C@ for the command and
// @O@ for its options, separated by `separator`.
std::string PerCommand(const char* line, const char* separator) {
    // The pieces are joined without anything between them, so line has to bring its own newline.
    // For a command c with options --x and --y, "@C@) compadd -- @O@ ;;" becomes "c) compadd --
    // --x --y ;;".
    std::string out;
    for (const std::string& c : CommandNames()) {
        std::string l = line;
        Replace(l, "@C@", c);
        Replace(l, "@O@", Joined(OptionsOf(c), separator));
        out += l;
    }
    return out;
}

// The raw string needs the delimiter SH because the script itself contains a parenthesis followed
// by a quote, which would end a plain one. The order of the case branches matters, as the shell
// takes the first match: --server and the others with known values stand before @VALUE_OPTIONS@,
// which offers nothing. In the loop, --server and --port come first too, so that they are
// collected in connection and handed to "__complete ids". IFS is set to a newline there so that an
// ID with a space stays one candidate. @BASH_OPTIONS@ shares its line with esac because each
// generated line ends in a newline.
constexpr char kBash[] =
    R"SH(# bash completion for tavrelctl                                    -*- shell-script -*-
# Works with the bash-completion package and without it:
#   source <(tavrelctl completion bash)

_tavrelctl_files() {
    if declare -F _filedir >/dev/null; then
        _filedir
    else
        compopt -o filenames 2>/dev/null
        local IFS=$'\n'
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}

_tavrelctl() {
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion || return
    else
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
        cur=${words[cword]}
        prev=${words[cword - 1]}
    fi

    local commands="@COMMANDS@ help"
    local global="--server --port --encoding --help --version"

    case $prev in
        --server)
            local IFS=$'\n'
            COMPREPLY=($(compgen -W "$("${words[0]}" __complete servers 2>/dev/null)" -- "$cur"))
            if declare -F _known_hosts_real >/dev/null; then
                _known_hosts_real -a -- "$cur"
            else
                COMPREPLY+=($(compgen -A hostname -- "$cur"))
            fi
            return
            ;;
        --encoding)
            COMPREPLY=($(compgen -W 'utf-8 cp932' -- "$cur"))
            return
            ;;
        --format)
            COMPREPLY=($(compgen -W 'table tsv csv json' -- "$cur"))
            return
            ;;
        --sort)
            COMPREPLY=($(compgen -W 'id name' -- "$cur"))
            return
            ;;
        --fields)
            local done=""
            [[ $cur == *,* ]] && done=${cur%,*},
            COMPREPLY=($(compgen -P "$done" -W 'user_id user_name shared' -- "${cur##*,}"))
            return
            ;;
        --password-file)
            _tavrelctl_files
            return
            ;;
        @VALUE_OPTIONS@)
            return
            ;;
    esac

    # The command is the first word that is neither an option nor an option's value; the
    # connection options, wherever they stand, pick the server of the quick list.
    local i command="" connection=()
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --server | --port)
                connection+=("${words[i]}" "${words[i + 1]}")
                ((i++))
                ;;
            @VALUE_OPTIONS@)
                ((i++))
                ;;
            -*) ;;
            *)
                [[ -z $command ]] && command=${words[i]}
                ;;
        esac
    done

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "$global" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi

    local options=""
    case $command in
@BASH_OPTIONS@    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    case $command in
        export | import)
            _tavrelctl_files
            ;;
        delete | modify)
            local IFS=$'\n'
            COMPREPLY=($(compgen -W "$("${words[0]}" "${connection[@]}" __complete ids 2>/dev/null)" -- "$cur"))
            ;;
        help)
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
            ;;
        completion)
            COMPREPLY=($(compgen -W 'bash zsh fish powershell' -- "$cur"))
            ;;
    esac
}
complete -F _tavrelctl tavrelctl
)SH";

// Follows the same steps as the bash script, but zsh counts words from 1: words[1] is the program,
// so the search for the command starts at 2. The (f) flag splits the program's answer at newlines,
// one candidate per line. For --fields, compset sets aside what stands before the last comma, and
// the empty suffix lets the user type another comma right after a name. The test at the end tells
// the two ways of loading apart: autoloaded from $fpath, the file is running as the function and
// must call it; sourced, it only registers it.
constexpr char kZsh[] = R"SH(#compdef tavrelctl
# zsh completion for tavrelctl:
#   source <(tavrelctl completion zsh)   or, in a folder of $fpath, as the file _tavrelctl

_tavrelctl() {
    local -a commands connection reply
    commands=(@COMMANDS@ help)
    local command="" i
    for ((i = 2; i < CURRENT; i++)); do
        case ${words[i]} in
            --server | --port)
                connection+=(${words[i]} ${words[i + 1]})
                ((i++))
                ;;
            @VALUE_OPTIONS@)
                ((i++))
                ;;
            -*) ;;
            *)
                [[ -z $command ]] && command=${words[i]}
                ;;
        esac
    done

    case ${words[CURRENT - 1]} in
        --server)
            reply=(${(f)"$(${words[1]} __complete servers 2>/dev/null)"})
            compadd -a reply
            _hosts
            return
            ;;
        --encoding) compadd utf-8 cp932; return ;;
        --format) compadd table tsv csv json; return ;;
        --sort) compadd id name; return ;;
        --fields)
            compset -P '*,'
            compadd -S '' user_id user_name shared
            return
            ;;
        --password-file) _files; return ;;
        @VALUE_OPTIONS@) return ;;
    esac

    if [[ -z $command ]]; then
        if [[ $PREFIX == -* ]]; then
            compadd -- --server --port --encoding --help --version
        else
            compadd -a commands
        fi
        return
    fi
    if [[ $PREFIX == -* ]]; then
        case $command in
@ZSH_OPTIONS@        esac
        return
    fi
    case $command in
        export | import) _files ;;
        delete | modify)
            reply=(${(f)"$(${words[1]} $connection __complete ids 2>/dev/null)"})
            compadd -a reply
            ;;
        help) compadd -a commands ;;
        completion) compadd bash zsh fish powershell ;;
    esac
}

if [[ $zsh_eval_context[-1] == loadautofunc ]]; then
    _tavrelctl "$@"
else
    compdef _tavrelctl tavrelctl
fi
)SH";

// Here completion is a set of declarations with conditions rather than one function.
// __tavrelctl_command prints the first word that is neither an option nor an option's value, and
// the two functions after it test that word: empty means a command is still needed. File names are
// turned off for the whole command at first, then turned on again with -F for export and import.
// The connection options and --help and --version are declared without a condition, so they are
// offered with any command. @FISH_OPTIONS@ stands directly before the next line because its text
// ends in a newline.
constexpr char kFish[] = R"SH(# fish completion for tavrelctl:
#   tavrelctl completion fish > ~/.config/fish/completions/tavrelctl.fish

function __tavrelctl_command
    set -l words (commandline -opc)
    set -e words[1]
    set -l skip 0
    for w in $words
        if test $skip = 1
            set skip 0
            continue
        end
        switch $w
            case @VALUE_OPTIONS_FISH@
                set skip 1
            case '-*'
            case '*'
                echo $w
                return
        end
    end
end

function __tavrelctl_needs_command
    set -l command (__tavrelctl_command)
    test -z "$command"
end

function __tavrelctl_using
    set -l command (__tavrelctl_command)
    test "$command" = "$argv[1]"
end

function __tavrelctl_ids
    set -l words (commandline -opc)
    set -l connection
    for i in (seq 2 (count $words))
        switch $words[$i]
            case --server --port
                set -l next (math $i + 1)
                set -a connection $words[$i] $words[$next]
        end
    end
    command $words[1] $connection __complete ids 2>/dev/null
end

complete -c tavrelctl -f
complete -c tavrelctl -n __tavrelctl_needs_command -a '@COMMANDS@ help'
complete -c tavrelctl -l server -r -f -a '(tavrelctl __complete servers 2>/dev/null; __fish_print_hostnames)'
complete -c tavrelctl -l port -r -f
complete -c tavrelctl -l encoding -r -f -a 'utf-8 cp932'
complete -c tavrelctl -l help
complete -c tavrelctl -l version
@FISH_OPTIONS@complete -c tavrelctl -n '__tavrelctl_using export; or __tavrelctl_using import' -F
complete -c tavrelctl -n '__tavrelctl_using delete; or __tavrelctl_using modify' -a '(__tavrelctl_ids)'
complete -c tavrelctl -n '__tavrelctl_using help' -a '@COMMANDS@'
complete -c tavrelctl -n '__tavrelctl_using completion' -a 'bash zsh fish powershell'
)SH";

// $count covers only the finished words: the word being typed is taken off, unless it is empty and
// so not among the elements. For "tavrelctl delete ab" there are three words, $count becomes 2,
// $previous is "delete" and so is $command, and the user IDs are asked for. The final filter keeps
// the candidates that start with the typed text. --server and --port are tested before
// $valueOptions, which would otherwise step over them without keeping them for $connection.
constexpr char kPowerShell[] = R"SH(# PowerShell completion for tavrelctl.exe:
#   tavrelctl completion powershell | Out-String | Invoke-Expression

Register-ArgumentCompleter -Native -CommandName tavrelctl, tavrelctl.exe -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)
    $commands = @(@COMMANDS_PS@, 'help')
    $valueOptions = @(@VALUE_OPTIONS_PS@)
    $options = @{
@PS_OPTIONS@    }
    $words = @($commandAst.CommandElements | ForEach-Object { $_.ToString() })
    $program = $words[0]
    $count = $words.Count
    if ($wordToComplete -ne '') { $count -= 1 }
    $command = $null
    $connection = @()
    $previous = $null
    for ($i = 1; $i -lt $count; $i++) {
        $w = $words[$i]
        if ($w -eq '--server' -or $w -eq '--port') {
            if ($i + 1 -lt $count) { $connection += @($w, $words[$i + 1]) }
            $i++
        } elseif ($valueOptions -contains $w) {
            $i++
        } elseif (-not $w.StartsWith('-') -and -not $command) {
            $command = $w
        }
    }
    if ($count -gt 1) { $previous = $words[$count - 1] }
    $candidates = switch ($previous) {
        '--server' { @(& $program __complete servers 2>$null); break }
        '--encoding' { @('utf-8', 'cp932'); break }
        '--format' { @('table', 'tsv', 'csv', 'json'); break }
        '--sort' { @('id', 'name'); break }
        '--fields' { @('user_id', 'user_name', 'shared'); break }
        '--password-file' { $null; break }
        default {
            if ($valueOptions -contains $previous) { @() }
            elseif (-not $command) {
                if ($wordToComplete.StartsWith('-')) { @('--server', '--port', '--encoding', '--help', '--version') }
                else { $commands }
            } elseif ($wordToComplete.StartsWith('-')) { $options[$command] }
            elseif ($command -eq 'delete' -or $command -eq 'modify') {
                @(& $program @connection __complete ids 2>$null)
            } elseif ($command -eq 'help') { $commands }
            elseif ($command -eq 'completion') { @('bash', 'zsh', 'fish', 'powershell') }
            else { $null }
        }
    }
    if ($null -eq $candidates) { return }  # files, as PowerShell offers them
    $candidates | Where-Object { $_ -like "$wordToComplete*" } | ForEach-Object {
        [System.Management.Automation.CompletionResult]::new($_, $_, 'ParameterValue', $_)
    }
}
)SH";

// Writes a PowerShell list: a and b become 'a', 'b'. Nothing is escaped, so the items must not
// contain a single quote.
std::string Quoted(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& s : items)
        out += (out.empty() ? "'" : ", '") + s + "'";
    return out;
}

}  // namespace

// Compares the shell's name exactly; an unknown one returns before the shared keys are filled.
std::string CompletionScript(std::string_view shell) {
    std::string script;
    const std::string commands = Joined(CommandNames(), " ");
    if (shell == "bash") {
        script = kBash;
        Replace(script, "@BASH_OPTIONS@", PerCommand("        @C@) options=\"@O@\" ;;\n", " "));
    } else if (shell == "zsh") {
        script = kZsh;
        Replace(script, "@ZSH_OPTIONS@", PerCommand("            @C@) compadd -- @O@ ;;\n", " "));
    } else if (shell == "fish") {
        script = kFish;
        // Fish gets one declaration for each option of each command, tied to the command by
        // __tavrelctl_using. For a command c with --sort the line ends in "-l sort -r -f -a 'id
        // name'": -r asks for a value, -f leaves out file names, -a lists the choices.
        std::string lines;
        for (const std::string& c : CommandNames()) {
            for (const std::string& o : OptionsOf(c)) {
                // The template already declares these for all commands, so repeating them here
                // would declare them twice.
                if (o == "--server" || o == "--port" || o == "--encoding" || o == "--help" ||
                    o == "--version")
                    continue;
                // Fish takes a long option without its dashes, so substr(2) turns "--format" into
                // "format". This relies on each option name starting with two dashes.
                lines += "complete -c tavrelctl -n '__tavrelctl_using " + c + "' -l " + o.substr(2);
                if (o == "--password-file")
                    lines += " -r -F";
                else if (o == "--format")
                    lines += " -r -f -a 'table tsv csv json'";
                else if (o == "--sort")
                    lines += " -r -f -a 'id name'";
                else if (o == "--fields")
                    lines += " -r -f -a 'user_id user_name shared'";
                else if (TakesValue(o))
                    lines += " -r -f";
                lines += "\n";
            }
        }
        Replace(script, "@FISH_OPTIONS@", lines);
        std::vector<std::string> fishValues;
        for (const std::string& o : ValueOptions())
            fishValues.push_back(o);
        // Fish separates the patterns of a case with spaces, not with a bar, hence a key of its
        // own.
        Replace(script, "@VALUE_OPTIONS_FISH@", Joined(fishValues, " "));
    } else if (shell == "powershell") {
        script = kPowerShell;
        Replace(script, "@COMMANDS_PS@", Quoted(CommandNames()));
        Replace(script, "@VALUE_OPTIONS_PS@", Quoted(ValueOptions()));
        // One hashtable entry per command, such as 'c' = @('--x', '--y'), which the script looks
        // up by the command it found.
        std::string table;
        for (const std::string& c : CommandNames())
            table += "        '" + c + "' = @(" + Quoted(OptionsOf(c)) + ")\n";
        Replace(script, "@PS_OPTIONS@", table);
    } else {
        return {};
    }
    // These two keys are filled for whichever shell was chosen; where a template lacks one,
    // Replace changes nothing. The closing @ is part of the key, so @COMMANDS@ does not match
    // inside @COMMANDS_PS@.
    Replace(script, "@COMMANDS@", commands);
    Replace(script, "@VALUE_OPTIONS@", Joined(ValueOptions(), " | "));
    return script;
}

}  // namespace ctl
