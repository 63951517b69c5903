// The DIS module's information panel: a report of the module's state on
// standard output, and a panel drawn over the first enabled channel with
// the tethered entity and the entity counts.
#ifndef DIS_INFO_H
#define DIS_INFO_H

class ksChannel;

class disInfo {
public:
    // 1 installs the panel, 0 removes it, other values are only kept.
    void showDisInfo(int on);
    static void printInfo(void *handle);
    static void drawInfo(void *channel, void *data);
    void drawEntInfo(ksChannel *channel);

    int shown = 0;
    ksChannel *channel = nullptr;
};

#endif
