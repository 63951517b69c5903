// The weapons half of the DIS module. The fields the module's keywords
// write exist from the start; firing, detonations and munition maps join
// them with the entities that fire.
#ifndef DIS_WEAPONS_H
#define DIS_WEAPONS_H

class ksObserver;

class disWeapons {
public:
    enum { NAME_SIZE = 84 };
    char detObsName[NAME_SIZE] = "";
    ksObserver *detObs = nullptr;
    double detObsOffTime = 0.0;
    double detObsDuration = 10.0;
};

#endif
