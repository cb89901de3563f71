// SHA-256 against the FIPS 180-4 examples (one block, two blocks, the empty message, a million
// 'a'), fed whole and in odd pieces, and over a file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/sha256.h"
#include "temp_folder.h"

namespace k40::crypto {
namespace {

// A message with its expected digest in lower-case hex, the form the comparisons below need.
struct Vector {
    std::string message;
    const char* digest;
};

// Built once, on the first call. The order matters: the file test takes entry 0 as the empty
// message and entry 3 as the 112-byte one. The 56-byte message in entry 2 is the shortest length
// whose padding spills over: 56 bytes, the 0x80 byte and the 8-byte length make 65, one more than
// a block.
const std::vector<Vector>& vectors() {
    static const std::vector<Vector> kVectors = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrl"
         "m"
         "nopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    return kVectors;
}

// Feeds the message through update in steps of piece, which must not be 0 or the loop would not
// advance. The last step takes what is left: 112 bytes in pieces of 65 go in as 65 and 47. An
// empty message makes no update call at all, so finish must cope with that.
std::string hex_in_pieces(const std::string& message, size_t piece) {
    Sha256 sha;
    for (size_t at = 0; at < message.size(); at += piece) {
        const size_t take = std::min(piece, message.size() - at);
        sha.update(reinterpret_cast<const uint8_t*>(message.data() + at), take);
    }
    const auto digest = sha.finish();
    std::string hex;
    for (const uint8_t byte : digest) {
        static constexpr char kDigits[] = "0123456789abcdef";
        // The high half goes first, so 0xba becomes "ba".
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0f];
    }
    return hex;
}

TEST(Sha256, PublishedExamplesWholeAndInPieces) {
    for (const Vector& v : vectors()) {
        // The trace is cut to 20 characters to keep the million-byte message out of a failure
        // report.
        SCOPED_TRACE(v.message.substr(0, 20));
        EXPECT_EQ(sha256_hex(v.message), v.digest);
        // Pieces that straddle the 64-byte blocks and the 56-byte padding boundary.
        for (const size_t piece : {size_t{1}, size_t{7}, size_t{63}, size_t{65}, size_t{4096}}) {
            EXPECT_EQ(hex_in_pieces(v.message, piece), v.digest) << "pieces of " << piece;
        }
    }
}

TEST(Sha256, FinishStartsANewMessage) {
    Sha256 sha;
    sha.update(reinterpret_cast<const uint8_t*>("xyz"), 3);
    (void)sha.finish();
    sha.update(reinterpret_cast<const uint8_t*>("abc"), 3);
    const auto digest = sha.finish();
    // These are the first and last bytes of the digest of "abc"; bytes left over from "xyz" would
    // change them.
    EXPECT_EQ(digest[0], 0xba);
    EXPECT_EQ(digest[31], 0xad);
}

TEST(Sha256, FileDigestAndItsFailures) {
    test::TempFolder folder;
    const std::string text = vectors()[3].message;
    const std::string path = folder.write("fw.app", std::vector<uint8_t>(text.begin(), text.end()));
    std::string hex = "unchanged";
    ASSERT_EQ(sha256_file_hex(path, hex), 0);
    EXPECT_EQ(hex, vectors()[3].digest);
    // An empty file is no failure: it returns 0 and gives the digest of the empty message.
    const std::string empty = folder.write("empty.app", {});
    ASSERT_EQ(sha256_file_hex(empty, hex), 0);
    EXPECT_EQ(hex, vectors()[0].digest);

    // The marker is set again so that the failing calls below can be seen to leave the output
    // string alone.
    hex = "unchanged";
    EXPECT_EQ(sha256_file_hex(folder.file("missing.app"), hex), kSha256FileOpenFailed);
    // A folder: not a file (POSIX opens it and finds it is no regular file; Windows refuses it).
    EXPECT_NE(sha256_file_hex(folder.path().string(), hex), 0);
    EXPECT_EQ(hex, "unchanged");
}

}  // namespace
}  // namespace k40::crypto
