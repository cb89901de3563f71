// The picture pages' rules for the resource file name and the margin field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture_streams.h"
#include "imaging/image_page_rules.h"
#include "imaging_support.h"

namespace k40::imaging {
namespace {

// The two forms differ in strictness. Old takes "logo.pict" and even "picture", which has no dot
// at all, but not "logo.p". New wants a real ap2 extension: the dot in "dir.v2/logo" belongs to
// the folder and does not count. Letter case is ignored for both, and an empty path is refused for
// both.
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

// Leading blanks and one sign are taken, then digits up to the first other character, so "12abc"
// reads as 12. At least one digit is needed: "-" alone is refused. A value too wide for 32 bits
// wraps, which turns 4294967295 into -1.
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
        // 99 is no expected margin in the table, so finding it afterwards shows that refused text
        // left the caller's value untouched.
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
    // These cases must run before the first successful write: the folder is still empty, so a
    // single name in it would mean that a refusal had created a file.
    for (const Case& c : cases) {
        const auto result = generate_resource_file(c.dest, std::vector<std::string>(c.sources, bmp),
                                                   ResourceForm::New);
        EXPECT_EQ(result.outcome, c.outcome) << c.what;
        EXPECT_TRUE(folder.names().empty()) << c.what;
    }
    EXPECT_NE(streams.trace().find("prepareSrcBmpFileNames error, rtn 10\n"), std::string::npos);
    EXPECT_NE(streams.trace().find("file 9='" + bmp + "'\n"), std::string::npos);

    const std::vector<std::string> nine(9, bmp);
    EXPECT_EQ(generate_resource_file(dest, nine, ResourceForm::New).outcome,
              GenerateOutcome::Written);
    // The same nine pictures go through the lower-level writer under another name; equal bytes
    // show that the checks around it change nothing in the file.
    const std::string direct = folder.file("direct.ap2");
    ASSERT_EQ(appendImagesAndWriteBack(direct.c_str(), nine, ResourceForm::New), 0);
    const std::vector<uint8_t> written = test::read_file_bytes(dest);
    EXPECT_EQ(written, test::read_file_bytes(direct));

    // The first picture loads and the second does not exist, so the run fails with one usable
    // picture already in hand.
    const std::vector<std::string> broken = {bmp, folder.file("missing.bmp")};
    GenerateResult failed = generate_resource_file(dest, broken, ResourceForm::New);
    EXPECT_EQ(failed.outcome, GenerateOutcome::WriteFailed);
    EXPECT_EQ(failed.code, kSourceNotLoaded);
    EXPECT_TRUE(failed.earlierFileKept);
    EXPECT_EQ(test::read_file_bytes(dest), written);
    // The same failure with no file of that name: the flag must tell of an earlier file, not
    // merely of a failed run.
    failed = generate_resource_file(folder.file("new.ap2"), broken, ResourceForm::New);
    EXPECT_FALSE(failed.earlierFileKept);
    EXPECT_NE(streams.error().find("appendImagesAndWriteBack error rtn=-2\n"), std::string::npos);
    EXPECT_STREQ(generate_message(GenerateOutcome::WriteFailed), "appendImagesAndWriteBack error");

    // Progress is told after each picture; stopped after the second, no file is written and the
    // earlier one stays.
    std::vector<int32_t> told;
    // Each call is packed into one number, done times ten plus total: 1 of 9 gives 19, 2 of 9
    // gives 29. The second call returns false, so a 39 would mean that the work went on after the
    // stop.
    const GenerateResult stopped =
        generate_resource_file(dest, nine, ResourceForm::New, [&told](int32_t done, int32_t total) {
            told.push_back(done * 10 + total);
            return done < 2;
        });
    EXPECT_EQ(stopped.outcome, GenerateOutcome::Stopped);
    EXPECT_TRUE(stopped.earlierFileKept);
    EXPECT_EQ(told, (std::vector<int32_t>{19, 29}));
    EXPECT_EQ(test::read_file_bytes(dest), written);
    // The two names are logos.ap2 and direct.ap2; the failed run for new.ap2 must not have left
    // one either.
    EXPECT_EQ(folder.names().size(), 2U) << "no partial file left";
    EXPECT_STREQ(generate_message(GenerateOutcome::Stopped),
                 "Generation stopped; no file written.");
}

}  // namespace
}  // namespace k40::imaging
