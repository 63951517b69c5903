/*
 * Finds a Flybox on a serial port, sets it up, and turns its raw analog and digital inputs into
 * calibrated samples. Samples are read either in the caller's thread or by a reader thread bound
 * to one processor. FlyboxOpen probes the named port and then the known ports, loads the
 * calibration, initialises the line and may start the reader. FlyboxRead returns the one static
 * record, copied from the reader's latest sample under the mutex or read directly. keptProcessor
 * also acts as the reader's run flag: stopReader sets it to -1 and joins the thread before
 * FlyboxClose closes the line.
 */
#include "flybox.h"

#include "lvserial.h"

#include "endian.h"
#include "tmpdir.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <vector>
#include <unistd.h>

// Turned into nap ticks by napTicks: 16667 / 20000 + 0.5 truncates to 1, which is raised to the
// minimum of 3.
float mp_read_interval = 16667.0f;
// Checked only by FlyboxRead, and only while auto_reconnect is set.
int consec_limit = 67;
int auto_detect = 1;
int auto_reconnect = 0;
int nap_time = 3;
FlyboxCal flybox_cal;

namespace {

const char *const realPorts[] = {"/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS0", "/dev/ttyS3"};
std::vector<std::string> knownPorts(std::begin(realPorts), std::end(realPorts));
const char *const notFound = "No Flybox found";

// Starts with fd -1, which FlyboxOpen and FlyboxClose take as no open line.
lv_box box = [] {
    lv_box b{};
    b.fd = -1;
    return b;
}();
// Each failing probe overwrites it with notFound, so after a failed search GetFlyboxPort reports
// that message.
char portName[256] = "";
// The port last found, probed again by a reconnection.
char foundPort[256] = "";

// The caller's record; with a reader, `latest` is what the reader last
// finished, handed over under `sampleLock` so a sample is never seen half
// written.
FlyboxSample record;
FlyboxSample latest;
std::mutex sampleLock;

// The reader's processor, or -1 when no reader should run; atomic because the reader polls it
// while the caller's thread writes it.
std::atomic<int> keptProcessor{-1};
pthread_t reader;
bool readerRunning = false;

// Example: 60000 gives 3.5, which truncates to 3; 100000 gives 5.5, which truncates to 5. Nothing
// below 3 is returned.
int napTicks(float interval)
{
    return std::max(3, static_cast<int>(interval / 20000.0f + 0.5f));
}

// `named`: FBPORT or the caller named the port, so a failure says why. A
// known port tried in turn only says that it was checked: most of them
// have no box, and one line each is enough.
int probePort(const char *name, bool named = true)
{
    // The serial layer opens the port FBPORT names whatever it is given.
    const char *env = getenv("FBPORT");
    printf("Checking Port = '%s'\n", env ? env : name ? name : "");
    // The search runs beside the game's frames: the line is out before the
    // probe's wait, whatever ends the program meanwhile.
    fflush(stdout);
    // open_lv gets a writable copy and its size; on success, whatever the copy holds is recorded
    // in both portName and foundPort.
    char port[sizeof portName];
    snprintf(port, sizeof port, "%s", name ? name : "");
    lv_set_quiet(!named);
    const int r = open_lv(&box, port, sizeof port, 1);
    // Quiet mode is reset after every probe, so later serial calls report errors again.
    lv_set_quiet(0);
    if (r < 0) {
        snprintf(portName, sizeof portName, "%s", notFound);
        if (named)
            perror(name ? name : "");
        return -1;
    }
    snprintf(portName, sizeof portName, "%s", port);
    snprintf(foundPort, sizeof foundPort, "%s", port);
    return 0;
}

void readSample(FlyboxSample *s)
{
    // Taken before the exchange: if the serial layer's read error count grew during it, the sample
    // is marked failed.
    const int readErrors = rs_err.read;
    w_lv(box.fd, "o");
    r_lv(&box);
    const FlyboxCal &cal = flybox_cal;
    s->x = std::clamp(box.anaIn[0] - cal.xOff, -1.0f, 1.0f);
    s->y = std::clamp(box.anaIn[1] - cal.yOff, -1.0f, 1.0f);
    s->z = std::clamp(box.anaIn[2] - cal.zOff, -1.0f, 1.0f);
    // Maps the raw input to 0 to 1 before the offset: a raw 0 gives 0.5 and a raw 0.5 gives 0.85.
    // Raw values beyond about ±0.714 clamp to the ends.
    s->lever1 = std::clamp(box.anaIn[3] * 1.4f / 2.0f + 0.5f - cal.lever1Off, 0.0f, 1.0f);
    s->lever2 = std::clamp(box.anaIn[4] * 1.4f / 2.0f + 0.5f - cal.lever2Off, 0.0f, 1.0f);
    // Bit i of the first digital group is button i; the trigger is bit 0 of the second group.
    for (int i = 0; i < 8; i++)
        s->buttons[i] = (box.digIn[0] >> i) & 1;
    s->trigger = box.digIn[1] & 1;
    if (rs_err.read == readErrors) {
        s->status = 0;
        s->consecErrors = 0;
    } else {
        s->status = -1;
        s->consecErrors++;
    }
}

void *readerLoop(void *)
{
    const int cpu = keptProcessor;
    cpu_set_t set;
    CPU_ZERO(&set);
    // Stays EINVAL when the processor is out of range, so the failure is printed without any
    // binding attempt.
    int err = EINVAL;
    if (cpu >= 0 && cpu < CPU_SETSIZE) {
        CPU_SET(cpu, &set);
        err = pthread_setaffinity_np(pthread_self(), sizeof set, &set);
    }
    if (err)
        printf("FlyboxOpen: Can't lock to CPU #%d - %s", cpu, strerror(err));
    printf("Flybox MP mode granted \n");
    fflush(stdout);
    // Seeded from latest, which startReader copied from record, so consecErrors keeps counting
    // from the caller's value.
    FlyboxSample work;
    {
        std::lock_guard<std::mutex> g(sampleLock);
        work = latest;
    }
    // Read once, so a later FlyboxProp change does not alter a reader that is already running.
    const int nap = nap_time;
    while (keptProcessor != -1) {
        readSample(&work);
        {
            std::lock_guard<std::mutex> g(sampleLock);
            latest = work;
        }
        lv_nap(nap);
    }
    return nullptr;
}

void startReader(int processor)
{
    printf("Flybox MP mode requested CPU %d\n", processor);
    // Must be set before the thread starts, or the loop would see -1 and end at once.
    keptProcessor = processor;
    nap_time = napTicks(mp_read_interval);
    {
        std::lock_guard<std::mutex> g(sampleLock);
        latest = record;
    }
    int err = pthread_create(&reader, nullptr, readerLoop, nullptr);
    if (err) {
        // readerRunning stays false, so FlyboxRead falls back to reading in the caller's thread.
        keptProcessor = -1;
        printf("FlyboxOpen : error running MP - %s", strerror(err));
        return;
    }
    readerRunning = true;
}

void stopReader()
{
    // Ends the loop; the join can wait up to one nap and one read.
    keptProcessor = -1;
    if (readerRunning) {
        pthread_join(reader, nullptr);
        readerRunning = false;
    }
}

} // namespace

void _flyboxKnownPorts(const char *const *ports, int count)
{
    if (ports)
        knownPorts.assign(ports, ports + count);
    else
        knownPorts.assign(std::begin(realPorts), std::end(realPorts));
}

const char *FlyboxCalPath(void)
{
    // Static, so the returned pointer stays valid until the next call rebuilds the path.
    static std::string path;
    path = std::string(plTmpDir()) + "/.flybox.cal";
    return path.c_str();
}

int FlyboxOpen(const char *name, int processor)
{
    if (box.fd >= 0 || readerRunning)
        FlyboxClose();
    box = lv_box{};
    box.fd = -1;
    // Five analog inputs (mask bits 0 to 4) and two digital groups, matching what readSample
    // reads.
    box.anaInMask = 0x1f;
    box.digInGroups = LV_DIC1 | LV_DIC2;
    box.baud = LV_BAUD_19200;
    snprintf(box.cmd, sizeof box.cmd, "o");

    const bool given = name && *name;
    int r = -1;
    // With FBPORT set, only one probe is made and the known ports are never searched.
    if (getenv("FBPORT")) {
        printf("WARNING -- FlyboxOpen:  FBPORT env overrides your portname\n");
        r = probePort(name);
    } else {
        if (given)
            r = probePort(name);
        if (r < 0 && auto_detect) {
            for (const std::string &port : knownPorts) {
                // The given port has already failed once, so it is skipped in the search.
                if (given && port == name)
                    continue;
                if ((r = probePort(port.c_str(), false)) == 0)
                    break;
            }
        }
    }
    if (r < 0)
        return r;

    printf("Found FlyBox on port %s\n", portName);
    // A failed load is ignored, and flybox_cal keeps whatever it held before.
    FlyboxLoadCal(&flybox_cal);
    r = init_lv(&box);

    // Cleared so errors from an earlier connection cannot trigger a reconnection.
    record.consecErrors = 0;
    record.status = 0;
    if (processor >= 0)
        startReader(processor);
    return r;
}

FlyboxSample *FlyboxRead(void)
{
    // While a reader runs, record.consecErrors is the reader's count, copied in on each call.
    // Reconnection probes only foundPort and restarts the reader on the same processor.
    if (auto_reconnect && record.consecErrors >= consec_limit) {
        const int processor = keptProcessor;
        stopReader();
        printf("auto-reconnecting to flybox (%d consecutive read errors)\n", record.consecErrors);
        record.consecErrors = 0;
        FlyboxClose();
        char port[sizeof foundPort];
        snprintf(port, sizeof port, "%s", foundPort);
        if (probePort(port) == 0) {
            printf("Found FlyBox on port %s\n", portName);
            if (processor >= 0)
                startReader(processor);
        }
    }
    if (readerRunning) {
        std::lock_guard<std::mutex> g(sampleLock);
        record = latest;
    } else {
        readSample(&record);
    }
    return &record;
}

void FlyboxClose(void)
{
    stopReader();
    if (box.fd >= 0)
        close_lv(&box);
    box.fd = -1;
}

int FlyboxStatus(void)
{
    return record.status;
}

int FlyboxProp(int prop, float value)
{
    if (prop != FLYBOX_PROP_READ_INTERVAL)
        return -1;
    mp_read_interval = value;
    nap_time = napTicks(value);
    return 0;
}

float GetFlyboxProp(int prop)
{
    return prop == FLYBOX_PROP_READ_INTERVAL ? mp_read_interval : -1.0f;
}

void GetFlyboxPort(char *buf, size_t size)
{
    // Ignored for a null buffer or zero size; longer names are truncated.
    if (buf && size > 0)
        snprintf(buf, size, "%s", portName);
}

int FlyboxLoadCal(FlyboxCal *cal)
{
    const char *path = FlyboxCalPath();
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        perror(path);
        return -1;
    }
    uint8_t bytes[20];
    size_t got = 0;
    // Retries on EINTR and stops at end of file or on an error.
    while (got < sizeof bytes) {
        ssize_t n = read(fd, bytes + got, sizeof bytes - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (got < sizeof bytes) {
        printf("FlyboxLoadCal: %s holds %zu bytes, not a calibration of 20\n", path, got);
        return -1;
    }
    float v[5];
    for (int i = 0; i < 5; i++) {
        v[i] = plGetBEFloat(bytes + 4 * i);
        if (!std::isfinite(v[i])) {
            printf("FlyboxLoadCal: %s holds an offset that is not a number\n", path);
            return -1;
        }
    }
    // Assigned only after every value has passed its check, so a refused file leaves the record
    // unchanged.
    cal->xOff = v[0];
    cal->yOff = v[1];
    cal->zOff = v[2];
    cal->lever1Off = v[3];
    cal->lever2Off = v[4];
    return 0;
}

int FlyboxSaveCal(const FlyboxCal *cal)
{
    const char *path = FlyboxCalPath();
    int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        printf("error opening configuration file %s", path);
        return 0;
    }
    uint8_t bytes[20];
    const float v[5] = {cal->xOff, cal->yOff, cal->zOff, cal->lever1Off, cal->lever2Off};
    for (int i = 0; i < 5; i++)
        plPutBEFloat(bytes + 4 * i, v[i]);
    size_t done = 0;
    while (done < sizeof bytes) {
        ssize_t n = write(fd, bytes + done, sizeof bytes - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    // The result of close is checked too, so a write failure reported only at close still counts
    // as an error.
    const bool closed = close(fd) == 0;
    if (done < sizeof bytes || !closed) {
        printf("error writing configuration file %s\n", path);
        return 0;
    }
    return 1;
}

int FlyboxClearCal(FlyboxCal *cal)
{
    // Zeroes every field, the unused ones included.
    memset(cal, 0, sizeof *cal);
    return 1;
}
