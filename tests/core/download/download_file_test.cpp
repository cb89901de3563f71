// The flash image files: types, addresses, the AP2 header, rounding and the warnings.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ap2_files.h"
#include "download/download_file.h"
#include "recording_view.h"
#include "temp_folder.h"

namespace k40::download {
namespace {

using k40::test::TempFolder;
using test::ap2_file;
using test::pattern;
using test::RecordingView;

// The recorded form of a message: the word "message", then three parts separated by " | ".
constexpr const char* kTypeWarning = "message The type of file is not correct! | Warning! | none";

// What one load gave back. The length starts at -1, a value no successful load gives, so a length
// that was not set shows up in a comparison.
struct Loaded {
    int32_t result = 0;
    int32_t length = -1;
    uint32_t address = 0;
    std::vector<uint8_t> image;
    std::vector<std::string> messages;
};

// Loads a file with a fresh view, so the messages belong to this call alone. Without a buffer it
// passes null and size 0, which is the form used for checking a file before a run. The image is
// copied out only after a result of 0, because the length is not to be relied on as a range into
// the buffer otherwise.
Loaded load(const std::string& path, bool with_buffer) {
    RecordingView view;
    Loaded loaded;
    std::vector<uint8_t> buffer;
    if (with_buffer) {
        buffer.assign(kImageBufferSize, 0);
    }
    loaded.result = load_download_file(view, path, with_buffer ? buffer.data() : nullptr,
                                       buffer.size(), loaded.length, loaded.address);
    if (loaded.result == 0 && with_buffer) {
        loaded.image.assign(buffer.begin(), buffer.begin() + loaded.length);
    }
    loaded.messages = view.events("message");
    return loaded;
}

TEST(DownloadFile, TypesAndTheirFlashAddresses) {
    TempFolder folder;
    struct Case {
        const char* name;
        uint32_t address;
    };
    // Upper and lower case give the same address, and "fon" and "font" are one type because only
    // three characters count.
    const Case cases[] = {
        {"main.app", 0x80008000}, {"MAIN.APP", 0x80008000}, {"cn.fon", 0x80030000},
        {"big.font", 0x80030000}, {"logo.PIC", 0x801E0000}, {"logo.pic", 0x801E0000},
    };
    for (const Case& c : cases) {
        const Loaded loaded = load(folder.write(c.name, pattern(64, 1)), false);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(loaded.result, 0);
        EXPECT_EQ(loaded.address, c.address);
        EXPECT_EQ(loaded.length, 64);
        EXPECT_TRUE(loaded.messages.empty());
    }
    // The first three characters after the last '.', or from the start without one.
    EXPECT_EQ(download_file_type("/fw/v1.2/main.App"), "APP");
    EXPECT_EQ(download_file_type("app"), "APP");
    EXPECT_EQ(download_file_type("/fw/font"), "/FW");
    EXPECT_EQ(download_file_type("x.ap"), "AP");
}

TEST(DownloadFile, OtherTypesAreRefused) {
    TempFolder folder;
    // The name "image.ap" is refused because its type is the two characters "AP", which is not the
    // same as "AP2".
    for (const char* name : {"lib.res", "notes.txt", "image.ap", "x.bin"}) {
        const Loaded loaded = load(folder.write(name, pattern(64, 2)), true);
        EXPECT_EQ(loaded.result, -1) << name;
        EXPECT_EQ(loaded.messages, std::vector<std::string>{kTypeWarning}) << name;
    }
}

TEST(DownloadFile, ImageIsRoundedUpTo16WithZeroPadding) {
    TempFolder folder;
    // 4096 is already a multiple of 16, so nothing may be added.
    const std::vector<uint8_t> exact = pattern(4096, 3);
    Loaded loaded = load(folder.write("logo.PIC", exact), true);
    EXPECT_EQ(loaded.length, 4096);
    EXPECT_EQ(loaded.image, exact);

    std::vector<uint8_t> odd = pattern(4097, 4);
    loaded = load(folder.write("logo2.PIC", odd), true);
    ASSERT_EQ(loaded.result, 0);
    EXPECT_EQ(loaded.address, 0x801E0000u);
    // 4097 needs 15 more bytes to reach 4112, which is 257 times 16.
    EXPECT_EQ(loaded.length, 4097 + 15);
    // The expected image is the file followed by zeros; comparing all 4112 bytes also proves the
    // padding was written.
    odd.resize(4112, 0);
    EXPECT_EQ(loaded.image, odd);

    // Without a buffer (the check before a run) the length is not rounded.
    EXPECT_EQ(load(folder.write("logo3.PIC", pattern(4097, 4)), false).length, 4097);
}

// The length and image leave out the header: 1000 image bytes are rounded up to 1008, which is 63
// times 16. The address comes from the header, not from the file type.
TEST(DownloadFile, Ap2HeaderGivesAddressAndImage) {
    TempFolder folder;
    const std::vector<uint8_t> image = pattern(1000, 5);
    const Loaded loaded = load(folder.write("res.ap2", ap2_file(0x801F0000, image)), true);
    ASSERT_EQ(loaded.result, 0);
    EXPECT_EQ(loaded.address, 0x801F0000u);
    EXPECT_EQ(loaded.length, 1008);
    std::vector<uint8_t> expected = image;
    expected.resize(1008, 0);
    EXPECT_EQ(loaded.image, expected);

    std::vector<uint8_t> longer = ap2_file(0x801F0000, image);
    // One byte more than the header accounts for is enough for a refusal, so the size must match
    // exactly.
    longer.push_back(0);
    std::vector<uint8_t> bad_magic = ap2_file(0x801F0000, image);
    // A single changed bit in the first byte must also be refused, with the same warning.
    bad_magic[0] ^= 1;
    for (const auto& bytes : {longer, bad_magic}) {
        const Loaded refused = load(folder.write("bad.AP2", bytes), true);
        EXPECT_EQ(refused.result, -1);
        EXPECT_EQ(refused.messages, std::vector<std::string>{kTypeWarning});
    }
    // A file shorter than its header.
    EXPECT_EQ(load(folder.write("short.ap2", pattern(20, 1)), true).messages,
              std::vector<std::string>{kTypeWarning});
}

TEST(DownloadFile, UnreadableEmptyAndOversizedFilesAreRefused) {
    TempFolder folder;
    EXPECT_EQ(load((folder.path() / "missing.app").string(), true).messages,
              std::vector<std::string>{"message Couldn't create the file! |  | exclamation"});
    // The folder carries a valid type, so the refusal comes from its not being a regular file and
    // not from its name.
    std::filesystem::create_directory(folder.path() / "folder.app");
    EXPECT_EQ(load((folder.path() / "folder.app").string(), true).messages,  // no regular file
              std::vector<std::string>{"message Couldn't create the file! |  | exclamation"});
    EXPECT_EQ(
        load(folder.write("empty.app", {}), true).messages,
        std::vector<std::string>{"message The length of this file is zero! | Warning! | none"});
    // An image that fits the 2 MB buffer but not the flash after its address is refused for its
    // range; the first that does not fit the buffer, for its size.
    EXPECT_EQ(load(folder.write("fits.app", pattern(kImageBufferSize, 6)), true).result,
              kOutsideRegion);
    // One byte over the limit is refused even when no buffer is passed, so the limit is
    // kImageBufferSize itself and not the size given by the caller, which is 0 in that case.
    const std::string too_big = folder.write("big.app", pattern(kImageBufferSize + 1, 6));
    for (const bool with_buffer : {true, false}) {
        const Loaded refused = load(too_big, with_buffer);
        EXPECT_EQ(refused.result, -1);
        EXPECT_EQ(refused.messages,
                  std::vector<std::string>{
                      "message The file is larger than the 2 MB image buffer! | Warning! | none"});
    }
}

// Every range a file gives is checked against the flash map, an AP2 header's address included;
// the largest resource files of both forms fit.
TEST(DownloadFile, FlashRangeOutsideItsRegionIsRefused) {
    // The ranges in the table run to the last byte of the rounded image, end included. For
    // boot.ap2, 1000 bytes round up to 1008, or 0x3F0, so the range ends at 0x800003EF.
    TempFolder folder;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* range;  // null: accepted
    };
    // The sizes sit on both sides of a limit. 131071 picture bytes round up to 0x20000 and end
    // exactly at 0x801FFFFF; 131073 round up to 0x20010 and end at 0x8020000F. The wrap.ap2 entry
    // needs an end wider than 32 bits: cut to 32 bits it would be 0x0000000F and look smaller than
    // its start. The firmware.ap2 entry shows that an AP2 file may not aim at the application
    // area, though the address is valid for an .app file.
    const Case cases[] = {
        {"res.ap2", ap2_file(0x801F0000, pattern(65535, 1)), nullptr},
        {"old.ap2", ap2_file(0x801E0000, pattern(100, 2)), nullptr},
        {"boot.ap2", ap2_file(0x80000000, pattern(1000, 3)),
         "boot.ap2: flash 0x80000000 to 0x800003EF, outside the picture resource area "
         "(0x801E0000 to 0x801FFFFF)"},
        {"firmware.ap2", ap2_file(kAppAddress, pattern(100, 4)),
         "firmware.ap2: flash 0x80008000 to 0x8000806F, outside the picture resource area "
         "(0x801E0000 to 0x801FFFFF)"},
        {"past.ap2", ap2_file(0x801F0000, pattern(65537, 5)),
         "past.ap2: flash 0x801F0000 to 0x8020000F, outside the picture resource area "
         "(0x801E0000 to 0x801FFFFF)"},
        {"wrap.ap2", ap2_file(0xFFFFFFF0, pattern(32, 6)),
         "wrap.ap2: flash 0xFFFFFFF0 to 0x10000000F, outside the picture resource area "
         "(0x801E0000 to 0x801FFFFF)"},
        {"logo.pic", pattern(131071, 7), nullptr},
        {"big.pic", pattern(131073, 8),
         "big.pic: flash 0x801E0000 to 0x8020000F, outside the picture resource area "
         "(0x801E0000 to 0x801FFFFF)"},
        {"fw.app", pattern(0x1F8000, 9), nullptr},
        {"fw2.app", pattern(0x1F8001, 10),
         "fw2.app: flash 0x80008000 to 0x8020000F, outside the application area (0x80008000 to "
         "0x801FFFFF)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.write(c.name, c.bytes);
        // An accepted file expects an empty warning; a refused one expects the general text, a
        // line break and its own range.
        const std::string warning =
            c.range == nullptr ? "" : std::string(kOutsideRegionText) + "\n" + c.range;
        EXPECT_EQ(download_range_refusal(path), warning);
        // The refusal must be the same with and without a buffer, so the check uses the rounded
        // length even when the reported length is left unrounded.
        for (const bool with_buffer : {true, false}) {
            const Loaded loaded = load(path, with_buffer);
            EXPECT_EQ(loaded.result, c.range == nullptr ? 0 : kOutsideRegion);
            EXPECT_EQ(loaded.messages,
                      c.range == nullptr
                          ? std::vector<std::string>{}
                          : std::vector<std::string>{"message " + warning + " | Warning! | none"});
        }
    }
}

}  // namespace
}  // namespace k40::download
