#include "os/system/command_line.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "os/system/user_locale.h"

namespace {

TEST(CommandLine, ArgumentsAreJoinedAndQuotedWhereNeeded) {
    struct Case {
        std::vector<const char*> args;
        const char* text;
    };
    const Case cases[] = {
        {{"/bin/arena"}, "/bin/arena"},
        {{"/bin/arena", "--frames", "120"}, "/bin/arena --frames 120"},
        {{"/opt/my game/arena", "a b", ""}, "\"/opt/my game/arena\" \"a b\" \"\""},
        {{"arena", "tab\there", "say\"hi\""}, "arena \"tab\there\" say\"hi\""},
    };
    for (const Case& c : cases) {
        os::setCommandLine(static_cast<int>(c.args.size()), c.args.data());
        ASSERT_NE(os::getCommandLine(), nullptr);
        EXPECT_STREQ(os::getCommandLine(), c.text);
    }
    os::setCommandLineText("raw \"text\"");
    EXPECT_STREQ(os::getCommandLine(), "raw \"text\"");
    os::setCommandLineText(nullptr);
    EXPECT_EQ(os::getCommandLine(), nullptr);
}

TEST(UserLocale, EncodingAndModifierAreDropped) {
    struct Case {
        const char* lcAll;
        const char* lang;
        const char* expected;
    };
    const Case cases[] = {
        {"", "ja_JP.UTF-8", "ja_JP"}, {"zh_TW.Big5@stroke", "en_US", "zh_TW"},
        {"C", "de_DE", "en"},         {"", "", "en"},
        {"POSIX.UTF-8", "", "en"},
    };
    const char* savedAll = std::getenv("LC_ALL");
    const char* savedMessages = std::getenv("LC_MESSAGES");
    const char* savedLang = std::getenv("LANG");
    std::string all = savedAll ? savedAll : "", messages = savedMessages ? savedMessages : "",
                lang = savedLang ? savedLang : "";
    ::unsetenv("LC_MESSAGES");
    for (const Case& c : cases) {
        ::setenv("LC_ALL", c.lcAll, 1);
        ::setenv("LANG", c.lang, 1);
        EXPECT_EQ(os::getUserLocale(), c.expected) << c.lcAll << " / " << c.lang;
    }
    auto restore = [](const char* name, bool had, const std::string& value) {
        if (had)
            ::setenv(name, value.c_str(), 1);
        else
            ::unsetenv(name);
    };
    restore("LC_ALL", savedAll != nullptr, all);
    restore("LC_MESSAGES", savedMessages != nullptr, messages);
    restore("LANG", savedLang != nullptr, lang);
}

}  // namespace
