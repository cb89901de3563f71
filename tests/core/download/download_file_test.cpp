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

constexpr const char* kTypeWarning = "message The type of file is not correct! | Warning! | none";

struct Loaded {
    int32_t result = 0;
    int32_t length = -1;
    uint32_t address = 0;
    std::vector<uint8_t> image;
    std::vector<std::string> messages;
};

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
    for (const char* name : {"lib.res", "notes.txt", "image.ap", "x.bin"}) {
        const Loaded loaded = load(folder.write(name, pattern(64, 2)), true);
        EXPECT_EQ(loaded.result, -1) << name;
        EXPECT_EQ(loaded.messages, std::vector<std::string>{kTypeWarning}) << name;
    }
}

TEST(DownloadFile, ImageIsRoundedUpTo16WithZeroPadding) {
    TempFolder folder;
    const std::vector<uint8_t> exact = pattern(4096, 3);
    Loaded loaded = load(folder.write("logo.PIC", exact), true);
    EXPECT_EQ(loaded.length, 4096);
    EXPECT_EQ(loaded.image, exact);

    std::vector<uint8_t> odd = pattern(4097, 4);
    loaded = load(folder.write("logo2.PIC", odd), true);
    ASSERT_EQ(loaded.result, 0);
    EXPECT_EQ(loaded.address, 0x801E0000u);
    EXPECT_EQ(loaded.length, 4097 + 15);
    odd.resize(4112, 0);
    EXPECT_EQ(loaded.image, odd);

    // Without a buffer (the check before a run) the length is not rounded.
    EXPECT_EQ(load(folder.write("logo3.PIC", pattern(4097, 4)), false).length, 4097);
}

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
    longer.push_back(0);
    std::vector<uint8_t> bad_magic = ap2_file(0x801F0000, image);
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
    std::filesystem::create_directory(folder.path() / "folder.app");
    EXPECT_EQ(load((folder.path() / "folder.app").string(), true).messages,  // no regular file
              std::vector<std::string>{"message Couldn't create the file! |  | exclamation"});
    EXPECT_EQ(
        load(folder.write("empty.app", {}), true).messages,
        std::vector<std::string>{"message The length of this file is zero! | Warning! | none"});
    // The largest image that fits the 2 MB buffer once rounded, and the first that does not.
    EXPECT_EQ(load(folder.write("fits.app", pattern(kImageBufferSize, 6)), true).result, 0);
    const std::string too_big = folder.write("big.app", pattern(kImageBufferSize + 1, 6));
    for (const bool with_buffer : {true, false}) {
        const Loaded refused = load(too_big, with_buffer);
        EXPECT_EQ(refused.result, -1);
        EXPECT_EQ(refused.messages,
                  std::vector<std::string>{
                      "message The file is larger than the 2 MB image buffer! | Warning! | none"});
    }
}

}  // namespace
}  // namespace k40::download
