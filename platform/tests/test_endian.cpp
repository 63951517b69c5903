// The wider network-order fields: bytes on the wire are most significant
// first whatever the host is.
#include "endian.h"

#include <gtest/gtest.h>

TEST(Endian, SixtyFourBitAndDoubleFieldsAreMostSignificantByteFirst)
{
    uint8_t b[8];
    plPutBE64(b, 0x0102030405060708ull);
    const uint8_t want[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(0, memcmp(b, want, 8));
    EXPECT_EQ(0x0102030405060708ull, plGetBE64(b));

    plPutBEDouble(b, 1.0);
    const uint8_t one[8] = {0x3f, 0xf0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, memcmp(b, one, 8));
    plPutBEDouble(b, -2.5e300);
    EXPECT_EQ(-2.5e300, plGetBEDouble(b));
}
