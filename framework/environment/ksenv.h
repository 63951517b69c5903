// The framework's environment layer: what colours each channel's view.
// Colour tables: named framework objects around a toolkit colour table,
// filled by explicit or automatic insertion and applied in the drawing
// process.
#ifndef KS_ENV_H
#define KS_ENV_H

#include "common.h"

class pfColortable;
class pfNode;

// An rgba colour.
struct ksColor {
    float r, g, b, a;
    // "(r,g,b,a)=(%g, %g, %g, %g)", no newline.
    void print() const;
};

enum { KSCTAB_TYPE = 2000, KSCTAB_SIZE = 2001, KSCTAB_NUM_ELEMENTS = 2002 };
enum {
    KSCTAB_DIRECT = 0,
    KSCTAB_DIRECT_NO_COPIES = 1,
    KSCTAB_LINEAR_RGB = 2,
    KSCTAB_LINEAR_RGBA = 3,
    KSCTAB_LINEAR_INTENSITY = 4,
    KSCTAB_LINEAR_INTENSITY_ALPHA = 5
};

class ksColorTable : public ksCommon {
public:
    static int initClass();
    static int configureAll();
    static ksColorTable *find(const char *name);
    static ksColorTable *get(int i);
    static int getNum();
    static void deSelectAll();

    explicit ksColorTable(const ksColorTable *src);
    ~ksColorTable() override;

    void printBody() override;
    ksCommon &operator=(const ksCommon &src) override;
    ksColorTable &operator=(const ksColorTable &src);
    void localCopy(const ksColorTable &src);
    int setProp(int token, float value) override;
    float getProp(int token) override;
    int update() override;

    // Index 0 or more stores there (1, or 0 beyond the table); a negative
    // index inserts automatically: the entry's index, -1 when the table is
    // full or keeps no colours.
    int addColor(int index, float r, float g, float b, float a);
    int addColor(int index, const float rgba[4]);
    int getColor(int index, float *r, float *g, float *b, float *a) const;
    int findColor(const float rgba[4]) const;
    void setBase(float r, float g, float b, float a);
    void setExtent(float r, float g, float b, float a);
    void setScale(float r, float g, float b, float a);
    void getBase(float *r, float *g, float *b, float *a) const;
    void getExtent(float *r, float *g, float *b, float *a) const;
    void getScale(float *r, float *g, float *b, float *a) const;
    void select();
    void deSelect();
    pfColortable *getPf() const { return pfctab; }

    static int installAdf();
    static int defineAdf(int token, int argc, u_ksArgval *args, void *user);

private:
    // Entries automatic insertion may use: the toolkit table's real size.
    int capacity() const;

    uint32_t flags;
    int32_t type;
    int32_t size;
    int32_t numElements;
    ksColor base;
    ksColor extent;
    ksColor scale;
    pfColortable *pfctab;
    float *colors;
};

ksColorTable *ksNewCTab(void);
ksColorTable *ksNewCTabCopy(ksColorTable *src);
ksColorTable *ksFindCTab(const char *name);
ksColorTable *ksGetCTab(int i);
int ksGetNumCTab(void);
int ksCTabColor(ksColorTable *table, int index, float r, float g, float b, float a);
int ksGetCTabColor(ksColorTable *table, int index, float *r, float *g, float *b, float *a);
pfColortable *ksGetPfCTab(ksColorTable *table);

// Colour indices under the node become indices of the table; an entry the
// table cannot take keeps its old index (with a warning), and an index
// array several sets share is converted once.
void _ksUseCTab(pfNode *node, ksColorTable *table);

// Fills the colour tables' slots of the kernel's tables (class and the
// environment hooks it reads of colour tables).
void _ksRegisterCTab(void);

#endif
