// Converts positions with the earth model from the command line: the
// default model (WGS84, origin 0) with the shape given; `utm` sets the grid
// up at (LAT0, LON0) on Clarke 1866.
#include "dbm.h"
#include "options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {
// Reads an optional --shape flat|spherical|elliptical (KSDBM_FLAT when absent), a command and its
// numbers, runs one conversion through a ksDbm and prints the result. usage returns 2 so its
// callers can use it as the exit status; %% prints a literal percent sign for cs2cs. numbers
// checks the count against the command's list of Arg ranges (LAT ±90, LON ±180, ELEV ±1e7, X/Y/Z
// ±1e9) and parses each value with plOptParseReal. A wrong count or an unknown command ends with
// the usage text; a value out of range exits 2 after plOptParseReal's own message. The shape is
// applied with ksProp before any command runs. xyz2lle first sets KSDBM_ITERATIONS to 9, and enu
// exits 1 when ksGetDbmENUVec returns nonzero. utm runs ksDbmInitUTM at (LAT0, LON0) and converts
// (LAT, LON) at elevation 0, printing easting and northing.
int usage()
{
    fprintf(stderr, "usage: dbmconv [--shape flat|spherical|elliptical] lle2xyz LAT LON ELEV\n"
                    "       dbmconv [--shape flat|spherical|elliptical] xyz2lle X Y Z\n"
                    "       dbmconv [--shape flat|spherical|elliptical] enu X Y Z\n"
                    "       dbmconv utm LAT0 LON0 LAT LON\n"
                    "Latitude comes first here, and longitude first in PROJ's cs2cs; the same point:\n"
                    "  dbmconv lle2xyz 45 10 1000\n"
                    "  echo 10 45 1000 | cs2cs -f %%.3f +proj=longlat +datum=WGS84 +to +proj=geocent +datum=WGS84\n"
                    "both give 4449654.887 784594.211 4488055.516 (to the millimetre).\n");
    return 2;
}

// What a number after the command may be.
struct Arg {
    const char *name;
    double lo, hi;
};
const Arg kLat{"LAT", -90, 90}, kLon{"LON", -180, 180}, kLat0{"LAT0", -90, 90}, kLon0{"LON0", -180, 180},
    kElev{"ELEV", -1e7, 1e7}, kX{"X", -1e9, 1e9}, kY{"Y", -1e9, 1e9}, kZ{"Z", -1e9, 1e9};

// The numbers after the command: 1 when there are as many as wanted and
// each is in its range, 0 when the count is wrong, -1 after the line that
// refuses one.
int numbers(int argc, char **argv, std::initializer_list<Arg> want, double *out)
{
    if (argc != static_cast<int>(want.size()))
        return 0;
    int i = 0;
    for (const Arg &arg : want) {
        if (!plOptParseReal("dbmconv", arg.name, argv[i], arg.lo, arg.hi, &out[i]))
            return -1;
        i++;
    }
    return 1;
}
} // namespace

int main(int argc, char **argv)
{
    int shape = KSDBM_FLAT;
    int a = 1;
    if (a + 1 < argc && strcmp(argv[a], "--shape") == 0) {
        const std::string s = argv[a + 1];
        if (s == "flat")
            shape = KSDBM_FLAT;
        else if (s == "spherical")
            shape = KSDBM_SPHERICAL;
        else if (s == "elliptical")
            shape = KSDBM_ELLIPTICAL;
        else {
            plOptRefuse("dbmconv", "--shape", s.c_str(), "flat, spherical or elliptical");
            return 2;
        }
        a += 2;
    }
    if (a >= argc)
        return usage();
    const std::string cmd = argv[a++];
    ksDbm *dbm = ksNewDbm();
    if (!dbm)
        return 1;
    ksProp(dbm, KSDBM_SHAPE, static_cast<float>(shape));
    double v[4];
    const int n = argc - a;
    const int got = cmd == "lle2xyz"   ? numbers(n, argv + a, {kLat, kLon, kElev}, v)
                    : cmd == "utm"     ? numbers(n, argv + a, {kLat0, kLon0, kLat, kLon}, v)
                    : cmd == "xyz2lle" || cmd == "enu" ? numbers(n, argv + a, {kX, kY, kZ}, v)
                                       : 0;
    if (got < 0) {
        ksDelete(dbm);
        return 2;
    }
    if (got == 0) {
        ksDelete(dbm);
        return usage();
    }
    if (cmd == "lle2xyz") {
        double x, y, z;
        ksDbmLLEtoXYZ(dbm, v[0], v[1], v[2], &x, &y, &z);
        printf("%.6f %.6f %.6f\n", x, y, z);
    } else if (cmd == "xyz2lle") {
        double lat, lng, elev;
        ksProp(dbm, KSDBM_ITERATIONS, 9);
        ksDbmXYZtoLLE(dbm, v[0], v[1], v[2], &lat, &lng, &elev);
        printf("%.10f %.10f %.6f\n", lat, lng, elev);
    } else if (cmd == "enu") {
        float east[3], north[3], up[3];
        if (ksGetDbmENUVec(dbm, v[0], v[1], v[2], east, north, up) != 0)
            return 1;
        printf("east  %.7f %.7f %.7f\n", east[0], east[1], east[2]);
        printf("north %.7f %.7f %.7f\n", north[0], north[1], north[2]);
        printf("up    %.7f %.7f %.7f\n", up[0], up[1], up[2]);
    } else {
        double e, no, h;
        ksDbmInitUTM(dbm, v[0], v[1], 0);
        ksDbmLLEtoUTM(dbm, v[2], v[3], 0.0, &e, &no, &h);
        printf("%.4f %.4f\n", e, no);
    }
    ksDelete(dbm);
    return 0;
}
