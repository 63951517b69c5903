// Internal transparency, decal, antialiasing and multisampling calls: the
// immediate twins the state machinery calls when it pushes, pops and
// flushes records, and the two resolvers the culler and layer nodes call to
// predict which method a request will get.
#ifndef PF_TRANSP_H
#define PF_TRANSP_H

void _pfTransparency(int mode);
void _pfDecal(int mode);
void _pfAntialias(int mode);

void _pfMSMask(float coverage);
void __pfMSMask(float coverage);
void _pfMultisample(void);
int _pfGetMultisample(void);

void _pfGLOverride(int mode, float value);

int _pfResolveTransp(int type, int multisampling, int override);
int _pfResolveDecal(int mode, int override);

// Polygon-offset constants per decal layer.
extern float _pfDisplaceScale;
extern float _pfDisplaceOffset;

#endif
