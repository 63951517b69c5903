// Text nodes: leaves holding a list of three-dimensional strings, shared
// (one reference each) between buffer copies and text nodes, handed to
// the cull, which draws them in list order, never sorted.
#ifndef PF_TEXT_H
#define PF_TEXT_H

#include "node.h"

class pfString;

enum { PFTEXT_UPD_STRINGS = 64 };

class pfText : public pfNode {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    pfText();
    explicit pfText(pfBuffer *buf);
    pfText(const pfText *src, pfBuffer *buf);
    ~pfText() override;

    pfUpdatable *pf_bufferClone(pfBuffer *buf) override;
    void pf_applyUpdate(const pfUpdatable *src, int code) override;
    using pfNode::pf_copy;
    void pf_copy(const pfText *src, int mode);
    int nb_clean(uint32_t bits) override;
    int nb_cull(int mode, int parentResult, pfCuller *culler) override;
    using pfNode::nb_flatten;
    int nb_flatten(pfTraverser *trav) override;
    int nb_intersect(pfIsector *isector) override;
    void nb_setTravMask(int which, uint32_t mask, int setMode, int bitOp) override;
    int nb_write(pfTraverser *trav, unsigned which, unsigned verbose) override;

    virtual int nb_addString(pfString *str);
    virtual int nb_insertString(int index, pfString *str);
    virtual int nb_replaceString(pfString *oldStr, pfString *newStr);
    virtual int nb_removeString(pfString *str);

    pfString *getString(int i) const;
    int getNumStrings(void) const { return strings.count; }
    // Draws (or records into the open display list) string i, or all of
    // them for -1, after the culler's pending state: what the cull does
    // with the strings it is handed.
    void pf_draw(pfCuller *culler, int i);

private:
    void pf_setStrings(const pfVoidList &from);
    void pf_changed(void);

    pfVoidList strings;
};

#endif
