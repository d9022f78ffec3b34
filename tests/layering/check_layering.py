#!/usr/bin/env python3
"""Checks every #include of the layered folders against the layering table of
docs/architecture.md, so that the table and the code cannot drift apart.

The table's rows name a layer (a folder) and what it may call. From them:
- a layer includes headers of its own folder and of the folders its row names, no other;
- a layer whose row names only folders of the project is program code: besides those it
  includes only the C++ standard library (and the compiler's x86 intrinsics), and it tests
  no platform macro, since whatever differs between the systems lives in platform/;
- platform/'s shared files (platform/*, platform/ui/, platform/detail/) include no header
  of a system's own folder and, besides the standard library, nothing of a system;
  platform/qt/ and platform/win32/ include nothing of each other.
A quoted header that is no file of the folder must be one its CMakeLists.txt generates.

Usage: check_layering.py ROOT   (checks ROOT's folders against ROOT/docs/architecture.md)
       check_layering.py --self-test   (the checker finds each kind of fault)
"""

import os
import re
import sys
import tempfile

STANDARD_HEADERS = set("""
algorithm any array atomic barrier bit bitset charconv chrono codecvt compare complex
concepts condition_variable coroutine deque exception execution expected filesystem format
forward_list fstream functional future initializer_list iomanip ios iosfwd iostream istream
iterator latch limits list locale map memory memory_resource mutex new numbers numeric
optional ostream queue random ranges ratio regex scoped_allocator semaphore set
shared_mutex source_location span sstream stack stdexcept stop_token streambuf string
string_view syncstream system_error thread tuple type_traits typeindex typeinfo
unordered_map unordered_set utility valarray variant vector version
cassert cctype cerrno cfenv cfloat cinttypes climits clocale cmath csetjmp csignal
cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype
""".split())
# The x86 intrinsics of the compiler: the same on every target of the program (x86-64).
INTRINSICS = re.compile(r"^[a-z]*intrin\.h$")
PLATFORM_MACRO = re.compile(r"\b(_WIN32|_WIN64|__linux__|__MINGW32__|__MINGW64__|_MSC_VER|Q_OS_\w+)\b")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SYSTEM_DIRS = ("qt", "win32")


def parse_table(doc_path):
    """The layering table: {layer: (folders it may call, whether it names system libraries)}."""
    rows = {}
    in_table = False
    with open(doc_path, encoding="utf-8") as f:
        for line in f:
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if not line.lstrip().startswith("|") or len(cells) != 2:
                in_table = False
                continue
            if cells[0].startswith("layer") and cells[1] == "may call":
                in_table = True
                continue
            if not in_table or set(cells[0]) <= set("-: "):
                continue
            names = re.sub(r"\([^)]*\)", "", cells[1])
            rows[cells[0].split()[0]] = [n.strip() for n in re.split(r"[,;]", names) if n.strip()]
    if not rows:
        raise SystemExit(f"{doc_path}: no layering table (| layer (library) | may call |)")
    table = {}
    for layer, callees in rows.items():
        folders = {c for c in callees if c in rows}
        table[layer] = (folders, len(folders) != len(callees))
    return table


def generated_headers(layer_dir):
    """The headers a layer's build generates (HEADER x.h in its CMakeLists.txt files)."""
    names = set()
    for dirpath, _, files in os.walk(layer_dir):
        if "CMakeLists.txt" in files:
            with open(os.path.join(dirpath, "CMakeLists.txt"), encoding="utf-8") as f:
                names.update(re.findall(r"\bHEADER\s+([^\s)]+)", f.read()))
    return names


def sources(layer_dir):
    for dirpath, dirs, files in os.walk(layer_dir):
        dirs.sort()
        for name in sorted(files):
            if name.endswith((".h", ".cpp", ".hpp", ".cc")):
                yield os.path.join(dirpath, name)


def check(root):
    """Every breach of the table under root, as 'file:line: message' lines."""
    table = parse_table(os.path.join(root, "docs", "architecture.md"))
    faults = []
    for layer, (allowed, names_system) in sorted(table.items()):
        layer_dir = os.path.join(root, layer)
        if not os.path.isdir(layer_dir):
            faults.append(f"{layer}/: a layer of the table with no folder")
            continue
        generated = generated_headers(layer_dir)
        for path in sources(layer_dir):
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            parts = rel.split("/")
            system_dir = parts[1] if layer == "platform" and parts[1] in SYSTEM_DIRS else None
            with open(path, encoding="utf-8", errors="replace") as f:
                lines = f.read().split("\n")
            for number, text in enumerate(lines, 1):
                where = f"{rel}:{number}"
                if not names_system and PLATFORM_MACRO.search(text.split("//")[0]):
                    faults.append(f"{where}: program code tests a platform macro")
                m = INCLUDE.match(text)
                if not m:
                    continue
                quoted, header = m.group(1) == '"', m.group(2)
                top = header.split("/")[0]
                if "/" in header and top in table:
                    if top != layer and top not in allowed:
                        faults.append(f"{where}: {layer} includes {header}, but may call "
                                      f"only {', '.join(sorted(allowed)) or 'no layer'}")
                    elif top == "platform" and layer == "platform":
                        inner = header.split("/")[1]
                        if inner in SYSTEM_DIRS and inner != system_dir:
                            faults.append(f"{where}: {header} belongs to platform/{inner}/")
                    continue
                if quoted:
                    if os.path.exists(os.path.join(os.path.dirname(path), header)):
                        continue
                    if header in generated:
                        continue
                    faults.append(f"{where}: {header} is neither a layer's header, nor a file "
                                  f"of this folder, nor one its build generates")
                    continue
                if header in STANDARD_HEADERS or INTRINSICS.match(header):
                    continue
                if not names_system:
                    faults.append(f"{where}: program code includes the system header <{header}>")
                elif layer == "platform" and system_dir is None:
                    faults.append(f"{where}: a shared platform file includes <{header}>; "
                                  f"it belongs in platform/qt/ or platform/win32/")
    return faults


def self_test():
    """Each kind of breach is found in a small tree, and a clean tree passes."""
    doc = ("| layer (library) | may call |\n|---|---|\n"
           "| app | protocol, platform |\n| protocol | platform |\n"
           "| platform | Qt, POSIX (Linux); Win32 (Windows) |\n")
    clean = {
        "app/main.cpp": '#include "protocol/a.h"\n#include "platform/b.h"\n#include <vector>\n',
        "protocol/a.h": '#include "platform/b.h"\n#include <emmintrin.h>\n',
        "protocol/a.cpp": '#include "protocol/a.h"\n#include "protocol_texts.h"\n#include "a.h"\n',
        "protocol/CMakeLists.txt": "tavrel_cp932_texts(TARGET protocol HEADER protocol_texts.h)\n",
        "platform/b.h": "#include <string>\n",
        "platform/qt/b.cpp": '#include "platform/b.h"\n#include <QWidget>\n#include <unistd.h>\n',
        "platform/win32/b.cpp": '#include "platform/win32/x.h"\n#include <windows.h>\n',
    }
    breaches = [
        ("protocol/up.cpp", '#include "app/main.h"\n', "may call only platform"),
        ("platform/up.cpp", '#include "protocol/a.h"\n', "may call only no layer"),
        ("app/qt.cpp", "#include <QString>\n", "system header <QString>"),
        ("protocol/posix.cpp", "#include <unistd.h>\n", "system header <unistd.h>"),
        ("app/ifdef.cpp", "#ifdef _WIN32\n#endif\n", "platform macro"),
        ("platform/shared.cpp", "#include <windows.h>\n", "shared platform file"),
        ("platform/qt/cross.cpp", '#include "platform/win32/x.h"\n', "belongs to platform/win32/"),
        ("protocol/lost.cpp", '#include "missing.h"\n', "neither a layer's header"),
    ]

    def run(files):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "docs"))
            with open(os.path.join(root, "docs", "architecture.md"), "w") as f:
                f.write("Intro.\n\n" + doc + "\nAfter.\n")
            for name, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
                with open(os.path.join(root, name), "w") as f:
                    f.write(text)
            return check(root)

    failures = []
    found = run(clean)
    if found:
        failures.append(f"a clean tree reports {found}")
    for name, text, expected in breaches:
        found = run({**clean, name: text})
        if len(found) != 1 or not found[0].startswith(name) or expected not in found[0]:
            failures.append(f"{name} ({text.strip()!r}): expected one '{expected}', got {found}")
    return failures


def main(argv):
    if argv[1:] == ["--self-test"]:
        failures = self_test()
    elif len(argv) == 2:
        failures = check(argv[1])
    else:
        raise SystemExit(__doc__)
    for line in failures:
        print(line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
