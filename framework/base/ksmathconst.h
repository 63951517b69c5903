// The angle conversions every framework math routine uses.
#ifndef KS_MATHCONST_H
#define KS_MATHCONST_H

constexpr double KS_DEG_TO_RAD = 0.017453292519943295;
constexpr double KS_RAD_TO_DEG = 57.29577951308232;

#endif
