// The model-loading layer as a program starts it: one library above the
// kernel.
#ifndef KS_LOADERS_H
#define KS_LOADERS_H

// Hands the kernel what it calls of this layer: the data sets', the earth
// model's and the textures' class start-up, configuration, update and lookup by name, the
// earth model's conversions and frames, the texture download of each
// window, and the origin the scenes take from the earth model. ksInitSys
// calls it; a test of this layer calls it before the kernel's start-up.
void _ksRegisterLoaders(void);

#endif
