// The DIS module's information panel. Until it draws, switching it only
// records the request (property 2006 reads it back).
#ifndef DIS_INFO_H
#define DIS_INFO_H

class disInfo {
public:
    void showDisInfo(int on) { shown = on; }
    static void printInfo(void *handle);
    int shown = 0;
};

#endif
