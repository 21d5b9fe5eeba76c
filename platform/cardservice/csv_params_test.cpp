#include "platform/cardservice/csv_params.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using KTR::CsvParam::CCsvParam;
using KTR::CsvParams::CCsvParams;
using KTR::GameServerInfo::CGameServerInfo;

class CsvParamsTest : public ::testing::Test {
protected:
    std::unique_ptr<CCsvParams> parse(const char* text) {
        return std::unique_ptr<CCsvParams>(info->Parse(text));
    }
    std::unique_ptr<CGameServerInfo> info{CGameServerInfo::Create()};
};

TEST_F(CsvParamsTest, SplitsIntoKeysAndValues) {
    struct Case {
        const char* text;
        int count;
        const char* key;
        const char* value;  // null: no such key
    };
    const Case kCases[] = {
        {"card_id=0123456789ABCDEF,x=1", 2, "card_id", "0123456789ABCDEF"},
        {"card_id=0123456789ABCDEF,x=1", 2, "x", "1"},
        {"a=b=c", 1, "a", "b=c"},
        {"a=,b=2", 2, "a", ""},
        {"=v", 1, "", "v"},
        {"x=1,x=2", 2, "x", "1"},
        {"Card_id=1", 1, "card_id", nullptr},
        {"card_id =1", 1, "card_id", nullptr},
        {"plain", 1, "plain", nullptr},
        {"a=1,", 2, "a", "1"},
        {"", 1, "", nullptr},
        {",,", 3, "", nullptr},
    };
    for (const Case& c : kCases) {
        auto list = parse(c.text);
        ASSERT_TRUE(list) << c.text;
        EXPECT_EQ(list->GetCount(), c.count) << c.text;
        const char* value = list->GetValue(c.key);
        if (c.value) {
            ASSERT_TRUE(value) << c.text << " " << c.key;
            EXPECT_STREQ(value, c.value) << c.text;
        } else {
            EXPECT_EQ(value, nullptr) << c.text << " " << c.key;
        }
    }
}

TEST_F(CsvParamsTest, PiecesWithoutEqualsSignHaveNeitherKeyNorValue) {
    auto list = parse("a=1,");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->Find(""), nullptr);
    // The empty text gives one such parameter.
    auto empty = parse("");
    ASSERT_EQ(empty->GetCount(), 1);
    EXPECT_EQ(empty->Find(""), nullptr);
    std::unique_ptr<CCsvParam> param(info->ParseParam("novalue", 7));
    ASSERT_TRUE(param);
    EXPECT_EQ(param->GetKey(), nullptr);
    EXPECT_EQ(param->GetValue(), nullptr);
    // The length bounds the piece: the equals sign beyond it is not seen.
    std::unique_ptr<CCsvParam> cut(info->ParseParam("ab=c", 2));
    EXPECT_EQ(cut->GetKey(), nullptr);
    std::unique_ptr<CCsvParam> part(info->ParseParam("k=v,rest", 3));
    EXPECT_STREQ(part->GetKey(), "k");
    EXPECT_STREQ(part->GetValue(), "v");
}

TEST_F(CsvParamsTest, OnlyTenPiecesAreKept) {
    auto list = parse("k0=0,k1=1,k2=2,k3=3,k4=4,k5=5,k6=6,k7=7,k8=8,k9=9,k10=10,k11=11");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->GetCount(), 10);
    EXPECT_STREQ(list->GetValue("k9"), "9");
    EXPECT_EQ(list->GetValue("k10"), nullptr);
    EXPECT_EQ(list->GetValue("k11"), nullptr);
    // A full list takes no more.
    EXPECT_FALSE(list->Add(CCsvParam::Create()));
    EXPECT_EQ(list->GetCount(), 10);
    // A huge text is split no further than needed.
    std::string huge;
    for (int i = 0; i < 100000; ++i) huge += "k=v,";
    auto big = parse(huge.c_str());
    EXPECT_EQ(big->GetCount(), 10);
}

TEST_F(CsvParamsTest, ListOwnsItsParameters) {
    std::unique_ptr<CCsvParams> list(CCsvParams::Create());
    CCsvParam* p = CCsvParam::Create();
    char* key = static_cast<char*>(::operator new(4));
    std::memcpy(key, "key", 4);
    char* value = static_cast<char*>(::operator new(2));
    std::memcpy(value, "v", 2);
    p->SetKey(key);
    p->SetValue(value);
    EXPECT_TRUE(list->Add(p));
    EXPECT_EQ(list->Find("key"), p);
    EXPECT_EQ(list->Find(nullptr), nullptr);
    EXPECT_FALSE(list->Add(nullptr));
    // Finalize destroys the parameters (the sanitizer build sees a leak or a double free).
    list->Finalize();
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_EQ(list->Find("key"), nullptr);
    EXPECT_EQ(info->Parse(nullptr), nullptr);
}

}  // namespace
