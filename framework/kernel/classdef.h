// The definition of a class added at run time: its id (from 1033 up) and
// the hooks through which the flat functions serve its objects.
#ifndef KS_CLASSDEF_H
#define KS_CLASSDEF_H

#include "common.h"

class ksClassDef : public ksCommon {
public:
    static ksClassId gNextClassId;

    static int initClass();
    ksClassDef();
    ~ksClassDef() override;

    void printBody() override;
    ksCommon &operator=(const ksCommon &src) override;
    int setProp(int token, float value) override;
    float getProp(int token) override;
    int addFunc(int type, ksFunc fn, void *data) override;
    int remFunc(int type, ksFunc fn, void *data) override;

    static ksClassDef *get(int i);
    static int getNum();
    static ksClassDef *find(ksClassId id);
    static ksClassDef *find(const char *name);
    static const char *getClassDefName(ksClassId id);
    // 1 when the flat functions serve `obj` through its virtual operations:
    // a built-in id, or a user class declared compiled.
    static int isCPPClass(const void *obj);

    ksClassId getUserClassId() const { return userClassId; }
    // The hook of a type (8 to 12, 14 to 22), null when unset; callers
    // cast it to the type's own function type.
    typedef void (*Hook)();
    Hook getHook(int type) const;

    // The flat functions' way to a user class's hooks: each finds the
    // definition by the object's id and calls the hook when both exist.
    static void callUserAddFunc(void *obj, int type, ksFunc fn, void *data);
    static void callUserRemFunc(void *obj, int type, ksFunc fn, void *data);
    static void callUserCopy(void *dst, const void *src);
    static void setUserProp(void *obj, int token, float value);
    static float getUserProp(void *obj, int token);
    static void delUserClass(void *obj);
    static void printUserBody(const void *obj);
    static void setUserPos(void *obj, ksPosition *pos);
    static void getUserPos(void *obj, ksPosition *pos);
    static void setUserName(void *obj, const char *name);
    static void getUserName(const void *obj, char *buf);
    static void setUserData(void *obj, void *data);
    static void *getUserData(const void *obj);
    static void writeUserAdf(void *obj, int mode, FILE *file);
    static void callConfigs();

private:
    enum { NumHooks = 14 };
    static int hookIndex(int type);

    ksClassId userClassId;
    int32_t compiled;
    Hook hooks[NumHooks];
    Hook copyHook; // no hook type sets it: copying a user object does nothing
};

#endif
