// The older Inventor loader the registry falls back to.
class pfNode;
pfNode *pfdBuild(void);

extern "C" pfNode *pfdLoad_iv20(const char *)
{
    return pfdBuild();
}
