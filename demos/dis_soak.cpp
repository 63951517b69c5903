// A long run of two DIS stations (dis_station) against each other, to show
// that nothing grows, leaks or is made again while they share an exercise;
// one report line per station every 10 s. Exits 1 when a station died, the
// stations disagree on their entities, copies were made again without
// churn, or memory grew by more than 1 MiB after the first minute.
#include "localport.h"
#include "monoclock.h"
#include "options.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Monotonic seconds, so intervals are not disturbed by changes to the wall clock.
double now()
{
    return static_cast<double>(plMonotonicNs()) * 1e-9;
}

void nap(double seconds)
{
    // The value is split into whole seconds and nanoseconds: 0.05 gives 0 s and 50000000 ns.
    const timespec t = {static_cast<time_t>(seconds), static_cast<long>((seconds - std::floor(seconds)) * 1e9)};
    nanosleep(&t, nullptr);
}

// The path of program in this executable's directory, found through /proc/self/exe. If the link
// cannot be read, the bare name is returned.
std::string besideMe(const char *program)
{
    // readlink does not terminate what it writes, so one byte is held back for the terminator.
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return program;
    self[n] = '\0';
    std::string dir(self);
    return dir.substr(0, dir.rfind('/') + 1) + program;
}

// A station's ADF: K published planes "plane0".., each remote entity shown
// as a copy of the template "copy", markings drawn.
std::string stationAdf(const char *label, int host, int entities, int x)
{
    // Plane i sits at height 50 + 10 * i and is marked with the label followed by i, as "A0" and
    // "A1". Window x = 100 gives winsize 100 419.
    std::ostringstream a;
    a << "system {\n    mpmode 5;\n    framerate 30;\n    phase lock;\n    notify warn;\n}\n"
      << "application \"dis_station\" {\n    fname \"dis_station\";\n}\n"
      << "window \"main\" {\n    winsize " << x << " " << x + 319 << " 100 339;\n    label \"dis_soak " << label
      << "\";\n    wintype 1;\n}\n"
      << "gfx \"plain\" {\n    lighting 0;\n    texture 0;\n    fog 0;\n}\n"
      << "channel \"view\" {\n    window \"main\";\n    viewport 0.0 1.0 0.0 1.0;\n    fov 60 -1;\n"
      << "    nearfar 1 2000;\n    clearclr 0 0 0;\n}\n"
      << "dbm {\n    dbshape 2;\n    dblleorigin 50 3 0;\n}\n"
      // The bursts of the rounds both stations fire.
      << "speffx \"flash\" {\n    type 1;\n    scale 10 10 10;\n    duration 4;\n    fadedur 4;\n"
      << "    num_dis_fx 8;\n}\n"
      << "speffx \"explosion\" {\n    type 0;\n    scale 40 40 40;\n    duration 6;\n    fadedur 6;\n"
      << "    num_dis_fx 8;\n}\n";
    for (int i = 0; i < entities; i++)
        a << "object \"plane" << i << "\" {\n    file \"plane\";\n    convt 1;\n    cs 1;\n    pos 0 0 " << 50 + 10 * i
          << " 0 0 0;\n    entityid 1 1 2 225 1 1 0 0;\n    markings 1 \"" << label << i
          << "\";\n    dis 1;\n    deadrec 2;\n}\n";
    // The template "copy" is left out of the scene; the ks_dis entity line below names it.
    a << "object \"copy\" {\n    file \"plane\";\n    convt 1;\n    cs 1;\n    pos 0 0 0 0 0 0;\n"
      << "    entityid 1 1 2 225 1 1 0 0;\n    deadrec 2;\n}\n";
    a << "scene \"world\" {\n";
    for (int i = 0; i < entities; i++)
        a << "    object \"plane" << i << "\";\n";
    a << "}\n"
      << "observer \"eye\" {\n    channel \"view\";\n    scene \"world\";\n    gfx \"plain\";\n    position 0 -300 100;\n}\n"
      << "ks_dis {\n    state 3;\n    site 1;\n    host " << host << ";\n    port 3000;\n    scene \"world\";\n"
      << "    displaymarks 1;\n    mark_color 0 1 0;\n    smooth 1 10;\n    entity 0 1 2 0 0 0 0 0 copy;\n}\n";
    return a.str();
}

// One dis_station process, driven through a pipe, its output read through
// another.
class Station {
public:
    // If a pipe cannot be made, pid stays -1 and alive() reports the station dead.
    Station(const std::string &name, const std::string &adf, int port) : name(name)
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return;
        const std::string program = besideMe("dis_station"), p = std::to_string(port);
        // stdout is flushed before fork, so the child does not inherit buffered output and write
        // it again.
        fflush(stdout);
        pid = fork();
        if (pid == 0) {
            // The child reads commands from in. Its stdout and stderr both go into out, so
            // warnings can cut into status lines, which after() tolerates.
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(out[1], 2);
            close(in[1]);
            close(out[0]);
            execl(program.c_str(), program.c_str(), adf.c_str(), "--port", p.c_str(), static_cast<char *>(nullptr));
            // If exec fails the child exits with 127, which alive() records as its status.
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
        // The read end is non-blocking, so pump returns once nothing more is waiting.
        fcntl(from_, F_SETFL, O_NONBLOCK);
    }
    Station(const Station &) = delete;
    Station &operator=(const Station &) = delete;
    // A child that still runs is terminated and reaped before its pipes are closed.
    ~Station()
    {
        if (pid > 0 && alive()) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (to_ >= 0)
            close(to_);
        if (from_ >= 0)
            close(from_);
    }

    void send(const std::string &line)
    {
        const std::string l = line + "\n";
        // A failed write marks the station dead. Because main ignores SIGPIPE, a closed pipe gives
        // an error here instead of killing the soak.
        if (write(to_, l.data(), l.size()) < 0)
            died_ = true;
    }
    // Reads what the station wrote so far into its log; the lines that
    // went by are kept for `waitFor`.
    void pump()
    {
        char buf[8192];
        for (;;) {
            // read returns -1 when the non-blocking pipe is empty and 0 at end of file; both end
            // the loop.
            const ssize_t n = read(from_, buf, sizeof buf);
            if (n <= 0)
                break;
            text_.append(buf, static_cast<size_t>(n));
        }
    }
    // The text written from `from` until `line` shows (bounded), or empty.
    std::string waitFor(const std::string &line, size_t from, double seconds)
    {
        const double end = now() + seconds;
        while (now() < end && alive()) {
            pump();
            // Only a complete line counts: a match returns once a newline follows it. Otherwise
            // the search polls every 20 ms until time runs out or the child dies.
            const size_t at = text_.find(line, from);
            if (at != std::string::npos && text_.find('\n', at) != std::string::npos)
                return text_.substr(from, text_.find('\n', at) + 1 - from);
            nap(0.02);
        }
        return "";
    }
    std::string status()
    {
        pump();
        // Searching from the size before the command means only the reply to this command is
        // matched, not an earlier one.
        const size_t from = text_.size();
        send(statusCommand);
        // The reply ends with the line beginning "effects in use ", so the whole reply up to it is
        // returned.
        return waitFor("effects in use ", from, 20.0);
    }
    size_t written()
    {
        pump();
        return text_.size();
    }
    bool alive()
    {
        if (died_ || pid <= 0)
            return false;
        int status;
        // The child is reaped once; pid then becomes -1, so later calls do not wait on it again.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            died_ = true;
            // A normal exit keeps its code. A signal gives 128 plus its number: SIGKILL (9) gives
            // 137.
            exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            pid = -1;
        }
        return !died_;
    }
    // Quits and waits (bounded); the exit status.
    int quit()
    {
        if (!alive())
            return exitStatus;
        send("quit");
        // It writes a line for every entity it removes on the way out: read
        // them, or a station holding thousands blocks on a full pipe.
        for (int i = 0; i < 600 && alive(); i++) {
            pump();
            nap(0.1);
        }
        if (alive()) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
            // -1 marks a station that had to be killed.
            return -1;
        }
        return exitStatus;
    }
    // The end of what the station wrote (at most `bytes`).
    std::string tail(size_t bytes)
    {
        pump();
        return text_.size() > bytes ? text_.substr(text_.size() - bytes) : text_;
    }
    // Lines of the whole output holding `what`.
    int count(const std::string &what)
    {
        pump();
        int n = 0;
        // This counts occurrences, not lines: each search starts one character past the previous
        // match.
        for (size_t at = text_.find(what); at != std::string::npos; at = text_.find(what, at + 1))
            n++;
        return n;
    }

    std::string name;
    // "load" for the counts without a line per entity.
    std::string statusCommand = "status";
    // These are public so main can read pid and exitStatus after reaping.
    int pid = -1;
    int exitStatus = -1;

private:
    int to_ = -1, from_ = -1;
    bool died_ = false;
    std::string text_;
};

// What one report holds of a station.
struct Sample {
    std::string status;
    // Counted as the occurrences of "fire event " in this station's whole output.
    double fires = 0; // fires of the other station heard so far
    double t = 0;
    // -1 from after or procStatus marks a value that was not found.
    double frames = 0, rss = 0, hwm = 0, alloc = 0, arena = 0, heap = 0;
    // bank stays -1 when the station does not report it, and report prints "-" for it.
    double outbound = 0, inbound = 0, clones = 0, markings = 0, refused = 0, bank = -1;
    // Datagrams the kernel dropped for the station's sockets (-1: not told).
    double drops = -1;
};

// The number after `key` in the status line that begins with `line`, or
// -1 when there is none (a warning on the station's standard error may
// also cut into a line of its standard output).
double after(const std::string &text, const std::string &line, const std::string &key)
{
    // The last line beginning with line is found either after a newline or at the very start of
    // text.
    size_t from = text.rfind("\n" + line);
    from = from == std::string::npos ? (text.compare(0, line.size(), line) == 0 ? 0 : from) : from + 1;
    if (from == std::string::npos)
        return -1.0;
    const size_t at = text.find(key, from);
    // The key must lie on that same line. If the line has no newline yet, find returns npos and
    // any later match passes.
    if (at == std::string::npos || at > text.find('\n', from))
        return -1.0;
    if (at == std::string::npos)
        return -1.0;
    const char *start = text.c_str() + at + key.size();
    char *end;
    const double v = strtod(start, &end);
    // The number must end at a space or a newline; anything else gives -1, so a value broken by
    // interleaved text is not taken.
    return end == start || (*end != ' ' && *end != '\n') ? -1.0 : v;
}

// The number after key in /proc/<pid>/status, in kB for VmRSS and VmHWM, or -1 when the key is
// missing or the file cannot be read.
double procStatus(int pid, const char *key)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.compare(0, strlen(key), key) == 0)
            return atof(line.c_str() + strlen(key));
    return -1;
}

// One status reply is requested; every counter except fires and memory is read from it.
Sample sampleOnce(Station &s, double t)
{
    Sample x;
    x.t = t;
    const int pid = s.pid;
    const std::string st = s.status();
    x.status = st;
    x.fires = s.count("fire event ");
    x.rss = procStatus(pid, "VmRSS:");
    x.hwm = procStatus(pid, "VmHWM:");
    x.frames = after(st, "frames ", "frames ");
    // refused sums six causes. Once one is missing the sum becomes -1 and stays there, because
    // x.refused < 0 is tested first.
    for (const char *cause : {"refused short ", " long ", " version ", " header ", " record ", " nonfinite "}) {
        const double n = after(st, "refused ", cause);
        x.refused = x.refused < 0 || n < 0 ? -1.0 : x.refused + n;
    }
    x.drops = after(st, "refused ", " drops ");
    x.alloc = after(st, "effects in use ", " allocated ");
    x.arena = after(st, "frames ", " arena ");
    x.heap = after(st, "frames ", " heap ");
    x.outbound = after(st, "frames ", " published ");
    x.inbound = after(st, "frames ", " received ");
    x.clones = after(st, "frames ", " clones ");
    x.markings = after(st, "effects in use ", " markings pending ");
    x.bank = after(st, "effects in use ", "effects in use ");
    return x;
}

// Up to five samples are taken until every counter the final checks use has been read. The last
// try is returned even if it is incomplete.
Sample sample(Station &s, double t)
{
    Sample x;
    for (int tries = 0; tries < 5; tries++) {
        x = sampleOnce(s, t);
        if (x.frames >= 0 && x.alloc >= 0 && x.arena >= 0 && x.heap >= 0 && x.outbound >= 0 && x.inbound >= 0 &&
            x.clones >= 0 && x.refused >= 0)
            break;
    }
    return x;
}

void report(const Station &s, const Sample &x, const Sample *last)
{
    // The frame rate between two reports: 3000 more frames over 10 s gives 300.0/s. Without an
    // earlier sample it is 0.
    const double fps = last && x.t > last->t ? (x.frames - last->frames) / (x.t - last->t) : 0.0;
    printf("%6.0f s %s frames %.0f (%.1f/s) rss %.0f kB hwm %.0f kB alloc %.0f arena %.0f heap %.0f out %.0f in %.0f "
           "clones %.0f bank %s markings %.0f refused %.0f dropped %.0f fires heard %.0f\n",
           x.t, s.name.c_str(), x.frames, fps, x.rss, x.hwm, x.alloc, x.arena, x.heap, x.outbound, x.inbound, x.clones,
           x.bank < 0 ? "-" : std::to_string(static_cast<long>(x.bank)).c_str(), x.markings, x.refused, x.drops, x.fires);
    fflush(stdout);
}

int usage()
{
    fprintf(stderr, "usage: dis_soak --seconds N [--entities K] [--churn S] [--flood R] [--remote E] [--port P]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    // seconds stays -1 when it is not given, and main rejects that below.
    double seconds = -1, churn = 0, flood = 0;
    int entities = 4, port = 0, remote = 0;
    const char *const me = "dis_soak";
    for (int i = 1; i < argc; i++) {
        bool ok = true;
        if (!strcmp(argv[i], "--seconds"))
            ok = plOptReal(me, argc, argv, &i, 1, 7 * 86400, &seconds);
        else if (!strcmp(argv[i], "--entities"))
            ok = plOptInt(me, argc, argv, &i, 1, 50, &entities);
        else if (!strcmp(argv[i], "--churn"))
            ok = plOptReal(me, argc, argv, &i, 0, 86400, &churn);
        else if (!strcmp(argv[i], "--flood"))
            ok = plOptReal(me, argc, argv, &i, 0, 1e7, &flood);
        else if (!strcmp(argv[i], "--remote"))
            ok = plOptInt(me, argc, argv, &i, 0, 65534, &remote);
        else if (!strcmp(argv[i], "--port"))
            ok = plOptInt(me, argc, argv, &i, 0, 65535, &port);
        else
            return usage();
        if (!ok)
            return 2;
    }
    if (!(seconds > 0))
        return usage();
    // Port 0 means a free local port is picked.
    if (port == 0)
        port = plFreeLocalPort();
    // SIGPIPE is ignored, so a write to a dead station fails instead of ending the soak.
    signal(SIGPIPE, SIG_IGN);

    char dirTemplate[] = "/tmp/dis_soak.XXXXXX";
    const char *tmp = mkdtemp(dirTemplate);
    if (!tmp) {
        perror("dis_soak: mkdtemp");
        return 1;
    }
    const std::string dir = tmp, adfA = dir + "/a.adf", adfB = dir + "/b.adf";
    // The two ADFs differ only in label, host and window position.
    std::ofstream(adfA) << stationAdf("A", 1, entities, 100);
    std::ofstream(adfB) << stationAdf("B", 3, entities, 440);
    printf("dis_soak: %d objects a station, port %d, %.0f s%s%s", entities, port, seconds, churn > 0 ? ", churn" : "",
           flood > 0 ? ", flooded" : "");
    if (remote > 0)
        printf(", %d remote aircraft", remote);
    printf("\n");
    fflush(stdout);

    int failures = 0;
    {
        // Both stations listen on the same port.
        Station st[2] = {Station("A", adfA, port), Station("B", adfB, port)};
        for (Station &s : st) {
            if (remote > 0)
                s.statusCommand = "load";
            // A station with no "ready" line within 60 s ends the soak with status 1.
            if (s.waitFor("ready", 0, 60.0).empty()) {
                fprintf(stderr, "dis_soak: station %s did not start\n", s.name.c_str());
                return 1;
            }
        }
        // Plane i gets orbit values 40 + 15 * i and 15 + 2 * i: plane 2 is sent "orbit plane2 70
        // 19".
        for (Station &s : st)
            for (int i = 0; i < entities; i++)
                s.send("orbit plane" + std::to_string(i) + " " + std::to_string(40 + 15 * i) + " " +
                       std::to_string(15 + 2 * i));
        // Floods go to one station, not both: sent to one address, the
        // datagram goes to one of the sockets on the port.
        auto startFlood = [&](const char *what, const std::string &count) {
            // The flooder runs 60 s longer than the soak, so it outlasts the loop, and it is
            // killed afterwards.
            const std::string program = besideMe("dis_flood"), n = std::to_string(seconds + 60),
                              p = std::to_string(port);
            fflush(stdout);
            const int pid = fork();
            if (pid == 0) {
                // The flooder's output is discarded, so it does not mix with the reports.
                const int null = open("/dev/null", O_WRONLY);
                dup2(null, 1);
                execl(program.c_str(), program.c_str(), "--port", p.c_str(), "--to", "127.0.0.1", what, count.c_str(),
                      "--seconds", n.c_str(), static_cast<char *>(nullptr));
                _exit(127);
            }
            return pid;
        };
        const int floodPid = flood > 0 ? startFlood("--rate", std::to_string(flood)) : -1;
        const int remotePid = remote > 0 ? startFlood("--entities", std::to_string(remote)) : -1;

        const double start = now();
        // The baseline is the first report at or after baseAt: 60 s, or half the run when the run
        // is shorter than 120 s (a 100 s run uses the report at 50 s).
        const double baseAt = seconds >= 120 ? 60.0 : seconds / 2;
        Sample base[2], last[2];
        bool haveBase = false, canFire = true, enabled = true;
        // The first report comes at 10 s, the first volley at 3 s, and the first churn toggle
        // after churn seconds.
        double nextReport = 10, nextFire = 3, nextChurn = churn;
        int shot = 0;
        while (now() - start < seconds) {
            const double t = now() - start;
            for (Station &s : st)
                s.pump();
            // No shots are fired while churn has the planes disabled. Shots cycle through the
            // planes by shot % entities.
            if (t >= nextFire && canFire && enabled) {
                nextFire += 3;
                for (Station &s : st) {
                    // The check reads the reply to an earlier fire command, so it stops only the
                    // volleys after the first one refused.
                    if (s.count("unknown command <fire>") > 0) {
                        canFire = false;
                        printf("dis_soak: the stations have no fire command; nothing is fired\n");
                        break;
                    }
                    s.send("fire plane" + std::to_string(shot % entities));
                }
                shot++;
            }
            if (churn > 0 && t >= nextChurn) {
                nextChurn += churn;
                // Each toggle sends every plane of both stations enable 0 or enable 3.
                enabled = !enabled;
                for (Station &s : st)
                    for (int i = 0; i < entities; i++)
                        s.send("enable plane" + std::to_string(i) + (enabled ? " 3" : " 0"));
            }
            if (t >= nextReport) {
                nextReport += 10;
                for (int k = 0; k < 2; k++) {
                    if (!st[k].alive())
                        continue;
                    const Sample x = sample(st[k], t);
                    // last[k].t > 0 means an earlier sample exists to take the frame rate from.
                    report(st[k], x, last[k].t > 0 ? &last[k] : nullptr);
                    last[k] = x;
                    // Each live station's base comes from the same report; haveBase is set only
                    // after both are taken.
                    if (!haveBase && t >= baseAt)
                        base[k] = x;
                }
                if (t >= baseAt)
                    haveBase = true;
            }
            // Any death counts as a failure and ends the loop after this pass.
            for (Station &s : st)
                if (!s.alive()) {
                    printf("dis_soak: station %s died (status %d); its last words:\n%s\n", s.name.c_str(),
                           s.exitStatus, s.tail(3000).c_str());
                    failures++;
                }
            if (failures)
                break;
            nap(0.05);
        }
        // The flooders are stopped before the final samples so the counts can settle.
        for (const int pid : {floodPid, remotePid})
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }

        if (!failures) {
            // Settled: every object published, the last PDUs received.
            if (!enabled)
                for (Station &s : st)
                    for (int i = 0; i < entities; i++)
                        s.send("enable plane" + std::to_string(i) + " 3");
            nap(2.0);
            Sample end[2];
            for (int k = 0; k < 2; k++)
                end[k] = sample(st[k], now() - start);
            // The station the remote aircraft reached holds them besides
            // the other station's objects.
            int flooded = -1;
            // The flooded station is the one whose inbound count equals the other's published
            // count plus remote: 4 planes and 100 remote aircraft give 104.
            for (int k = 0; remote > 0 && k < 2; k++)
                if (end[k].inbound == end[1 - k].outbound + remote)
                    flooded = k;
            if (remote > 0 && flooded < 0) {
                printf("dis_soak: neither station holds the %d remote aircraft\n", remote);
                failures++;
            }
            for (int k = 0; k < 2; k++) {
                const double extra = k == flooded ? remote : 0;
                report(st[k], end[k], &last[k]);
                // Growth is measured from the baseline when one was taken, else from the last
                // in-loop sample.
                const Sample &b = haveBase ? base[k] : last[k];
                printf("%s grew since %.0f s: rss %+.0f kB hwm %+.0f kB alloc %+.0f arena %+.0f heap %+.0f clones "
                       "%+.0f\n",
                       st[k].name.c_str(), b.t, end[k].rss - b.rss, end[k].hwm - b.hwm, end[k].alloc - b.alloc,
                       end[k].arena - b.arena, end[k].heap - b.heap, end[k].clones - b.clones);
                const Sample &other = end[1 - k];
                if (end[k].inbound != other.outbound + extra) {
                    printf("dis_soak: %s holds %.0f inbound entities, the other station publishes %.0f:\n%s",
                           st[k].name.c_str(), end[k].inbound, other.outbound, end[k].status.c_str());
                    failures++;
                }
                // Without churn, each entity a station holds is copied exactly once, so clones
                // must equal the other station's published count plus extra.
                if (churn == 0 && end[k].clones != other.outbound + extra) {
                    printf("dis_soak: %s made %.0f copies of %.0f entities without churn\n", st[k].name.c_str(),
                           end[k].clones, other.outbound + extra);
                    failures++;
                }
                // Fires are checked only when the stations took the fire command and the run
                // lasted 10 s or more.
                if (canFire && seconds >= 10 && end[k].fires == 0) {
                    printf("dis_soak: %s heard none of the other station's fires\n", st[k].name.c_str());
                    failures++;
                }
                // rss from /proc is in kB, so 1024 of it is one MiB. The combined arena and heap
                // growth is held to 1024 * 1024.
                const double mib = 1024.0;
                if (haveBase && (end[k].rss - b.rss > mib || (end[k].arena - b.arena) + (end[k].heap - b.heap) >
                                                                  mib * 1024.0)) {
                    printf("dis_soak: %s grew by more than 1 MiB after %.0f s\n", st[k].name.c_str(), b.t);
                    failures++;
                }
            }
        }
        // Each station is asked to quit even after a failure, and any nonzero status counts as a
        // failure.
        for (Station &s : st) {
            const int status = s.quit();
            if (status != 0) {
                printf("dis_soak: station %s ended with status %d\n", s.name.c_str(), status);
                failures++;
            }
        }
    }
    // The ADFs and their temporary directory are removed only after both stations have quit.
    unlink(adfA.c_str());
    unlink(adfB.c_str());
    rmdir(dir.c_str());
    printf("dis_soak: %s\n", failures ? "FAILED" : "passed");
    return failures ? 1 : 0;
}
