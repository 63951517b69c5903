// A place and an orientation kept in the form it was last set in: a float
// or double 4x4 matrix, or a float or double vector x, y, z, h, p, r.
// Reading in another form converts. The double matrix is held in a block
// of its own, made by the first set in that form: of the many positions a
// program keeps (every object, part, volume and player has one) few ever
// hold it, and inline it doubled every position's size.
#ifndef KS_POS_H
#define KS_POS_H

#include "kslist.h"

enum { KS_POS_MAT = 0, KS_POS_MATD = 1, KS_POS_VEC = 2, KS_POS_VECD = 3 };

class ksPosition : public ksNode {
public:
    ksPosition() : ksNode(KS_POSITION_CLASS), form(KS_POS_VEC), matD(nullptr) {}
    // Frees the double matrix's block.
    ~ksPosition() override;
    ksPosition(const ksPosition &) = delete;
    ksPosition &operator=(const ksPosition &other);

    void set(float x, float y, float z);
    void set(float x, float y, float z, float h, float p, float r);
    void set(double x, double y, double z, double h, double p, double r);
    void set(double x, double y, double z);
    void set(double x, double y, double z, float h, float p, float r);
    void set(const float m[16]);
    void set(const double m[16]);

    int get(float *x, float *y, float *z, float *h, float *p, float *r) const;
    int get(float *x, float *y, float *z) const;
    int get(double *x, double *y, double *z, double *h, double *p, double *r) const;
    int get(double *x, double *y, double *z) const;
    int get(float m[16]) const;
    int get(double m[16]) const;
    void print() const;

    int getForm() const { return form; }
    double getTime() const { return time; }
    void setTime(double t) { time = t; }
    // Stores a form word as it is; the tests use it to reach the reads'
    // refusal of a form outside 0 to 3.
    void setFormWord(int f) { form = f; }

private:
    bool vec6(float *v) const;
    bool vec6(double *v) const;

    int32_t form;
    double time; // the caller's time stamp; the constructor leaves it alone
    // Room for the double matrix, made when first needed (in the shared
    // arena when there is one, as the position itself) and kept to the
    // position's end, so a reader in another process never follows a
    // pointer to a freed block.
    double *doubleMatrix();
    // The form to read by: a double matrix form word without its block
    // (only a form word stored as it is) reads as no valid form.
    int readForm() const { return form == KS_POS_MATD && !matD ? -1 : form; }

    union {
        float fm[16];
        float fv[6];
        double dv[6];
    } value;
    double *matD;
};

#endif
