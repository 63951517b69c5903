// Converts positions with the earth model from the command line.
//
//   dbmconv [--shape flat|spherical|elliptical] lle2xyz LAT LON ELEV
//   dbmconv [--shape ...] xyz2lle X Y Z
//   dbmconv [--shape ...] enu X Y Z
//   dbmconv utm LAT0 LON0 LAT LON
//
// Latitude and longitude in degrees, latitude first (PROJ's cs2cs takes
// longitude first), everything else in metres; the model
// is the default one (WGS84, origin 0) with the shape given (flat when
// none). `enu` prints the east, north and up axes at a database position;
// `utm` sets the grid up at (LAT0, LON0) on Clarke 1866 and prints the
// easting and northing of (LAT, LON) relative to that point.
#include "dbm.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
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

// The numbers after the command, all of them numbers.
bool numbers(int argc, char **argv, int want, double *out)
{
    if (argc != want)
        return false;
    for (int i = 0; i < want; i++) {
        char *end = nullptr;
        out[i] = strtod(argv[i], &end);
        if (end == argv[i] || *end != '\0')
            return false;
    }
    return true;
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
        else
            return usage();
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
    if (cmd == "lle2xyz" && numbers(n, argv + a, 3, v)) {
        double x, y, z;
        ksDbmLLEtoXYZ(dbm, v[0], v[1], v[2], &x, &y, &z);
        printf("%.6f %.6f %.6f\n", x, y, z);
    } else if (cmd == "xyz2lle" && numbers(n, argv + a, 3, v)) {
        double lat, lng, elev;
        ksProp(dbm, KSDBM_ITERATIONS, 9);
        ksDbmXYZtoLLE(dbm, v[0], v[1], v[2], &lat, &lng, &elev);
        printf("%.10f %.10f %.6f\n", lat, lng, elev);
    } else if (cmd == "enu" && numbers(n, argv + a, 3, v)) {
        float east[3], north[3], up[3];
        if (ksGetDbmENUVec(dbm, v[0], v[1], v[2], east, north, up) != 0)
            return 1;
        printf("east  %.7f %.7f %.7f\n", east[0], east[1], east[2]);
        printf("north %.7f %.7f %.7f\n", north[0], north[1], north[2]);
        printf("up    %.7f %.7f %.7f\n", up[0], up[1], up[2]);
    } else if (cmd == "utm" && numbers(n, argv + a, 4, v)) {
        double e, no, h;
        ksDbmInitUTM(dbm, v[0], v[1], 0);
        ksDbmLLEtoUTM(dbm, v[2], v[3], 0.0, &e, &no, &h);
        printf("%.4f %.4f\n", e, no);
    } else {
        ksDelete(dbm);
        return usage();
    }
    ksDelete(dbm);
    return 0;
}
