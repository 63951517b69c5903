// The older Inventor loader the registry falls back to.
class pfGroup;
class pfNode;
pfGroup *pfNewGroup(void);

extern "C" pfNode *pfdLoad_iv20(const char *)
{
    return reinterpret_cast<pfNode *>(pfNewGroup());
}
