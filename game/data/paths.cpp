// The segment files: the train's ring and the ships' courses, each a
// closed ring whose first segment sets its cruising speed.
#include "terrain_gen.h"
#include "zarvodata.h"

#include <cstdarg>
#include <cstdio>

namespace zw {

namespace {

// The format attribute lets the compiler check each call's arguments against its format string.
std::string fmt(const char *f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char *f, ...)
{
    // vsnprintf cuts output at 255 characters; every line built here is far shorter.
    char buf[256];
    va_list ap;
    va_start(ap, f);
    vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

// Output is three comment lines, a speed line, then one "arc" or "line" per route segment with
// every point at kTrackLevel. A final "close" line is added only when `close` is set.
std::string trainPath(bool close)
{
    std::string s = "# The railway: a ring round the middle of the field, anticlockwise seen\n"
                    "# from above, across the valley on the bridge (Bridge8 first).\n"
                    "# Speeds in units a second, the ramp in units a second per frame.\n";
    s += fmt("speed %g %g\n", kTrainSpeed, kTrainRamp);
    std::vector<RouteLine> r;
    routeForFile(&r);
    for (const RouteLine &l : r) {
        if (l.arc)
            s += fmt("arc %.4f %.4f %.4f %.4f %.4f %.4f\n", l.c[0], l.c[1], kTrackLevel, l.r, l.startAngle, l.sweep);
        else
            s += fmt("line %.4f %.4f %.4f %.4f %.4f %.4f\n", l.a[0], l.a[1], kTrackLevel, l.b[0], l.b[1], kTrackLevel);
    }
    if (close)
        s += "close\n";
    return s;
}

// A course with no positive length is one full circle. Otherwise it is a stadium. With cx=0, cy=0,
// length=100, radius=20, the first straight runs from (-50,20) to (50,20) and the second from
// (50,-20) back to (-50,-20). Half-turn arcs about (50,0) and (-50,0) join them.
std::string shipPath(const ShipPath &p)
{
    std::string s = "# A ship's course on open water.\n";
    s += fmt("speed %g %g\n", kShipSpeed, kShipRamp);
    const double z = kWaterLevel;
    if (p.length <= 0) {
        s += fmt("arc %.4f %.4f %.4f %.4f 0 360\n", p.cx, p.cy, z, p.radius);
    } else {
        const double h = p.length / 2, r = p.radius;
        s += fmt("line %.4f %.4f %.4f %.4f %.4f %.4f\n", p.cx - h, p.cy + r, z, p.cx + h, p.cy + r, z);
        s += fmt("arc %.4f %.4f %.4f %.4f 0 -180\n", p.cx + h, p.cy, z, r);
        s += fmt("line %.4f %.4f %.4f %.4f %.4f %.4f\n", p.cx + h, p.cy - r, z, p.cx - h, p.cy - r, z);
        s += fmt("arc %.4f %.4f %.4f %.4f 180 -180\n", p.cx - h, p.cy, z, r);
    }
    s += "close\n";
    return s;
}

} // namespace

bool writePaths(zdSink &out, const zdOptions &opt)
{
    // The first failed write ends the run, and the sink keeps that path.
    if (!out.write("paths/trainPath", trainPath(!opt.openTrainPath)))
        return false;
    for (const ShipPath &p : kShipPaths)
        if (!out.write(std::string("paths/") + p.name, shipPath(p)))
            return false;
    return true;
}

} // namespace zw
