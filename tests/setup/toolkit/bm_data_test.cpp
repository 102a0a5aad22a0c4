#include "setup/toolkit/bm_data.h"

#include <gtest/gtest.h>

namespace {

TEST(BMData, LoadsASkinBitmapWithItsPixelsAndFailsEmptyOtherwise) {
  BMData circle;
  ASSERT_TRUE(circle.Load(190));
  EXPECT_EQ(circle.m_nWidth, 311);
  EXPECT_EQ(circle.m_nHeight, 311);
  ASSERT_NE(circle.m_pPixels, nullptr);
  bool drawn = false;
  for (int i = 0; i < 311 * 311 && !drawn; ++i) drawn = circle.m_pPixels[i] != 0;
  EXPECT_TRUE(drawn);
  // Loading again replaces the bitmap; a missing one leaves the holder empty.
  EXPECT_TRUE(circle.Load(133));
  EXPECT_EQ(circle.m_nWidth, 255);
  EXPECT_FALSE(circle.Load(9999));
  EXPECT_EQ(circle.m_hBitmap, nullptr);
  EXPECT_EQ(circle.m_pPixels, nullptr);
  EXPECT_EQ(circle.m_nWidth, 0);
  // Out of the 16-bit id range: no resource, never a name.
  EXPECT_EQ(LoadBitmapResource(99999), nullptr);
  EXPECT_EQ(LoadBitmapResource(-1), nullptr);
}

}  // namespace
