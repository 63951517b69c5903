/*
 * Builds the CPU accounting records by reading the whole stat file into a string on every call,
 * splitting it into lines and matching "cpu" lines by their label. readAll copies the path under a
 * lock, so plCpuStatFile may switch files from another thread while a read is in progress.
 * plCpuSysRecord takes the total line plus the "ctxt" line; plCpuRecord stops at the first line
 * whose label equals the slot. A record is zeroed before it is filled, so any word fillTicks does
 * not write reads 0.
 */
#include "cpustat.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

std::mutex pathLock;
// Read by every call and changed only by plCpuStatFile, always under pathLock.
std::string statPath = "/proc/stat";

bool readAll(std::string &out)
{
    // The path is copied inside the lock so the file is opened and read without holding it.
    std::string path;
    {
        std::lock_guard<std::mutex> g(pathLock);
        path = statPath;
    }
    // The file is opened afresh on each call, so each record shows its current figures.
    FILE *f = fopen(path.c_str(), "r");
    if (!f)
        return false;
    out.clear();
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    fclose(f);
    return true;
}

// Splits the text into lines and hands each to fn(line, length); stops
// when fn returns true.
template <typename Fn> void eachLine(const std::string &text, Fn fn)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        if (fn(text.c_str() + pos, end - pos))
            return;
        // A last line with no newline ends the loop, since pos then passes the text's size.
        pos = end + 1;
    }
}

// A "cpu" line's label: -1 for the total line, the processor number for
// "cpuN", -2 for any other line.
int cpuLabel(const char *line, size_t len)
{
    if (len < 4 || strncmp(line, "cpu", 3) != 0)
        return -2;
    // "cpu  100 ..." is the total line (-1), "cpu3 ..." gives 3, and "cpufreq" gives -2.
    if (line[3] == ' ' || line[3] == '\t')
        return -1;
    if (line[3] < '0' || line[3] > '9')
        return -2;
    long n = strtol(line + 3, nullptr, 10);
    // The bound of 1 << 20 keeps the cast to int in range; larger numbers read as -2.
    return n >= 0 && n < 1 << 20 ? static_cast<int>(n) : -2;
}

void putWord(void *buf, int word, uint64_t value)
{
    // The kernel's counters are 64 bits wide; the record keeps the low 32.
    uint32_t v = static_cast<uint32_t>(value);
    memcpy(static_cast<char *>(buf) + 4 * word, &v, 4);
}

void fillTicks(void *buf, const char *line, size_t len)
{
    std::string s(line, len);
    const char *p = s.c_str() + 3;
    // Skips the label; "cpu0 10 2 30 400 5 6 7 8" then gives user 12, kernel 37, idle 400, wait 5,
    // intr 6 and steal 8.
    while (*p && *p != ' ' && *p != '\t')
        p++;
    // user nice system idle iowait irq softirq steal; older kernels stop
    // earlier, and what they lack reads 0.
    uint64_t f[8] = {};
    for (uint64_t &v : f) {
        char *end;
        unsigned long long x = strtoull(p, &end, 10);
        // strtoull skips leading blanks; the first field that is not a number ends the scan.
        if (end == p)
            break;
        v = x;
        p = end;
    }
    putWord(buf, PL_CPU_IDLE, f[3]);
    putWord(buf, PL_CPU_USER, f[0] + f[1]);
    putWord(buf, PL_CPU_KERNEL, f[2] + f[6]);
    putWord(buf, PL_CPU_WAIT, f[4]);
    putWord(buf, PL_CPU_STEAL, f[7]);
    putWord(buf, PL_CPU_INTR, f[5]);
}

bool fits(const void *buf, int size)
{
    return buf && size >= plCpuRecordSize();
}

} // namespace

int plCpuRecordSize(void)
{
    return PL_CPU_RECORD_WORDS * 4;
}

int plCpuCount(void)
{
    std::string text;
    if (!readAll(text))
        return 0;
    int n = 0;
    eachLine(text, [&n](const char *line, size_t len) {
        // Only "cpuN" lines count; the total line's label is -1.
        if (cpuLabel(line, len) >= 0)
            n++;
        return false;
    });
    return n;
}

int plCpuSysRecord(void *buf, int size)
{
    std::string text;
    if (!fits(buf, size) || !readAll(text))
        return -1;
    // The buffer is zeroed before the search, so when no total line is found the call returns -1
    // with the buffer all zero.
    memset(buf, 0, static_cast<size_t>(plCpuRecordSize()));
    bool found = false;
    eachLine(text, [&](const char *line, size_t len) {
        if (cpuLabel(line, len) == -1) {
            fillTicks(buf, line, len);
            found = true;
        } else if (len > 5 && strncmp(line, "ctxt ", 5) == 0) {
            std::string s(line + 5, len - 5);
            putWord(buf, PL_CPU_CTXSWITCH, strtoull(s.c_str(), nullptr, 10));
        }
        return false;
    });
    return found ? 0 : -1;
}

int plCpuRecord(int slot, void *buf, int size)
{
    std::string text;
    if (slot < 0 || !fits(buf, size) || !readAll(text))
        return -1;
    bool found = false;
    eachLine(text, [&](const char *line, size_t len) {
        if (cpuLabel(line, len) != slot)
            return false;
        // The buffer is zeroed only once the slot is found, so a missing processor leaves it
        // untouched.
        memset(buf, 0, static_cast<size_t>(plCpuRecordSize()));
        fillTicks(buf, line, len);
        found = true;
        return true;
    });
    return found ? 0 : -1;
}

void plCpuStatFile(const char *path)
{
    std::lock_guard<std::mutex> g(pathLock);
    // A null path restores the kernel's file.
    statPath = path ? path : "/proc/stat";
}
