// The class start-up table of the rendering layer.
#ifndef PF_CLASSES_H
#define PF_CLASSES_H

struct _prClassEntry {
    const char *name;
    void (*init)(void);
};

extern const _prClassEntry _prClassTable[];
extern const int _prNumClasses;

#endif
