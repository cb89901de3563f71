// The picture pages' rules for the resource file name and the margin field.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "capture_streams.h"
#include "img_res_job.h"
#include "pictures.h"
#include "temp_folder.h"

namespace k40::imaging {
namespace {

// Old is satisfied by "pict" as an ending and by the bare name "picture", so neither a dot nor an
// exact ending is required. New looks for the extension in the file name only, which is why
// "dir.v2/logo" fails. Both ignore letter case, as "logo.PIC" and "out/Logo.AP2" show.
TEST(PageRules, DestinationExtensionMatchesTheResourceType) {
    struct Case {
        ResourceForm form;
        const char* path;
        bool ok;
    };
    const Case cases[] = {
        {ResourceForm::Old, "logo.PIC", true},
        {ResourceForm::Old, "logo.ap2", false},
        {ResourceForm::New, "logo.ap2", true},
        {ResourceForm::New, "logo.pic", false},
        {ResourceForm::Old, "logo.pict", true},
        {ResourceForm::Old, "picture", true},
        {ResourceForm::Old, "", false},
        {ResourceForm::New, "", false},
        {ResourceForm::New, "dir.v2/logo", false},
        {ResourceForm::New, "out/Logo.AP2", true},
        {ResourceForm::Old, "logo.p", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resource_destination_ok(c.path, c.form), c.ok) << c.path;
    }
}

// The parser stops at the first character that is not a digit and keeps what it has; it refuses
// only text without a leading number. Range is not its concern: -5 is accepted, and 4294967295
// comes out as -1 in 32 bits.
TEST(PageRules, MarginFieldReadsLikeTheWindow) {
    struct Case {
        const char* text;
        bool ok;
        int32_t margin;
    };
    const Case cases[] = {
        {"0", true, 0},    {"383", true, 383}, {"12abc", true, 12},
        {"  +7", true, 7}, {"-5", true, -5},   {"", false, 0},
        {"abc", false, 0}, {"-", false, 0},    {"4294967295", true, -1},
    };
    for (const auto& c : cases) {
        // The starting value must survive a refusal, so the caller can keep its old margin when
        // the text is no number.
        int32_t margin = 99;
        EXPECT_EQ(parse_margin_field(c.text, margin), c.ok) << c.text;
        EXPECT_EQ(margin, c.ok ? c.margin : 99) << c.text;
    }
}

// Generate: refusals before anything is written, the 1-9 rule, and a failure that keeps the
// earlier file of that name.
TEST(PageRules, GenerateChecksThenWritesTheResourceFile) {
    test::CaptureStreams streams;
    test::TempFolder folder;
    const std::string bmp = test::bmp_path("pic16x2.bmp");
    const std::string dest = folder.file("logos.ap2");
    struct Case {
        const char* what;
        std::string dest;
        size_t sources;
        GenerateOutcome outcome;
    };
    const Case cases[] = {
        {"wrong extension", folder.file("logos.pic"), 1, GenerateOutcome::BadDestination},
        {"no source", dest, 0, GenerateOutcome::SourcesNotReady},
        {"ten sources", dest, 10, GenerateOutcome::SourcesNotReady},
    };
    // Nothing has been written yet at this point, so the folder must be empty after each refusal.
    // Moving a successful run above this loop would break that check.
    for (const Case& c : cases) {
        const auto result = generate_resource_file(c.dest, std::vector<std::string>(c.sources, bmp),
                                                   ResourceForm::New);
        EXPECT_EQ(result.outcome, c.outcome) << c.what;
        EXPECT_TRUE(folder.names().empty()) << c.what;
    }
    EXPECT_NE(streams.trace().find("prepareSrcBmpFileNames error, rtn 10\n"), std::string::npos);
    EXPECT_NE(streams.trace().find("file 9='" + bmp + "'\n"), std::string::npos);

    // Nine is the largest count accepted; the table above covers 0 and 10 on either side of the
    // range.
    const std::vector<std::string> nine(9, bmp);
    EXPECT_EQ(generate_resource_file(dest, nine, ResourceForm::New).outcome,
              GenerateOutcome::Written);
    // Serves as the reference: the writer called directly must give the same bytes as the checked
    // path.
    const std::string direct = folder.file("direct.ap2");
    ASSERT_EQ(append_images_and_write_back(direct.c_str(), nine, ResourceForm::New), 0);
    const std::vector<uint8_t> written = test::read_file_bytes(dest);
    EXPECT_EQ(written, test::read_file_bytes(direct));

    // A good picture comes before the missing one, so the failure arises after part of the input
    // could be loaded. The old file must still hold its former bytes.
    const std::vector<std::string> broken = {bmp, folder.file("missing.bmp")};
    GenerateResult failed = generate_resource_file(dest, broken, ResourceForm::New);
    EXPECT_EQ(failed.outcome, GenerateOutcome::WriteFailed);
    EXPECT_EQ(failed.code, kSourceNotLoaded);
    EXPECT_TRUE(failed.earlierFileKept);
    EXPECT_EQ(test::read_file_bytes(dest), written);
    // No file of this name exists, so the flag has to be false although the run fails in the same
    // way.
    failed = generate_resource_file(folder.file("new.ap2"), broken, ResourceForm::New);
    EXPECT_FALSE(failed.earlierFileKept);
    EXPECT_NE(streams.error().find("appendImagesAndWriteBack error rtn=-2\n"), std::string::npos);
    EXPECT_STREQ(generate_message(GenerateOutcome::WriteFailed), "appendImagesAndWriteBack error");

    // Progress is told after each picture; stopped after the second, no file is written and the
    // earlier one stays.
    std::vector<int32_t> told;
    // The callback stores done * 10 + total and asks to stop once two pictures are done. For nine
    // pictures that gives 19 and 29, and no third entry.
    const GenerateResult stopped =
        generate_resource_file(dest, nine, ResourceForm::New, [&told](int32_t done, int32_t total) {
            told.push_back(done * 10 + total);
            return done < 2;
        });
    EXPECT_EQ(stopped.outcome, GenerateOutcome::Stopped);
    EXPECT_TRUE(stopped.earlierFileKept);
    EXPECT_EQ(told, (std::vector<int32_t>{19, 29}));
    EXPECT_EQ(test::read_file_bytes(dest), written);
    // Only logos.ap2 and direct.ap2 may remain after the failed and the stopped runs.
    EXPECT_EQ(folder.names().size(), 2U) << "no partial file left";
    EXPECT_STREQ(generate_message(GenerateOutcome::Stopped),
                 "Generation stopped; no file written.");
}

// A sparse 1-bit picture of @p width x @p rows in @p folder, all of colour 0 (black).
std::string sparse_picture(const test::TempFolder& folder, const std::string& name, int32_t width,
                           int32_t rows) {
    // BMP rows are padded to whole 32-bit words. At one bit per pixel, a width of 33 gives (33 +
    // 31) / 32 * 4 = 8 bytes.
    const int32_t stride = (width + 31) / 32 * 4;
    const std::string header = test::indexed_bmp_header(width, rows, stride, 1, 0, 0xFFFFFF);
    const std::string path = folder.write(name, std::vector<uint8_t>(header.begin(), header.end()));
    // Growing a file fills the new part with zero bytes, so every pixel gets index 0 without the
    // rows being written out. The factors are widened before the multiplication, since the product
    // could overflow 32 bits.
    std::filesystem::resize_file(path, header.size() + uint64_t(stride) * uint64_t(rows));
    return path;
}

// A failed generation says why on a second line: the path and the system's reason, the picture
// and what is wrong with it, or the size the file would have, found before any picture is read.
TEST(PageRules, FailedGenerationSaysWhy) {
    test::CaptureStreams streams;
    test::TempFolder folder;
    const std::string big = test::bmp_path("big380x1376.bmp");
    // Only the two signature bytes are real, and the file is then grown to one byte over the
    // limit. The expected reason speaks of the size, so the size has to be judged before the empty
    // header is.
    const std::string huge = folder.write("huge.bmp", {'B', 'M'});
    std::filesystem::resize_file(huge, kMaxPictureFileBytes + 1);
    const std::string compressed = test::bmp_path("rle8_7x3.bmp");
    struct Case {
        std::string dest;
        std::vector<std::string> sources;
        int32_t code;
        std::string reason;
    };
    // The folder "none" is never made, so the destination passes the extension check and fails
    // when the file is to be created.
    const std::string noFolder = folder.file("none/x.ap2");
    const Case cases[] = {
        {noFolder, {big}, kCannotCreate, noFolder + ": cannot be created: no such folder"},
        {folder.file("x.pic"),
         {compressed},
         kSourceNotLoaded,
         compressed + ": a compressed BMP picture: only uncompressed ones can be printed; make an "
                      "uncompressed one, for instance with ImageMagick: convert in.bmp "
                      "BMP3:name.bmp"},
        {folder.file("x.pic"),
         {huge},
         kSourceNotLoaded,
         huge + ": larger than 256 MiB (268435456 bytes), the largest picture the tool takes"},
        {folder.file("x.ap2"),
         {big, big},
         kSizeLimit,
         "the pictures make a file of 130896 bytes; a .ap2 file must be smaller than 65568 bytes"},
    };
    for (const Case& c : cases) {
        int calls = 0;
        // The form follows the extension; otherwise the run would end as BadDestination and not
        // reach the failure under test.
        const auto form = c.dest.ends_with(".pic") ? ResourceForm::Old : ResourceForm::New;
        // The callback counts its calls and always returns true, so none of these runs can end as
        // Stopped.
        const GenerateResult result = generate_resource_file(
            c.dest, c.sources, form, [&calls](int32_t, int32_t) { return ++calls > 0; });
        EXPECT_EQ(result.outcome, GenerateOutcome::WriteFailed) << c.reason;
        EXPECT_EQ(result.code, c.code) << c.reason;
        EXPECT_EQ(result.reason, c.reason);
        if (c.code == kSizeLimit) {
            EXPECT_EQ(calls, 0) << "refused before any picture was read";
        }
    }
    // The one name left is the input made above: no failed run may leave an output file, whole or
    // partial.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"huge.bmp"}));
}

// Stop is asked while a large picture is read, not only after it: stopped there, nothing is
// written.
TEST(PageRules, StopWhileALargePictureIsRead) {
    test::CaptureStreams streams;
    test::TempFolder folder;
    // 800000 pixels at one bit make a row of 100000 bytes, and 120 rows make 12000000.
    const std::string wide = sparse_picture(folder, "wide.bmp", 800000, 120);  // 12 MB
    std::vector<int32_t> told;
    // The callback refuses at its first call. The single recorded 0 means that no picture was
    // finished yet, so the question came from within the reading; a call after the picture would
    // have recorded 1.
    const GenerateResult result = generate_resource_file(
        folder.file("x.pic"), {wide}, ResourceForm::Old, [&told](int32_t done, int32_t) {
            told.push_back(done);
            return false;
        });
    EXPECT_EQ(result.outcome, GenerateOutcome::Stopped);
    EXPECT_EQ(told, std::vector<int32_t>{0});
    // The size check before the work reads the headers without tracing them: the load traces once.
    const std::string traced = streams.error();
    // First and last position agree when the text occurs once, but also when it is absent, as both
    // searches then return npos. The next check rules out the second case.
    EXPECT_EQ(traced.find("bfOffBits="), traced.rfind("bfOffBits=")) << traced;
    EXPECT_NE(traced.find("bfOffBits="), std::string::npos) << traced;
    EXPECT_EQ(folder.names(), std::vector<std::string>{"wide.bmp"});
}

}  // namespace
}  // namespace k40::imaging
