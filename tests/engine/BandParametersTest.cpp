/*
 * Pins the parameter id strings and the order of the choice texts, which are looked up by enum
 * value.
 */
#include "engine/BandParameters.h"

#include <gtest/gtest.h>

using namespace vellumbrix;

TEST (BandParameters, IdsFollowTheBandNumberAndFieldSuffix)
{
    EXPECT_EQ (bandParameterId (0, fieldOn), "b1_on");
    // Bands count from 0 in code but from 1 in ids, so index 2 becomes b3.
    EXPECT_EQ (bandParameterId (2, fieldFreq), "b3_freq");
    EXPECT_EQ (bandParameterId (23, fieldSatCharacter), "b24_sat_chr");
    EXPECT_EQ (bandParameterId (9, fieldDynThreshold), "b10_dyn_thr");
}

TEST (BandParameters, ChoiceTextsAreInEnumOrder)
{
    EXPECT_EQ (filterTypeNames().size(), kNumFilterTypes);
    EXPECT_EQ (filterTypeNames()[static_cast<int> (FilterType::Tilt)], "Tilt");
    EXPECT_EQ (slopeNames()[6], "Brickwall");
    EXPECT_EQ (channelModeNames()[static_cast<int> (ChannelMode::Side)], "Side");
}
