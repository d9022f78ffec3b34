/*
 * Measures the test process from inside: its resident memory, whether Wine runs it, and how often
 * a byte run occurs in its writable memory. The memory scan walks the process's regions, through
 * VirtualQuery on Windows and /proc/self/maps elsewhere, and copies each suitable one chunk by
 * chunk into a separately mapped buffer. CountIn searches that copy, and the tail of each chunk is
 * carried to the front of the next so that matches across a border are found. The unmasked needle
 * lies at the end of the same buffer, which the scan skips, so that the search does not find its
 * own copy.
 */
#include "support/system.h"

#ifdef _WIN32
#include <windows.h>

#include <psapi.h>  // after <windows.h>, whose types it uses
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#endif
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace testing_support {

long ResidentKb() {
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return static_cast<long>(counters.WorkingSetSize / 1024);
#else
    std::ifstream in("/proc/self/status");
    std::string line;
    // The line looks like "VmRSS:   12345 kB". substr(6) drops the label, and stol skips the
    // blanks and stops before the unit, giving 12345. Without such a line the result is 0.
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
#endif
}

bool RunsUnderWine() {
#ifdef _WIN32
    // Wine's ntdll exports wine_get_version and that of Windows does not, so finding the name is
    // enough; it is not called.
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

namespace {

constexpr std::size_t kScanChunk = 1u << 20;
constexpr std::size_t kLargestRegion = std::size_t{64} << 20;

// Occurrences of `needle` in buf[0, size).
int CountIn(const unsigned char* buf, std::size_t size, std::string_view needle) {
    const std::string_view hay(reinterpret_cast<const char*>(buf), size);
    int found = 0;
    // The search resumes one byte after each match, so overlapping ones count: "aa" occurs 3 times
    // in "aaaa".
    for (std::size_t at = hay.find(needle); at != std::string_view::npos;
         at = hay.find(needle, at + 1))
        ++found;
    return found;
}

// Writes the plain bytes straight to `at`, which needs room for masked.size() of them, and makes
// no other copy. The view is valid as long as that memory. The cast wraps around: 0x42 becomes
// 0x41, and 0x00 becomes 0xFF.
std::string_view Unmask(unsigned char* at, const std::string& masked) {
    for (std::size_t i = 0; i < masked.size(); ++i)
        at[i] = static_cast<unsigned char>(masked[i] - 1);
    return {reinterpret_cast<const char*>(at), masked.size()};
}

}  // namespace

int CountInWritableMemory(const std::string& masked) {
    // An empty needle would match at each position and would make the overlap below wrap around.
    if (masked.empty() || masked.size() > 4096)
        return -1;
    // The longest part of a match that can end a chunk without being a whole match: 7 bytes for a
    // needle of 8.
    const std::size_t overlap = masked.size() - 1;
    // The chunk read, then the unmasked bytes: both in memory the scan leaves out.
    const std::size_t bufferSize = kScanChunk + overlap + masked.size();
#ifdef _WIN32
    // Allocated in pages of its own, outside the heap, so that the region can be recognised by its
    // start address.
    auto* buf = static_cast<unsigned char*>(
        ::VirtualAlloc(nullptr, bufferSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!buf)
        return -1;
    const std::string_view needle = Unmask(buf + kScanChunk + overlap, masked);
    const auto bufBegin = reinterpret_cast<std::uintptr_t>(buf);
    int found = 0;
    MEMORY_BASIC_INFORMATION info{};
    // Each query describes the region that holds `at`, and the next starts at its end. Past the
    // last user address the query fails, which ends the walk.
    for (std::uintptr_t at = 0;
         ::VirtualQuery(reinterpret_cast<void*>(at), &info, sizeof info) == sizeof info;) {
        const auto begin = reinterpret_cast<std::uintptr_t>(info.BaseAddress);
        const std::uintptr_t end = begin + info.RegionSize;
        const DWORD writable =
            PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
        if (info.State == MEM_COMMIT && (info.Protect & writable) && !(info.Protect & PAGE_GUARD) &&
            info.RegionSize <= kLargestRegion && begin != bufBegin) {
            std::size_t carried = 0;
            for (std::uintptr_t p = begin; p < end;) {
                const std::size_t want = std::min<std::size_t>(kScanChunk, end - p);
                SIZE_T got = 0;
                // ReadProcessMemory reports an unreadable page as a failure where a plain read
                // would crash, for instance when another thread frees the region during the scan.
                // The rest of that region is then skipped.
                if (!::ReadProcessMemory(::GetCurrentProcess(), reinterpret_cast<void*>(p),
                                         buf + carried, want, &got) ||
                    got == 0)
                    break;
                const std::size_t have = carried + got;
                found += CountIn(buf, have, needle);
                // With the needle ABCD, a chunk ending in xAB leaves those 3 bytes at the front,
                // and the next chunk, starting with CD, completes the match. The carried bytes are
                // shorter than the needle, so no match is counted twice.
                carried = std::min(overlap, have);
                std::memmove(buf, buf + have - carried, carried);
                p += got;
            }
        }
        // Stops if the end of a region does not lie beyond `at`, which would otherwise repeat the
        // walk.
        if (end <= at)
            break;
        at = end;
    }
    ::VirtualFree(buf, 0, MEM_RELEASE);
    return found;
#else
    void* mapped =
        ::mmap(nullptr, bufferSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return -1;
    auto* buf = static_cast<unsigned char*>(mapped);
    const std::string_view needle = Unmask(buf + kScanChunk + overlap, masked);
    const auto bufBegin = reinterpret_cast<std::uintptr_t>(buf);
    // Reading through this file makes an unmapped page a failed pread instead of a signal.
    const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    std::ifstream maps("/proc/self/maps");
    int found = 0;
    std::string line;
    while (mem >= 0 && std::getline(maps, line)) {
        // A line starts like "7f0000000000-7f0000021000 rw-p": the range in hexadecimal with its
        // end exclusive, then the permissions. This one has 0x21000 bytes and passes the test for
        // "rw".
        std::istringstream fields(line);
        std::string range, perms;
        fields >> range >> perms;
        const std::size_t dash = range.find('-');
        if (dash == std::string::npos || perms.size() < 2 || perms[0] != 'r' || perms[1] != 'w')
            continue;
        const std::uintptr_t begin = std::stoull(range.substr(0, dash), nullptr, 16);
        const std::uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        // The open bracket "[vvar" matches each mapping whose name starts so; these pages come
        // from the kernel and are not the process's own data.
        if (begin == bufBegin || end - begin > kLargestRegion ||
            line.find("[vvar") != std::string::npos)
            continue;
        std::size_t carried = 0;
        for (std::uintptr_t p = begin; p < end;) {
            const std::size_t want = std::min<std::size_t>(kScanChunk, end - p);
            const ssize_t got = ::pread(mem, buf + carried, want, static_cast<off_t>(p));
            if (got <= 0)
                break;
            const std::size_t have = carried + static_cast<std::size_t>(got);
            found += CountIn(buf, have, needle);
            carried = std::min(overlap, have);
            std::memmove(buf, buf + have - carried, carried);
            p += static_cast<std::uintptr_t>(got);
        }
    }
    if (mem >= 0)
        ::close(mem);
    ::munmap(mapped, bufferSize);
    return found;
#endif
}

}  // namespace testing_support
