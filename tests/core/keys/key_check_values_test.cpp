// The key check values that key custodians compare with their key forms.
#include <gtest/gtest.h>

#include "keys/key_check_values.h"

namespace k40::keys {
namespace {

constexpr const char* kTestBdk = "0123456789ABCDEFFEDCBA9876543210";  // ANSI X9.24-1
constexpr const char* kZeros = "00000000000000000000000000000000";
constexpr const char* kKsn = "FFFF9876543210E00000";

// The values on the ANSI X9.24-1 key form: BDK 08D7B4, the IPEK of its test KSN AF8C07.
TEST(KeyCheckValues, OfThePartsTheKeyAndTheInjectedIpek) {
    KeyCheckValues values = key_check_values(kTestBdk, kZeros, KeyInputType::Bdk, kKsn);
    EXPECT_EQ(values.part1, "08D7B4");
    EXPECT_EQ(values.part2, "8CA64D");
    EXPECT_EQ(values.key, "08D7B4");
    EXPECT_EQ(values.ipek, "AF8C07");
    // The IPEK only for a BDK with a valid KSN; the key only with both parts.
    EXPECT_EQ(key_check_values(kTestBdk, kZeros, KeyInputType::Ipek, kKsn).ipek, "");
    EXPECT_EQ(key_check_values(kTestBdk, kZeros, KeyInputType::Bdk, "FFFF9876543210E00001").ipek,
              "");
    values = key_check_values("", kZeros, KeyInputType::Bdk, kKsn);
    EXPECT_EQ(values.part1, "");
    EXPECT_EQ(values.part2, "8CA64D");
    EXPECT_EQ(values.key, "");
    EXPECT_EQ(values.ipek, "");
}

}  // namespace
}  // namespace k40::keys
