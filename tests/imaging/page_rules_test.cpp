// The picture pages' rules for the resource file name and the margin field.
#include <gtest/gtest.h>

#include "imaging/image_page_rules.h"

namespace k40::imaging {
namespace {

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
        int32_t margin = 99;
        EXPECT_EQ(parse_margin_field(c.text, margin), c.ok) << c.text;
        EXPECT_EQ(margin, c.ok ? c.margin : 99) << c.text;
    }
}

}  // namespace
}  // namespace k40::imaging
